// The vignette: the mask of the vignette module stretched over the picture
// and multiplied into it.

#include "uVignette.h"

#include <stdexcept>

#include "ImageIO.h"
#include "ResourceModule.h"
#include "SystemInfo.h"
#include "TCanvas.h"
#include "uFilters.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"

namespace {

// The mask of the module, decoded. The module is unloaded before returning,
// whatever happens.
TBitmap LoadMask(const std::filesystem::path& folder, const std::string& moduleName)
{
    const TResourceModule module(moduleName, folder);
    if (!module.IsLoaded())
        throw std::runtime_error("ApplyVignette: corrupted or missing vignette.dll.");
    const auto resource = module.FindResource(RT_RCDATA, 1);
    if (!resource)
        throw std::runtime_error("ApplyVignette: vignette.dll holds no vignette mask.");
    try {
        return DecodeJpegStrictly(*resource);
    } catch (const ELoadAborted&) {
        throw std::runtime_error("ApplyVignette: the vignette mask is not a valid JPEG picture.");
    }
}

} // namespace

void ApplyVignetteFromModule(TBitmap& picture, int level, const std::filesystem::path& folder,
                             const std::string& moduleName)
{
    if (level < 1 || level > 5)
        throw std::runtime_error("ApplyVignette: level value out of bounds.");
    const TBitmap mask = LoadMask(folder, moduleName);
    // The mask covers the whole picture, each axis scaled on its own.
    TBitmap stretched(picture.Width(), picture.Height(), pf24bit);
    TCanvas canvas(stretched);
    canvas.StretchDraw({0, 0, picture.Width(), picture.Height()}, mask,
                       [](int count, const std::function<void(int, int)>& body) { ParallelFor(count, 32, body); });
    MergeBitmaps(stretched, picture, VignetteTable[level], bmMultiply);
}

void ApplyVignette(TBitmap& picture, int level)
{
    ApplyVignetteFromModule(picture, level, ProgramFolder(), "vignette.dll");
}

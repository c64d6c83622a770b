// ResizePicture and AutoRotate: the geometry steps of a run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "bmpRot.h"
#include "resample.h"
#include "uImageProcessingFunctions.h"

namespace {

struct TSize {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

// A side the picture is to be brought to, when its flag is set. A side below 1
// would make the box comparison or the new size meaningless.
void CheckBoxSide(bool used, std::int32_t side, const char* name)
{
    if (used && side < 1)
        throw std::runtime_error(std::string("ResizePicture: the ") + name + " to resize to is " + std::to_string(side)
                                 + "; it must be at least 1.");
}

// Round(side * other / own): an integer product (64 bits cannot overflow) and
// a floating-point division, rounded half to even. A thin picture's short side
// may round to 0 (1 x 4000 into 800 x 600): it becomes 1, the thinnest picture
// there is, as the one-pixel rules elsewhere do.
std::int64_t ProportionalSide(std::int32_t side, int other, int own, const char* name)
{
    const double exact = static_cast<double>(std::int64_t{side} * other) / own;
    const double rounded = std::max(1.0, std::nearbyint(exact));
    if (rounded > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error(std::string("ResizePicture: the new ") + name + " "
                                 + std::to_string(static_cast<std::int64_t>(rounded)) + " is out of range.");
    return static_cast<std::int64_t>(rounded);
}

TSize NewSize(int w, int h, bool UseResizeWidth, std::int32_t ResizeWidth, bool UseResizeHeight,
              std::int32_t ResizeHeight)
{
    bool byWidth = UseResizeWidth;
    if (UseResizeWidth && UseResizeHeight) {
        // A box relatively wider than the picture: the height decides.
        byWidth = !(static_cast<double>(ResizeWidth) / ResizeHeight >= static_cast<double>(w) / h);
    }
    if (byWidth)
        return {ResizeWidth, ProportionalSide(ResizeWidth, h, w, "height")};
    return {ProportionalSide(ResizeHeight, w, h, "width"), ResizeHeight};
}

// The new picture and the intermediate one of the resampling (new width x old
// height) must exist; TBitmap would refuse them too, but only after work.
void CheckNewSize(const TSize& size, int oldHeight)
{
    const std::string text = std::to_string(size.Width) + " x " + std::to_string(size.Height);
    if (size.Width < 1 || size.Height < 1)
        throw std::runtime_error("ResizePicture: the new size " + text + " has no pixels.");
    if (size.Width * size.Height > MaxPicturePixels || size.Width * oldHeight > MaxPicturePixels)
        throw std::runtime_error("ResizePicture: the new size " + text + " is too large (more than "
                                 + std::to_string(MaxPicturePixels / 1'000'000) + " megapixels).");
}

} // namespace

void ResizePicture(TBitmap& picture, bool UseResizeWidth, std::int32_t ResizeWidth, bool UseResizeHeight,
                   std::int32_t ResizeHeight)
{
    if (!UseResizeWidth && !UseResizeHeight)
        return;
    if (picture.Empty())
        throw std::runtime_error("Source bitmap too small");
    CheckBoxSide(UseResizeWidth, ResizeWidth, "width");
    CheckBoxSide(UseResizeHeight, ResizeHeight, "height");
    const TSize size =
        NewSize(picture.Width(), picture.Height(), UseResizeWidth, ResizeWidth, UseResizeHeight, ResizeHeight);
    CheckNewSize(size, picture.Height());
    picture = ResampleLanczos3(picture, static_cast<int>(size.Width), static_cast<int>(size.Height));
}

void AutoRotate(TBitmap& picture, int code)
{
    switch (code) {
    case 3: Rotate180(picture); break;
    case 6: Rotate270(picture); break;
    case 8: Rotate90(picture); break;
    default: break;
    }
    picture.SetPixelFormat(pf24bit);
}

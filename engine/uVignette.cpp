// The vignette: the mask of the vignette module stretched over the picture
// and multiplied into it.

#include "uVignette.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "ResourceModule.h"
#include "SystemInfo.h"
#include "TCanvas.h"
#include "uFilters.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"

namespace {

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the decoding function. Warnings (a cut-off file decodes
// with grey fill) are counted, not printed, and count as a broken mask.
struct TJpegError {
    jpeg_error_mgr Manager; // first, so libjpeg's err pointer converts back
    std::jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// libjpeg's state, destroyed on every path. Plain C data: the jump out of
// libjpeg passes no destructor.
struct TJpegDecoder {
    jpeg_decompress_struct Info{};
    TJpegError Error{};
    ~TJpegDecoder() { jpeg_destroy_decompress(&Info); }
};

// Decodes a JPEG file image into a 24-bit picture (greyscale masks become
// grey pixels). False on any error or warning. Everything in this frame is
// trivially destructible, so libjpeg's jump back here skips nothing.
bool DecodeJpeg(TJpegDecoder* decoder, const std::uint8_t* data, std::size_t size, TBitmap* picture)
{
    jpeg_decompress_struct* cinfo = &decoder->Info;
    cinfo->err = jpeg_std_error(&decoder->Error.Manager);
    decoder->Error.Manager.error_exit = JpegErrorExit;
    decoder->Error.Manager.output_message = JpegOutputMessage;
    if (setjmp(decoder->Error.Jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_EXT_BGR; // the byte order of a 24-bit TBitmap
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3 || std::uint64_t(cinfo->output_width) * cinfo->output_height
                                             > std::uint64_t(MaxPicturePixels))
        return false;
    picture->SetSize(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height));
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = picture->ScanLine(static_cast<int>(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return cinfo->err->num_warnings == 0;
}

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
    TBitmap mask(0, 0, pf24bit);
    TJpegDecoder decoder;
    if (!DecodeJpeg(&decoder, resource->data(), resource->size(), &mask))
        throw std::runtime_error("ApplyVignette: the vignette mask is not a valid JPEG picture.");
    return mask;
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

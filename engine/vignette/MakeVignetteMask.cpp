// Writes the vignette mask: a greyscale JPEG, white in the middle and falling
// off smoothly towards the corners. The engine stretches it over a picture and
// multiplies, so white keeps a pixel and darker tones darken it.
//
//   make_vignette_mask <output.jpg> <width> <height> [flat grey level]
//
// With a grey level the mask is that one tone everywhere (the tests use white
// and black masks); those are written at quality 100 so the tone survives.

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Distance from the centre, 0 there and 1 in the corners, so the falloff
// follows the picture's proportions once the mask is stretched over it.
double Radius(int x, int y, int width, int height)
{
    const double u = (2.0 * x + 1) / width - 1;
    const double v = (2.0 * y + 1) / height - 1;
    return std::sqrt((u * u + v * v) / 2);
}

// Full white inside a fifth of the radius, then a quadratic falloff whose slope
// starts at zero (no visible edge), down to 56 (22 %) in the corners.
std::uint8_t Tone(double radius)
{
    const double t = radius <= 0.2 ? 0 : (radius - 0.2) / 0.8;
    return static_cast<std::uint8_t>(std::lrint(255 * (1 - 0.78 * t * t)));
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "make_vignette_mask: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return Fail("usage: make_vignette_mask <output.jpg> <width> <height> [flat grey level]");
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return Fail("width and height must be 1 to 8192");
    const int flat = argc == 5 ? std::atoi(argv[4]) : -1;
    if (argc == 5 && (flat < 0 || flat > 255))
        return Fail("the grey level must be 0 to 255");

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file)
        return Fail(std::string("cannot write ") + argv[1]);

    // A build tool: libjpeg's default error handling (message and exit) is enough.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, flat >= 0 ? 100 : 95, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = static_cast<JSAMPLE>(flat >= 0 ? flat : Tone(Radius(x, y, width, height)));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(file) != 0)
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

#pragma once
// A device-independent picture in memory: width, height, pixel format, palette,
// rows addressed from the top. The engine works on 24-bit pictures (blue, green,
// red); the other formats exist for pictures as they come from files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LargeBuffers.h"

enum TPixelFormat {
    pf1bit,  // palette of 2
    pf4bit,  // palette of 16
    pf8bit,  // palette of 256
    pf15bit, // 5-5-5 bits of red, green, blue in a 16-bit word (x1rrrrrgggggbbbbb)
    pf16bit, // 5-6-5 bits in a 16-bit word
    pf24bit, // blue, green, red bytes
    pf32bit, // blue, green, red, reserved (alpha) bytes
};

int BitsPerPixel(TPixelFormat format);

struct TRGBQuad {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Reserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// Asks for a picture whose pixels the caller is about to write, every one of
// them: they are not zeroed first (the row padding still is).
struct TUninitialisedPixels {
    explicit TUninitialisedPixels() = default;
};
inline constexpr TUninitialisedPixels UninitialisedPixels{};

// Largest picture any decoder or allocation accepts, in pixels.
constexpr std::int64_t MaxPicturePixels = 500'000'000;

// Largest picture a file may hold, in pixels, checked by every reader before
// it allocates the picture: MaxPicturePixels unless lowered, for the whole
// process, by SetPictureMaxPixels or the environment variable
// LUMETTA_MAX_PIXELS (read at the first use). A lower limit bounds the memory
// a run takes; pictures made in memory keep MaxPicturePixels.
std::int64_t PictureMaxPixels();
// pixels must be from 1 to MaxPicturePixels.
void SetPictureMaxPixels(std::int64_t pixels);
// A limit as a text for messages: "500 megapixels", "2500000 pixels".
std::string PixelsText(std::int64_t limit);
// The same of PictureMaxPixels().
std::string PictureMaxPixelsText();
// A limit from a text such as LUMETTA_MAX_PIXELS: a whole number from 1 to
// MaxPicturePixels, else nothing.
std::optional<std::int64_t> ParseMaxPixels(std::string_view text);

class TBitmap {
public:
    TBitmap() = default;
    // A picture of that size whose pixels are all zero (black, or palette entry 0).
    TBitmap(int width, int height, TPixelFormat format = pf24bit);
    TBitmap(int width, int height, TPixelFormat format, TUninitialisedPixels);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    TPixelFormat PixelFormat() const { return m_format; }
    bool Empty() const { return m_width == 0 || m_height == 0; }

    // New size with all pixels zero; the pixel format and palette are kept.
    // Throws std::runtime_error for negative sizes, for more than
    // MaxPicturePixels, and when the memory cannot be had ("Out of memory ...").
    void SetSize(int width, int height);

    // Converts the pixels to another format. Any format converts to pf24bit and
    // pf32bit (palette and bit fields resolved; alpha 255 when going to 32 bits);
    // pf32bit to pf24bit drops the alpha byte. Other conversions are allowed on
    // empty pictures only and throw otherwise.
    void SetPixelFormat(TPixelFormat format);

    // Mirrors the picture left-right in place, whatever its format: pixel
    // (x, y) moves to (width - 1 - x, y). The row padding stays zero.
    void MirrorLeftRight();

    // Row y (0 is the top row). Rows are RowStride() bytes apart, 4-byte aligned
    // as in a BMP file; the pixels use the first RowBytes() of them.
    std::uint8_t* ScanLine(int y) { return m_pixels.get() + std::size_t(y) * m_stride; }
    const std::uint8_t* ScanLine(int y) const { return m_pixels.get() + std::size_t(y) * m_stride; }
    std::size_t RowStride() const { return m_stride; }
    std::size_t RowBytes() const;

    // Palette of pf1bit, pf4bit and pf8bit pictures (2, 16 or 256 entries;
    // fewer when a file said so). Empty for the other formats.
    const std::vector<TRGBQuad>& Palette() const { return m_palette; }
    void SetPalette(std::vector<TRGBQuad> palette);

    // Colour of one pixel, whatever the format (slow; for tests and small jobs).
    TRGBQuad Pixel(int x, int y) const;

    // Whole picture as a BMP file image: file header, information header,
    // colour table when the format has one, rows bottom-up padded to 4 bytes.
    TByteBuffer SaveToBmp() const;
    void SaveToFile(const std::filesystem::path& path) const;

    // Reads a BMP file image. Accepts the common variants: OS/2 and Windows
    // headers (12 to 124 bytes), 1, 2, 4, 8, 16, 24 and 32 bits, top-down rows,
    // RLE4, RLE8 and bit fields. Throws std::runtime_error with a message that
    // starts "Bitmap image is not valid: " (or "Out of memory") on anything it
    // cannot read; the picture is unchanged then. Never reads past the data.
    void LoadFromBmp(std::span<const std::uint8_t> data);
    // The same, showing each row of a 24-bit picture to rowCopied(part, row,
    // its RowBytes()) right after it is copied, while it is still in the cache. The rows
    // come in two parts at most, each on a thread of its own (part 0 or 1,
    // its rows one after another); every row comes once. Rows of pictures of
    // other formats are not shown.
    using TRowCopied = std::function<void(int part, const std::uint8_t* row, std::size_t bytes)>;
    void LoadFromBmp(std::span<const std::uint8_t> data, const TRowCopied& rowCopied);
    void LoadFromFile(const std::filesystem::path& path);

private:
    void Allocate(int width, int height, TPixelFormat format, bool zeroPixels = true);

    int m_width = 0;
    int m_height = 0;
    TPixelFormat m_format = pf24bit;
    std::size_t m_stride = 0;
    struct TPixelsDeleter {
        void operator()(std::uint8_t* pixels) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], TPixelsDeleter> m_pixels;
    std::vector<TRGBQuad> m_palette;
};

// The picture in 24 bits per pixel: picture itself when it is, else a
// converted copy kept in scratch (which must outlive the reference).
const TBitmap& In24Bits(const TBitmap& picture, TBitmap& scratch);

// A 24-bit picture built directly as a BMP file image, rows addressed from the
// top like a TBitmap's: a reader can decode into it and hand the bytes on (as
// a bitmap transfer array) without copying the picture once more.
class TBmpImage {
public:
    // Headers written, pixels not yet (the row padding is zeroed).
    TBmpImage(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint8_t* ScanLine(int y) { return m_bytes.data() + m_pixelOffset + std::size_t(m_height - 1 - y) * m_stride; }
    // The whole file image; the object is empty afterwards.
    TByteBuffer TakeBytes() { return std::move(m_bytes); }

private:
    int m_width;
    int m_height;
    std::size_t m_pixelOffset = 0;
    std::size_t m_stride = 0;
    TByteBuffer m_bytes;
};

// Bytes per row of a picture in a BMP file and in TBitmap: rounded up to 4.
std::size_t BmpRowStride(int width, int bitsPerPixel);

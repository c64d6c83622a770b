// A whole run with a parameter text from a stranger on a small fixed picture:
// levels, sizes and widths out of range must end the run the defined way.
#include <chrono>
#include <thread>

#include "uImageCleaner.h"
#include "uMarshalling.h"

namespace {

const Variant& Picture()
{
    static const Variant encoded = [] {
        TBitmap picture(23, 17, pf24bit);
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < 3 * picture.Width(); ++x)
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 31 + y * 17) ^ (x * y));
        Variant v;
        EncodeBitmap(picture, v);
        return v;
    }();
    return encoded;
}

// Pictures beyond a few megapixels only make the fuzzer slow: the sizes work
// the same way small, and the size limits are tested on their own.
bool Reasonable(const TParameters& p)
{
    auto within = [](std::int32_t v, std::int32_t limit) { return v > -limit && v < limit; };
    return within(p.ResizeWidth, 1024) && within(p.ResizeHeight, 1024) && within(p.FrameWidth, 256)
           && within(p.FrameHeight, 256) && within(p.OuterBorderWidth, 256) && within(p.InnerBorderWidth, 256)
           && within(p.CaptionFont.Size, 200) && p.Caption.size() < 200;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const WideString text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TParameters check;
    check.FromText(text, psBoth);
    if (!Reasonable(check))
        return 0;

    auto* cleaner = new TImageCleaner();
    const std::int8_t orientation = static_cast<std::int8_t>(data[0]);
    if (cleaner->StartCleaning(text, Picture(), orientation, u"English") == S_OK) {
        std::int32_t percentage = 0;
        WideString status;
        while (cleaner->CleaningStatus(&percentage, &status) == S_OK && percentage < 100)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Variant result;
        if (cleaner->EndCleaning(&result) != S_OK)
            __builtin_trap();
        TBitmap picture;
        DecodeBitmap(result, picture);
    }
    TErrorInfo info;
    GetErrorInfo(info);
    cleaner->Release();
    ReclaimForgottenRuns();
    return 0;
}

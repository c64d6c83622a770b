// A whole run with a parameter text from a stranger on a small fixed picture:
// levels, sizes and widths out of range must end the run the defined way.
#include <chrono>
#include <cstdlib>
#include <exception>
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

// A run on a picture of a few thousand pixels takes milliseconds; the default
// 800 x 600 resize, wide frames or large captions would make every input take
// most of a second and leave the fuzzer exploring almost nothing. The sizes
// work the same way small, and the size limits are tested on their own.
constexpr std::int32_t MaxSide = 64;
constexpr std::int32_t MaxFrame = 8;
constexpr std::int32_t MaxFontSize = 24;
constexpr std::size_t MaxCaption = 40;

bool Small(std::int32_t v, std::int32_t limit) { return v > -limit && v < limit; }

bool Reasonable(const TParameters& p)
{
    return Small(p.ResizeWidth, MaxSide) && Small(p.ResizeHeight, MaxSide) && Small(p.FrameWidth, MaxFrame)
           && Small(p.FrameHeight, MaxFrame) && Small(p.OuterBorderWidth, MaxFrame)
           && Small(p.InnerBorderWidth, MaxFrame) && Small(p.CaptionFont.Size, MaxFontSize)
           && p.Caption.size() < MaxCaption;
}

// The same settings brought down to the small sizes, keeping the signs and
// every other value, so that an input whose text leaves the defaults in place
// still makes a run.
void MakeSmall(TParameters& p)
{
    auto shrink = [](std::int32_t& v, std::int32_t limit) {
        if (!Small(v, limit))
            v = v < 0 ? -(limit - 1) : limit - 1 - static_cast<std::int32_t>(static_cast<std::uint32_t>(v) % 4);
    };
    shrink(p.ResizeWidth, MaxSide);
    shrink(p.ResizeHeight, MaxSide);
    shrink(p.FrameWidth, MaxFrame);
    shrink(p.FrameHeight, MaxFrame);
    shrink(p.OuterBorderWidth, MaxFrame);
    shrink(p.InnerBorderWidth, MaxFrame);
    shrink(p.CaptionFont.Size, MaxFontSize);
    if (p.Caption.size() >= MaxCaption)
        p.Caption.resize(MaxCaption - 1);
}

} // namespace

// One engine thread per run: the runs are small, and the fuzzer gets the
// other processors.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("LUMETTA_THREADS", "1", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    WideString text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TParameters check;
    check.FromText(text, psBoth);
    if (!Reasonable(check)) {
        MakeSmall(check);
        try {
            text = check.ToText(psBoth);
        } catch (const std::exception&) {
            return 0; // settings that cannot be written as text
        }
        TParameters again;
        again.FromText(text, psBoth);
        if (!Reasonable(again))
            return 0;
    }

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

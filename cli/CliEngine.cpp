/*
 * Runs one enhancement through the image-cleaning COM engine. It creates the engine and starts a
 * run with the settings text, picture, orientation and language. It then polls the percentage and
 * status every 5 ms, passing each pair to the optional progress callback, and finally ends the run
 * and decodes the output into a bitmap. Each failing step throws EEngineFailure, whose kind names
 * the step that failed.
 */
#include "CliEngine.h"

#include <chrono>
#include <thread>

#include "Pixelforge_TLB.h"
#include "uMarshalling.h"

TEnhanceResult EnhanceWithEngine(const WideString& parameters, Variant&& picture, std::int8_t orientation,
                                 const std::string& language, const TProgressCallback& progress)
{
    TComPtr<IImageCleaner> cleaner;
    HRESULT hr = CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive());
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::EngineMissing, ErrorMessage(hr));

    hr = cleaner->StartCleaning(parameters, picture, orientation, Utf8ToWide(language));
    // The input variant is cleared whether or not the start succeeded, so the caller's moved-in
    // picture is always empty afterwards.
    picture.Clear();
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::StartRefused, ErrorMessage(hr));

    TEnhanceResult result;
    std::int32_t percentage = 0;
    for (;;) {
        // A failed status poll is reported as EndFailed, the same kind as a failed EndCleaning.
        hr = cleaner->CleaningStatus(&percentage, &result.LastStatus);
        if (Failed(hr))
            throw EEngineFailure(EEngineFailure::EndFailed, ErrorMessage(hr));
        if (progress)
            progress(percentage, result.LastStatus);
        // The loop ends only when the engine reports 100 or more, or when a poll fails.
        if (percentage >= 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Variant output;
    hr = cleaner->EndCleaning(&output);
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::EndFailed, ErrorMessage(hr));
    // The run may have set its final status text between the last poll and the end.
    DecodeBitmap(output, result.Picture);
    return result;
}

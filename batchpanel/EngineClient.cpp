/*
 * Drives the engine's ImageCleaner component object. EnhanceWithEngine takes one picture through
 * start, a polling loop and end. LoadedEngineLibrary finds the library that serves the class and
 * reads its version resource. TProcessorSharing divides the worker thread count among the busy
 * jobs, for this module and for the engine alike. Each of them creates its own cleaner; a failed
 * creation throws EEngineFailure (EngineMissing), except in TProcessorSharing, which then only
 * leaves the engine's count alone.
 */
#include "EngineClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ComServer.h"
#include "Pixelforge_TLB.h"
#include "ResourceModule.h"
#include "SystemInfo.h"
#include "TextUtils.h"
#include "uParallel.h"
#include "uMarshalling.h"

std::string EngineMissingMessage(const std::string& reason)
{
    // A reason that already opens this way, in any case, is passed on as it is, so the message
    // does not say it twice.
    if (StartsWithNoCase(reason, "The installation is damaged"))
        return reason;
    return "the installation is damaged: the engine cannot be created (" + reason + ").";
}

TEnhanceResult EnhanceWithEngine(const WideString& parameters, Variant&& picture, std::int8_t orientation,
                                 const std::string& language, const TProgressCallback& progress,
                                 const TCancelCheck& cancelled)
{
    TComPtr<IImageCleaner> cleaner;
    HRESULT hr = CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive());
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::EngineMissing, ErrorMessage(hr));

    hr = cleaner->StartCleaning(parameters, picture, orientation, Utf8ToWide(language));
    // Cleared before hr is checked, so the transfer array is freed even when the engine refuses
    // the picture.
    picture.Clear();
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::StartRefused, ErrorMessage(hr));

    // Woken by each new percentage where the engine offers it; the timeout
    // keeps a cancel as quick as the plain poll's sleep.
    TComPtr<IRunProgress> waiter;
    // The result is not checked: without IRunProgress the waiter stays null and the loop sleeps 5
    // ms per poll instead.
    cleaner->QueryInterface(IID_IRunProgress, waiter.Receive());
    TEnhanceResult result;
    std::int32_t percentage = 0;
    for (;;) {
        hr = cleaner->CleaningStatus(&percentage, &result.LastStatus);
        if (Failed(hr))
            throw EEngineFailure(EEngineFailure::EndFailed, ErrorMessage(hr));
        // Progress is reported at 100 too; cancellation is asked only below 100, so a finished run
        // is never marked Cancelled.
        if (progress)
            progress(percentage, result.LastStatus);
        if (percentage >= 100)
            break;
        if (cancelled && cancelled()) {
            result.Cancelled = true;
            // The cleaner is released as this returns, with EndCleaning never called, and Picture
            // stays empty.
            return result;
        }
        if (!waiter || Failed(waiter->WaitForProgress(percentage, 5)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Variant output;
    hr = cleaner->EndCleaning(&output);
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::EndFailed, ErrorMessage(hr));
    DecodeBitmap(output, result.Picture);
    return result;
}

TEngineLibrary LoadedEngineLibrary()
{
    TComPtr<IImageCleaner> cleaner;
    const HRESULT hr = CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive());
    if (Failed(hr))
        throw EEngineFailure(EEngineFailure::EngineMissing, ErrorMessage(hr));
    // The object's table of methods lies in the library that made it, whichever
    // file the class list named.
    TEngineLibrary library;
    // The first pointer in a component object is its method table pointer, and ModulePathOf looks
    // up the module that holds that address.
    library.Path = ModulePathOf(*reinterpret_cast<void* const*>(cleaner.Get()));
    const std::filesystem::path path(library.Path);
    const TResourceModule module(path.filename().string(), path.parent_path());
    // Version resource 1; when it is absent, Version stays empty.
    if (const auto version = module.FindResource(RT_VERSION, 1))
        library.Version.assign(version->begin(), version->end());
    return library;
}

TProcessorSharing::TProcessorSharing(int jobs)
{
    // Without sharing, the destructor restores nothing and JobsBusy returns an empty function.
    if (jobs <= 1 || std::getenv("LUMETTA_THREADS"))
        return;
    m_sharing = true;
    // The engine's count lives in the engine library, which stays loaded for
    // the process; without an engine every picture fails on its own.
    TComPtr<IImageCleaner> cleaner;
    if (Succeeded(CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive())))
        cleaner->QueryInterface(IID_IEngineThreads, m_threads.Receive());
    Share(jobs);
}

TProcessorSharing::~TProcessorSharing()
{
    if (!m_sharing)
        return;
    SetEngineThreadCount(0);
    if (m_threads)
        m_threads->SetThreadCount(0);
}

std::function<void(int)> TProcessorSharing::JobsBusy()
{
    if (!m_sharing)
        return {};
    return [this](int busyJobs) { Share(busyJobs); };
}

void TProcessorSharing::Share(int busyJobs)
{
    // For example, 8 worker threads and 3 busy jobs give 8 / 3 = 2 threads per picture; 16 busy
    // jobs give 0, which is raised to 1; 0 busy jobs count as 1.
    const int perPicture = std::max(1, WorkerThreadCount() / std::max(1, busyJobs));
    SetEngineThreadCount(perPicture);
    if (m_threads)
        m_threads->SetThreadCount(perPicture);
}

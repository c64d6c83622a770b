#pragma once
// What the engine's type library declares: the library, the one creatable class
// ImageCleaner and its interface IImageCleaner. Clients include this header and
// the component layer only, never the engine's own headers.

#include <cstdint>

#include "ComBase.h"
#include "Variant.h"

inline constexpr GUID LIBID_Pixelforge = MakeGuid("{EA33C95D-BEE0-44EA-9C38-466BC0D7CF30}");
inline constexpr IID IID_IImageCleaner = MakeGuid("{EB8A5EFF-44A4-47D5-8866-D920E8033DD0}");
inline constexpr IID IID_IEngineThreads = MakeGuid("{5A18CFA8-E8CB-4A5D-94AC-411B823C54AC}");
inline constexpr IID IID_IRunProgress = MakeGuid("{D99CEC85-D418-4396-9A0B-F2D16158EA2E}");
inline constexpr CLSID CLASS_ImageCleaner = MakeGuid("{0CB2C156-4163-4D80-B1E3-FA54C0F395B8}");

inline constexpr int PixelforgeMajorVersion = 1;
inline constexpr int PixelforgeMinorVersion = 0;
inline constexpr char PixelforgeLibraryHelp[] = "Pixelforge Library";
inline constexpr char ImageCleanerProgID[] = "Pixelforge.ImageCleaner";
inline constexpr char ImageCleanerDescription[] = "ImageCleaner Object";
inline constexpr char IImageCleanerHelp[] = "Dispatch interface for ImageCleaner Object";

// Dispatch ids and vtable slots (after the seven slots of IUnknown and IDispatch
// in an automation interface); kept as facts of the interface, not used for calls.
inline constexpr int DISPID_StartCleaning = 201;
inline constexpr int DISPID_EndCleaning = 202;
inline constexpr int DISPID_CleaningStatus = 203;
inline constexpr int SLOT_StartCleaning = 7;
inline constexpr int SLOT_EndCleaning = 8;
inline constexpr int SLOT_CleaningStatus = 9;

// Cleans one picture on a worker thread. Create one object per picture; call
// StartCleaning, poll CleaningStatus until Percentage reaches 100, then
// EndCleaning; release the object. Failures return E_UNEXPECTED and leave the
// reason as error information (ErrorMessage).
class IImageCleaner : public IUnknown {
public:
    // "Starts cleaning the image in a separate thread". Params is a parameter
    // text, BitmapStream a bitmap transfer array (left as it was), Orientation
    // the picture's EXIF orientation code, Language the name of the language
    // for the status texts.
    virtual HRESULT StartCleaning(const WideString& Params, const Variant& BitmapStream, std::int8_t Orientation,
                                  const WideString& Language) = 0;
    // "If the cleaning is completed, returns the cleaned image"; fails with
    // "Still cleaning..." before that.
    virtual HRESULT EndCleaning(Variant* BitmapStream) = 0;
    // "Returns % complete as number and the status as widestring".
    virtual HRESULT CleaningStatus(std::int32_t* Percentage, WideString* Status) = 0;

protected:
    ~IImageCleaner() = default;
};

// A second interface of ImageCleaner, for a host that decides how many threads
// the engine may use: one that enhances several pictures at once gives each
// engine fewer. Ask for it with QueryInterface; an engine without it answers
// E_NOINTERFACE and keeps its default. The results are the same bytes whatever
// the count.
class IEngineThreads : public IUnknown {
public:
    // Threads (1 to 256) the engine's picture operations use in this process,
    // from the next operation on, for every object; 0 goes back to the
    // default: $LUMETTA_THREADS when it is a positive number (read once, when
    // the engine first needs it), else the number of processors. Anything
    // else fails with E_INVALIDARG.
    virtual HRESULT SetThreadCount(std::int32_t Threads) = 0;

protected:
    ~IEngineThreads() = default;
};

// A third interface of ImageCleaner, for a host that waits for the run
// between its CleaningStatus calls: it learns of each new percentage (and of
// the end) at once instead of at its next poll. Ask for it with
// QueryInterface; an engine without it answers E_NOINTERFACE, and the host
// sleeps between polls instead.
class IRunProgress : public IUnknown {
public:
    // Returns once the run's percentage differs from Seen, or after Timeout
    // milliseconds (0 to 10000), whichever comes first; S_OK either way.
    // E_INVALIDARG for another timeout, E_UNEXPECTED when the object has no run.
    virtual HRESULT WaitForProgress(std::int32_t Seen, std::int32_t Timeout) = 0;

protected:
    ~IRunProgress() = default;
};

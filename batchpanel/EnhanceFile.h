#pragma once
// One picture file enhanced into another: read it, fill in the caption's
// placeholders, let the engine clean it, write the result with the camera data.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineClient.h"
#include "ImageIO.h"
#include "uOrientation.h"

// "-" as Input reads the picture from standard input, as Output writes the
// result to standard output.
inline constexpr char StandardStream[] = "-";

struct TPictureJob {
    std::filesystem::path Input;
    std::filesystem::path Output;
    std::string OutputFormat;               // ".jpg", ".tif", ".png", ".bmp" for "-"; else the input's format
    WideString Parameters;                  // a parameter text; its caption is filled in from Input
    std::optional<std::int8_t> Orientation; // else Input's EXIF orientation
    std::string Language;                   // of the run's status texts
    std::string Completed;                  // "Completed" in that language
    int JpegQuality = 85;
    TTiffCompression TiffCompression = TTiffCompression::Deflate;
    // For a batch that enhances several pictures at once, all called on the
    // job's thread: BeforeRead just before Input is first read, BeforeWrite
    // just before Output is written (false from either: the job stops there
    // and counts as cancelled), Cancelled while the engine works (true gives
    // the run up).
    std::function<bool()> BeforeRead;
    std::function<bool()> BeforeWrite;
    TCancelCheck Cancelled;
    // The result's file image is left in TPictureResult::Unwritten, for the
    // caller to write with WriteUnwritten (on another thread, while this one
    // goes on with the next picture); for a file Output only.
    bool WriteLater = false;
};

enum class TOutcome {
    Done,
    Incomplete,   // a step failed; nothing was written
    InputFailed,  // the picture cannot be read
    OutputFailed, // the result cannot be written
    OverwriteRefused, // the output exists and is read-only: it is kept
    Cancelled,    // given up on request; nothing was written
    EngineMissing,
    StartRefused, // the engine refused the picture or the settings
    SettingsFailed, // the picture's settings could not be prepared (no temporary file)
};

struct TPictureResult {
    TOutcome Outcome = TOutcome::Done;
    std::string Message;   // why, for every outcome but Done
    WideString LastStatus; // the run's last status text (translated)
    std::vector<std::string> Warnings; // what loading left out (a damaged metadata block), one line each
    // A job with WriteLater: the complete file image of a Done result, not
    // yet written to Output.
    std::optional<std::vector<std::uint8_t>> Unwritten;
};

// The host side of one run that every client shares, so that a picture
// enhanced in the window, by a batch or by lumetta-cli gives the same bytes:
// the parameter text with its caption's placeholders filled in from the
// picture's path, and the orientation rule for its EXIF code.
struct TRunPlan {
    WideString Parameters;
    TOrientationPlan Orientation;
};

// Throws std::exception when the caption cannot be filled in.
TRunPlan PlanRun(WideString parameters, const std::string& path, int orientation);

// Cleans the picture of a bitmap transfer array as planned: mirrored first
// when the plan says so, then the engine's run (see EnhanceWithEngine, whose
// failures it throws; a picture that cannot be mirrored throws
// std::exception).
TEnhanceResult RunPlanned(const TRunPlan& plan, Variant&& picture, const std::string& language,
                          const TProgressCallback& progress, const TCancelCheck& cancelled = {});

// The software text written into every result: "Lumetta <version>".
std::string SoftwareText();

// The changes every client makes to the camera data read with the original
// before its result is written: the writer's options, the software text and
// the orientation tag (0 keeps the picture's own).
void StampResult(TIOParams& params, int jpegQuality, TTiffCompression tiffCompression, int saveOrientation);

// Enhances one picture. Nothing is written unless the run completed: a failed
// step leaves an existing output (and the original, when it is the output)
// byte for byte as it was. An Output whose format has no writer fails before
// the engine runs.
TPictureResult EnhanceFile(const TPictureJob& job, const TProgressCallback& progress);

// Writes the file image that a job with WriteLater left in result to output;
// a write that fails turns result into that failure, so it reads as if
// EnhanceFile had written it. Nothing to write leaves result as it is.
void WriteUnwritten(const std::filesystem::path& output, TPictureResult& result);

// The extension SavePicture knows for a --format word or a loaded picture's
// FileType ("jpeg", "JPEG", "tif", ...); empty when there is none.
std::string PictureExtensionOf(const std::string& format);

// Whether a picture file of that name could be created (its folder exists and
// is writable, its extension names a format we write), so a long run does not
// end in a result with nowhere to go.
bool CanWrite(const std::filesystem::path& file, std::string& reason);

/*
 * Enhances one picture file through the engine and checks in advance that an output file can be
 * written. EnhanceFile reads the picture as BMP bytes and expands the caption in the job's
 * parameter text for that input. It then calls the engine with an orientation and saves the result
 * with the job's JPEG quality and the parameters read from the input. Each stage that fails
 * returns its own TOutcome with the reason. CanWrite lets a caller find a bad output path before
 * any work is done.
 */
#include "CliPictures.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uMetaCharacters.h"
#include "uParameters.h"

namespace fs = std::filesystem;

namespace {

// Builds a result with only the outcome and message set; the rest keeps TPictureResult's defaults.
TPictureResult Outcome(TOutcome outcome, const std::string& message)
{
    TPictureResult result;
    result.Outcome = outcome;
    result.Message = message;
    return result;
}

} // namespace

TPictureResult EnhanceFile(const TPictureJob& job, const TProgressCallback& progress)
{
    // Read straight into the bitmap transfer array the engine takes.
    Variant picture;
    // Filled when the picture is loaded, then passed on to SavePicture with the quality, software
    // and orientation changed.
    TIOParams params;
    try {
        picture = Variant::ByteArray(LoadPictureAsBmp(job.Input, params));
    } catch (const std::exception& e) {
        return Outcome(TOutcome::InputFailed, e.what()); // the reason names the file
    }

    // Copied, so ExpandCaption changes the text for this picture only.
    WideString text = job.Parameters;
    try {
        ExpandCaption(text, job.Input.string());
    } catch (const std::exception& e) {
        return Outcome(TOutcome::StartRefused, std::string("cannot prepare the settings: ") + e.what());
    }
    // The engine takes the orientation as a signed byte, the low byte of the tag.
    const std::int8_t orientation =
        job.Orientation.value_or(static_cast<std::int8_t>(params.Exif.Orientation & 0xFF));

    TEnhanceResult cleaned;
    try {
        cleaned = EnhanceWithEngine(text, std::move(picture), orientation, job.Language, progress);
    } catch (const EEngineFailure& e) {
        if (e.Kind() == EEngineFailure::EngineMissing)
            return Outcome(TOutcome::EngineMissing,
                           std::string("the installation is damaged: the engine cannot be created (") + e.what() + ").");
        return Outcome(TOutcome::StartRefused, std::string("the engine refused the picture: ") + e.what());
    }

    params.JpegQuality = job.JpegQuality;
    params.Software = std::string("Lumetta ") + LUMETTA_VERSION;
    // A picture the engine turned upright is upright now. The mirrored codes
    // are not turned by the engine, so their tag stays to keep viewers right.
    if (AutoRotateOf(text) && (orientation == 1 || orientation == 3 || orientation == 6 || orientation == 8))
        params.SaveOrientation = 1;
    try {
        SavePicture(job.Output, cleaned.Picture, params);
    } catch (const std::exception& e) {
        return Outcome(TOutcome::OutputFailed, e.what());
    }

    TPictureResult result;
    result.LastStatus = cleaned.LastStatus;
    // The run counts as complete only when the engine's last status equals the job's Completed
    // text. Otherwise the outcome is Incomplete, and the message names the step reached.
    if (WideToUtf8(cleaned.LastStatus) != job.Completed) {
        result.Outcome = TOutcome::Incomplete;
        result.Message = "the enhancement stopped at the step \"" + WideToUtf8(cleaned.LastStatus) + "\"";
    }
    return result;
}

bool CanWrite(const fs::path& file, std::string& reason)
{
    // A bare file name is checked against the current folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        reason = "the folder \"" + folder.string() + "\" does not exist";
        return false;
    }
    // access checks with the process's real user and group IDs; errno supplies the reason text.
    if (access(folder.c_str(), W_OK) != 0) {
        reason = "the folder \"" + folder.string() + "\" is not writable (" + std::strerror(errno) + ")";
        return false;
    }
    // Tested after the folder checks, so a missing or unwritable folder is reported before a path
    // that is itself a folder.
    if (fs::is_directory(file, ec)) {
        reason = "\"" + file.string() + "\" is a folder";
        return false;
    }
    if (CanSavePictureAs(file))
        return true;
    reason = "unknown picture format \"" + LowerExtension(file) + "\" (use .jpg, .tif, .png or .bmp)";
    return false;
}

/*
 * Turns one TPictureJob into a TPictureResult. The picture is read from a file or standard input
 * into a bitmap transfer array, PlanRun fills in the caption and plans the orientation, RunPlanned
 * mirrors the picture when needed and runs the engine, and StampResult sets the writer's options
 * before the result goes to a file or to standard output. Each failure returns as a TOutcome with
 * a message rather than as an exception. Nothing is written unless the run's last status equals
 * job.Completed. With WriteLater, the encoded file stays in the result for WriteUnwritten.
 */
#include "EnhanceFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "FileUtils.h"
#include "TextUtils.h"
#include "uMarshalling.h"
#include "uMetaCharacters.h"
#include "uOrientation.h"
#include "uParameters.h"

namespace fs = std::filesystem;

namespace {

// Builds a result with only an outcome and a message; LastStatus, Warnings and Unwritten keep
// their defaults.
TPictureResult Outcome(TOutcome outcome, const std::string& message)
{
    TPictureResult result;
    result.Outcome = outcome;
    result.Message = message;
    return result;
}

// Mirrors the picture of a bitmap transfer array left-right.
void MirrorTransferArray(Variant& picture)
{
    // Decodes the array, mirrors the bitmap and re-encodes it as BMP bytes, so the engine still
    // receives a byte array of the same kind.
    TBitmap bitmap;
    DecodeBitmap(picture, bitmap);
    bitmap.MirrorLeftRight();
    picture = Variant::ByteArray(bitmap.SaveToBmp());
}

// The whole of standard input.
std::vector<std::uint8_t> ReadStandardInput()
{
    std::vector<std::uint8_t> data;
    // Reads 64 KiB blocks until read returns 0 at the end of input. An interrupted read is
    // retried; any other error throws a lowercase message that EnhanceFile prefixes with "standard
    // input: ".
    std::uint8_t block[1 << 16];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got == 0)
            return data;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        data.insert(data.end(), block, block + got);
    }
}

void WriteStandardOutput(const std::vector<std::uint8_t>& data)
{
    // write may take fewer bytes than asked, so the loop resumes at done until every byte is out;
    // EINTR retries the same range.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("Cannot write the picture to standard output (") + std::strerror(errno)
                                     + ").");
        }
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

std::string PictureExtensionOf(const std::string& format)
{
    // Matched by SameText: "JPEG" gives ".jpg" and "tif" gives ".tif", while "gif" matches no
    // entry and yields an empty string.
    static const std::pair<const char*, const char*> names[] = {
        {"jpeg", ".jpg"}, {"jpg", ".jpg"}, {"tiff", ".tif"}, {"tif", ".tif"}, {"png", ".png"}, {"bmp", ".bmp"}};
    for (const auto& [name, extension] : names)
        if (SameText(format, name))
            return extension;
    return {};
}

TPictureResult EnhanceFile(const TPictureJob& job, const TProgressCallback& progress)
{
    const bool fromStream = job.Input == StandardStream;
    const bool toStream = job.Output == StandardStream;
    if (job.BeforeRead && !job.BeforeRead())
        return Outcome(TOutcome::Cancelled, "cancelled");

    // Read straight into the bitmap transfer array the engine takes.
    Variant picture;
    TIOParams params;
    try {
        if (fromStream) {
            TBitmap bitmap;
            // Standard input has no file name, so an empty one is passed. The decoded bitmap is
            // re-encoded as BMP so that both branches hand the engine the same kind of array.
            LoadPictureFromMemory(ReadStandardInput(), "", bitmap, params);
            picture = Variant::ByteArray(bitmap.SaveToBmp());
        } else {
            picture = Variant::ByteArray(LoadPictureAsBmp(job.Input, params));
        }
    } catch (const std::exception& e) {
        return Outcome(TOutcome::InputFailed, fromStream ? std::string("standard input: ") + e.what() : e.what());
    }
    // A result that could not be written anyway is not worth the engine's time.
    if (!toStream && !CanSavePictureAs(job.Output))
        return Outcome(TOutcome::OutputFailed, "Cannot create file \"" + job.Output.string()
                                                   + "\". There is no writer for the format \""
                                                   + LowerExtension(job.Output) + "\".");
    // An explicit format wins; otherwise the input's type is mapped, so a "png" input written to
    // "-" becomes ".png". A type that PictureExtensionOf does not know leaves streamFormat empty,
    // and the check below fails.
    const std::string streamFormat = job.OutputFormat.empty() ? PictureExtensionOf(params.FileType) : job.OutputFormat;
    if (toStream && streamFormat.empty())
        return Outcome(TOutcome::OutputFailed, "standard output needs --format: a " + params.FileType
                                                   + " picture cannot be written as it is.");

    TRunPlan plan;
    try {
        // Stream input passes no path, so the caption's placeholders get nothing from a file name;
        // job.Orientation, when set, replaces the EXIF orientation.
        plan = PlanRun(job.Parameters, fromStream ? std::string() : job.Input.string(),
                       job.Orientation.value_or(params.Exif.Orientation));
    } catch (const std::exception& e) {
        return Outcome(TOutcome::SettingsFailed, std::string("cannot prepare the settings: ") + e.what());
    }

    TEnhanceResult cleaned;
    try {
        cleaned = RunPlanned(plan, std::move(picture), job.Language, progress, job.Cancelled);
    } catch (const EEngineFailure& e) {
        // A missing engine gets its own outcome; any other EEngineFailure counts as a refusal, and
        // any remaining std::exception is reported as InputFailed.
        if (e.Kind() == EEngineFailure::EngineMissing)
            return Outcome(TOutcome::EngineMissing, EngineMissingMessage(e.what()));
        return Outcome(TOutcome::StartRefused, std::string("the engine refused the picture: ") + e.what());
    } catch (const std::exception& e) {
        return Outcome(TOutcome::InputFailed, e.what());
    }
    if (cleaned.Cancelled)
        return Outcome(TOutcome::Cancelled, "cancelled");
    // A run that stopped at a step holds a picture half done: nothing is written,
    // so an existing result or the original itself stays as it was.
    if (WideToUtf8(cleaned.LastStatus) != job.Completed) {
        TPictureResult result = Outcome(TOutcome::Incomplete, "the enhancement stopped at the step \""
                                                                  + WideToUtf8(cleaned.LastStatus) + "\"");
        result.LastStatus = cleaned.LastStatus;
        return result;
    }

    // params still holds the camera data read with the original; it is stamped before either
    // writer uses it.
    StampResult(params, job.JpegQuality, job.TiffCompression, plan.Orientation.SaveOrientation);
    if (job.BeforeWrite && !job.BeforeWrite())
        return Outcome(TOutcome::Cancelled, "cancelled");
    TPictureResult result;
    try {
        // Standard output is encoded in memory under a made-up name whose extension is
        // streamFormat, then written at once; for a file, EncodePictureFile leaves the file image
        // in Unwritten.
        if (toStream)
            WriteStandardOutput(SavePictureToMemory("picture" + streamFormat, cleaned.Picture, params));
        else
            result.Unwritten = EncodePictureFile(job.Output, cleaned.Picture, params);
    } catch (const std::exception& e) {
        return Outcome(TOutcome::OutputFailed, e.what());
    }
    result.LastStatus = cleaned.LastStatus;
    result.Warnings = params.Warnings;
    // Without WriteLater the image is written here, so a failed write turns this same result into
    // OutputFailed or OverwriteRefused.
    if (!job.WriteLater)
        WriteUnwritten(job.Output, result);
    return result;
}

void WriteUnwritten(const fs::path& output, TPictureResult& result)
{
    if (!result.Unwritten)
        return;
    // The image is moved out and Unwritten reset before writing, so afterwards the result holds no
    // bytes, whether or not the write succeeded.
    const std::vector<std::uint8_t> data = std::move(*result.Unwritten);
    result.Unwritten.reset();
    try {
        // A failure replaces the whole result, which drops LastStatus and Warnings; a read-only
        // output becomes OverwriteRefused, and anything else becomes OutputFailed.
        WriteFileAtomically(output, data);
    } catch (const EFileReadOnly& e) {
        result = Outcome(TOutcome::OverwriteRefused, e.what());
    } catch (const std::exception& e) {
        result = Outcome(TOutcome::OutputFailed, e.what());
    }
}

TRunPlan PlanRun(WideString parameters, const std::string& path, int orientation)
{
    // The auto-rotate setting is read from the expanded text, and PlanOrientation combines it with
    // the EXIF code into the mirror flag, the engine code and the save orientation.
    ExpandCaption(parameters, path);
    TRunPlan plan;
    plan.Orientation = PlanOrientation(orientation, AutoRotateOf(parameters));
    plan.Parameters = std::move(parameters);
    return plan;
}

TEnhanceResult RunPlanned(const TRunPlan& plan, Variant&& picture, const std::string& language,
                          const TProgressCallback& progress, const TCancelCheck& cancelled)
{
    if (plan.Orientation.MirrorFirst)
        MirrorTransferArray(picture);
    return EnhanceWithEngine(plan.Parameters, std::move(picture), plan.Orientation.EngineCode, language, progress,
                             cancelled);
}

std::string SoftwareText()
{
    return std::string("Lumetta ") + LUMETTA_VERSION;
}

void StampResult(TIOParams& params, int jpegQuality, TTiffCompression tiffCompression, int saveOrientation)
{
    params.JpegQuality = jpegQuality;
    params.TiffCompression = tiffCompression;
    params.Software = SoftwareText();
    params.SaveOrientation = saveOrientation;
}

bool CanWrite(const fs::path& file, std::string& reason)
{
    // A bare file name means the current folder, so "." is checked. The checks run in this order:
    // missing folder, unwritable folder, a folder named as the file, unknown extension. The first
    // that fails sets reason.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        reason = "the folder \"" + folder.string() + "\" does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        reason = "the folder \"" + folder.string() + "\" is not writable (" + std::strerror(errno) + ")";
        return false;
    }
    if (fs::is_directory(file, ec)) {
        reason = "\"" + file.string() + "\" is a folder";
        return false;
    }
    if (CanSavePictureAs(file))
        return true;
    reason = "unknown picture format \"" + LowerExtension(file) + "\" (use .jpg, .tif, .png or .bmp)";
    return false;
}

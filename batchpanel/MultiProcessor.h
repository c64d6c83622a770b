#pragma once
// The batch processor, which needs no window: it enhances a list of pictures,
// writes each result under its output name and builds the photo album of the
// results. The batch panel and lumetta-cli batch share it; each shows the
// progress its own way (TBatchProgress).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ImageIO.h"
#include "uParameters.h"

class EOutsideFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output path of one picture, from the multi-image settings: the folder
// ("Destination" 0 the picture's own, 1 "DestinationPath", anything else the
// root folder), the name ("ImageFormat" 0 the picture's, 1 with ".jpg", 2 with
// ".tif", anything else empty), and, unless "OverwriteFiles", the prefix put in
// front (usePrefix) or the suffix put before the extension once more for every
// name that exists already. A prefix or suffix that is empty or blank is "_".
// exists tells whether a path is taken; by default, whether the file exists.
// Throws EOutsideFolder when the name would not be a file of the folder (a
// prefix or suffix holding "/", a name "." or ".."): nothing is ever written
// outside the destination.
std::filesystem::path MakeOutputFileName(const TParameters& parameters, const std::filesystem::path& picture,
                                         bool usePrefix, const std::string& prefix, const std::string& suffix);
std::filesystem::path MakeOutputFileName(const TParameters& parameters, const std::filesystem::path& picture,
                                         bool usePrefix, const std::string& prefix, const std::string& suffix,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

// Full paths compared in upper case (ASCII letters), by code value: < 0, 0, > 0.
int CompareByName(const std::string& a, const std::string& b);

// Sorts the pictures of an album: by name (sort 0) or by picture date, equal
// dates by path (any other value). Each date is read once.
void SortPictures(std::vector<std::string>& pictures, int sort);

// Sorts pictures by date, equal dates by path (case-sensitive, by code value);
// dates[i] is the date of pictures[i].
void SortPicturesByDate(std::vector<std::string>& pictures, const std::vector<double>& dates);

// What a batch shows and asks while it runs: the batch panel's progress window,
// or lumetta-cli's line on the terminal. Only the thread that called
// ProcessPictures calls it.
class TBatchProgress {
public:
    virtual ~TBatchProgress() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The status line, already translated.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetBarMax(int maximum) = 0;
    virtual void SetBar(int position) = 0;
    // Lets the window (or the terminal) react; called between waits of at most
    // a few tens of milliseconds while the workers run.
    virtual void ProcessEvents() = 0;
    // The user pressed Cancel: the pictures in progress are not written, no
    // further picture is started and no album is made.
    virtual bool Cancelled() = 0;
    // A message for the user (a message box), already translated.
    virtual void Message(const std::string& text) = 0;

    // A gentler stop (lumetta-cli's Ctrl+C): the pictures in progress are
    // still written; no further picture, no album.
    virtual bool Stopping() { return false; }
    // Picture index (of the working list) was started; finished of total are done.
    virtual void PictureStarted(std::size_t /*index*/, const std::string& /*path*/) {}
    virtual void PictureFinished(std::size_t /*finished*/, std::size_t /*total*/) {}
};

struct TBatchProblem {
    std::string Picture;
    std::string Reason;
};

// What a batch did, beside ProcessPictures' result.
struct TBatchReport {
    std::vector<std::string> Written;     // the files written, in the order of the working list
    std::vector<TBatchProblem> Failures;  // the pictures not written and why, in that order
    std::vector<TBatchProblem> Warnings;  // what loading a picture left out (a damaged metadata block)
    std::size_t Finished = 0;             // pictures done with: written, failed or given up
    bool EngineMissing = false;           // some picture found no engine
    bool AlbumAsked = false;              // "CreateAlbum" was on and the run was not stopped
    std::string AlbumPage;                // the album's page, when it was made
    std::string AlbumFailure;             // why there is no album, when it was asked for and failed
};

// Where the album styles are, the engine's language and how TIFF results are
// compressed.
struct TBatchEnvironment {
    std::filesystem::path TemplatesFolder; // empty: the program folder's "Templates"
    std::string Language;                  // empty: the current language
    TTiffCompression TiffCompression = TTiffCompression::Deflate;
    // Told how many jobs enhance a picture: at the start when there are fewer
    // pictures than jobs; once no picture is left to start, how many are still
    // being decoded or in the engine, each time one of them is done with that;
    // and the job count again once all are done. A host that shares the
    // processors between the jobs can give the pictures being enhanced the
    // processors that no other job uses.
    std::function<void(int busyJobs)> JobsBusy;
};

// Enhances files with parameters (single-image group for the engine, multi-
// image group for names, formats and the album) and writes every result by
// MakeOutputFileName; with "CreateAlbum" sorts the pictures first (sort 0 by
// name, else by date) and makes the album of the results in style. jobs
// pictures are enhanced at once; the files written are the same bytes for any
// number of jobs: names are given in list order (a failed picture's name stays
// given), reads and writes of one path happen in list order, the album lists
// the pictures in list order. Loading, the engine, writing, date reading and
// the album run on worker threads; the calling thread only shows progress and
// messages, waiting for the workers' news with a timeout.
// Returns false exactly when the run was cancelled or stopped. Settings that
// cannot be prepared (no temporary file) end the run with std::runtime_error,
// the progress hidden.
bool ProcessPictures(const TParameters& parameters, const std::vector<std::string>& files, bool usePrefix,
                     const std::string& prefix, const std::string& suffix, const std::string& style, int sort,
                     int jobs, TBatchProgress& progress, TBatchReport& report,
                     const TBatchEnvironment& environment = {});

// A message text with its "%d" and "%s" replaced by args in order (a
// translated text is never used as a printf format).
std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args);

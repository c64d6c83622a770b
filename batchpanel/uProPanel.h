#pragma once
// TfmProPanel, the batch options form that fills the batch panel: the user
// browses folders, collects the pictures to enhance, previews one with its key
// data, chooses where and in which format the results go and sets up the photo
// album. The form keeps these choices in its own parameter set, converts them
// to and from the parameter text the host reads and writes, and starts the
// batch processor when the host asks for a run.

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MultiProcessor.h"
#include "WideString.h"
#include "uParameters.h"

class QFileSystemModel;
class QTimer;
class THourglass;
class TRedFrame;
namespace Ui {
class TfmProPanel;
}

// The extensions the folder view shows (lower case, each with its dot); the
// second list is the camera RAW formats.
inline constexpr std::string_view ImageExtensions = ".jpg.bmp.tif.png";
inline constexpr std::string_view RawExtensions = ".crw.cr2.mrw.nef.orf.pef.raf.raw.srf.x3f";
inline constexpr std::string_view FileExtensions = ".jpg.bmp.tif.png.crw.cr2.mrw.nef.orf.pef.raf.raw.srf.x3f";

// True when the file name's extension (from its last "." on, lower-cased)
// occurs anywhere in list's text: 'a.JPG' and 'x.jp' belong to
// FileExtensions, 'b.jpeg' and 'c.tiff' do not. A name without "." has no
// extension and belongs to no list.
bool ExtensionInList(const QString& fileName, std::string_view list);

// The folder view's filter over a file system model: folders always, files
// whose extension belongs to FileExtensions.
class TPictureFolderFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// What the form hands to the batch processor for one run.
struct TBatchRequest {
    const TParameters* Parameters = nullptr; // as last set by FormToText or TextToForm
    std::vector<std::string> Files;          // the selected pictures, in the list's order
    bool UsePrefix = false;
    std::string Prefix;
    std::string Suffix;
    std::string Style; // the album style's name; empty means Default
    int Sort = 0;      // 0 by name, 1 by date
    int Jobs = 1;
};

// Runs a batch: false exactly when the user cancelled it. The form's own runs
// the batch processor with a progress window; tests put in their own.
using TBatchRunner = std::function<bool(const TBatchRequest& request, TBatchReport& report)>;

// The form's own runner: the batch processor, its progress in a progress
// window over parent's window.
bool RunBatchWithProgressWindow(const TBatchRequest& request, TBatchReport& report, QWidget* parent);

class TfmProPanel : public QWidget {
    Q_OBJECT

public:
    // The album styles are read from templatesFolder (empty: the program
    // folder's "Templates").
    explicit TfmProPanel(QWidget* parent = nullptr, std::filesystem::path templatesFolder = {});
    ~TfmProPanel() override;

    // The operations of the control.
    // Stores the controls in BatchParameters' multi-image group and returns
    // its text of both groups.
    WideString FormToText();
    // Reads both groups of text into BatchParameters (a text that does not read
    // changes nothing) and sets the controls from the multi-image group.
    void TextToForm(const WideString& text);
    // Switches this module's language by name and retranslates the form.
    void SetPanelLanguage(const std::string& name);
    bool HasPictures() const;
    // Checks the destination and runs the batch of the selected pictures.
    void RunBatch();

    // Adds one picture to the selection (once, without regard to case).
    void AddPicture(const QString& path);
    // Adds dropped files, and the pictures of dropped folders.
    void AddDroppedPaths(const QStringList& paths);
    // The folder the folder views show; a folder that does not exist shows home.
    void ShowFolder(const QString& folder);
    QString CurrentFolder() const;
    // The selected pictures, in the list's order.
    QStringList Pictures() const;

    void SetBatchRunner(TBatchRunner runner);

    TParameters BatchParameters;
    bool UsePrefix = false;
    std::string Prefix;
    std::string Suffix;

signals:
    // A preview finished loading (shown or not, the newest request only).
    void PreviewShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectHandlers();
    void FillStyles();
    void FillDirectoryList();

    void lbFilesClick();
    void lbFilesActivated(const QModelIndex& index);
    void lbPicturesClick();
    void ddDirectoryChange(int index);
    void bAddClick();
    void bRemoveClick();
    void cbCreateAlbumClick();
    void ddStyleSelect();
    void rbOriginalClick();
    void tbQualityChange();
    void sbSelectFolderClick();

    void UpdateButtons();
    void UpdateDestinationControls();
    void ShowFormatChoices();
    void ShowPreview(const QString& path);
    void ShowPreviewResult(std::uint64_t request, const QImage& picture, bool loaded, const QString& info);
    QString CompletionMessage(const TBatchReport& report, std::size_t pictures) const;
    bool RunBatchRequest(const TBatchRequest& request, TBatchReport& report);
    QStringList SelectedFiles() const;

    std::unique_ptr<Ui::TfmProPanel> ui;
    QFileSystemModel* m_files = nullptr;
    TPictureFolderFilter* m_filter = nullptr;
    TRedFrame* shFolder = nullptr;
    TRedFrame* shJPEG = nullptr;
    QTimer* m_framesTimer = nullptr;
    std::unique_ptr<THourglass> m_framesHourglass;
    QString m_folder;
    TBatchRunner m_runner;
    std::filesystem::path m_templatesFolder;
    bool m_hasStyles = false;
    // The newest preview request; an older one's result is dropped.
    std::uint64_t m_previewRequest = 0;
    struct TPreviewChannel;
    std::shared_ptr<TPreviewChannel> m_previewChannel;
    // The previews' own threads, ended with the panel (its destructor waits
    // for a preview still being read): their code is this library's, which
    // the host unloads once the panel is released.
    QThreadPool m_previews;
};

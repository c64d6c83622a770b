/*
 * TfmProPanel is the batch options form. It has a folder view that lists only picture files, a
 * sorted list of pictures to process, a preview with picture info, album options with a style
 * preview, and choices for destination and format. FormToText and TextToForm copy the form's state
 * to and from BatchParameters as text. RunBatch builds a TBatchRequest and gives it to a runner
 * set with SetBatchRunner, or to the progress window. Previews load on workers and return through
 * a shared TPreviewChannel, whose Receiver the destructor clears. A request counter makes sure
 * only the latest preview is shown.
 */
#include "uProPanel.h"

#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Application.h"
#include "Dialogs.h"
#include "QtConvert.h"
#include "SystemInfo.h"
#include "Thumbnailer.h"
#include "ui_uProPanel.h"
#include "uExif.h"
#include "uLocalization.h"
#include "uLogging.h"
#include "uStringStorage.h"

namespace fs = std::filesystem;

// The rounded red frame drawn around a choice the album forces; it lets the
// mouse through to the controls under it.
class TRedFrame : public QWidget {
public:
    explicit TRedFrame(QWidget* parent) : QWidget(parent)
    {
        // The frame is hidden until ShowAround places it; the mouse passes through to the widgets
        // under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // Shows the frame around the given widgets of the same parent.
    void ShowAround(std::initializer_list<const QWidget*> widgets)
    {
        // The rectangle is the union of the widgets' geometries in their parent's coordinates,
        // widened by 4 pixels left and right and 2 top and bottom. For example, (10,20 100x20) and
        // (10,50 100x20) unite to (10,20 100x50), so the frame is (6,18 108x54).
        QRect area;
        for (const QWidget* widget : widgets)
            area = area.united(widget->geometry());
        setGeometry(area.adjusted(-4, -2, 4, 2));
        // Raised above its siblings so the widgets it surrounds do not cover it.
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::red, 2));
        // Insetting by 1 keeps the 2-pixel pen inside the widget, so the line is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
};

// Hands a preview loaded on a worker back to the form, or to nobody once the
// form is gone.
struct TfmProPanel::TPreviewChannel {
    // Guards Receiver: the destructor clears it under this lock, so a worker never posts to a form
    // that is being destroyed.
    std::mutex Lock;
    TfmProPanel* Receiver = nullptr;

    void Post(std::uint64_t request, QImage picture, bool loaded, QString info)
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Receiver)
            return;
        TfmProPanel* receiver = Receiver;
        // Queued to the form's thread; Qt drops it when the form is deleted first.
        QMetaObject::invokeMethod(
            receiver,
            [receiver, request, picture = std::move(picture), loaded, info = std::move(info)] {
                // This runs on the form's thread. ShowPreviewResult itself throws away results for
                // any request older than the latest.
                receiver->ShowPreviewResult(request, picture, loaded, info);
            },
            Qt::QueuedConnection);
    }
};

namespace {

QString Tr(std::string_view english)
{
    // Translated through the global locale, so the current language applies at the time of the
    // call.
    return ToQString(Locale().Translate(english));
}

QString MessageTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// The widgets of "Photo Album" that follow its check box.
template <class Ui>
std::array<QWidget*, 8> AlbumControls(Ui& ui)
{
    // cbCreateAlbumClick enables or disables these together with the check box.
    return {ui.Label1, ui.edTitle, ui.Label2, ui.ddStyle, ui.Label4, ui.ddSort, ui.cbIncludeInfo, ui.cbOpenAlbum};
}

// The picture as a QImage of its own, reduced to fit into box (device
// pixels) when it is larger, so a large picture is never copied whole. The
// bitmap's rows are 4-byte aligned, as a QImage's are.
QImage ToQImage(TBitmap& picture, QSize box)
{
    // An empty bitmap gives a null image. The bitmap is converted to 24-bit in place, so the
    // caller's bitmap changes.
    if (picture.Empty())
        return {};
    if (picture.PixelFormat() != pf24bit)
        picture.SetPixelFormat(pf24bit);
    // view only wraps the bitmap's memory. Both copy and scaled return images that own their
    // pixels, so the result stays valid after the bitmap is freed.
    const QImage view(picture.ScanLine(0), picture.Width(), picture.Height(),
                      static_cast<qsizetype>(picture.RowStride()), QImage::Format_BGR888);
    if (view.width() <= box.width() && view.height() <= box.height())
        return view.copy();
    // The aspect ratio is kept inside box. For example, 4000x3000 into 240x220 scales by 240/4000
    // and comes out 240x180.
    return view.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Blanks and control characters off both ends.
std::string TrimControls(const std::string& text)
{
    // The cast to unsigned char keeps UTF-8 bytes above 0x7F from counting as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For an all-blank text, first reaches end while last falls back to begin, so first < last
    // fails and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

// The info box's text for a loaded picture: its camera data, else its date
// and size in megapixels. Runs on a worker.
QString PictureInfo(const fs::path& path, const TIOParams& params, const TBitmap& picture)
{
    std::string info = TrimControls(ExifShortSummary(params));
    if (info.empty()) {
        char megapixels[64];
        // For example, 4000x3000 gives "12.0 " followed by the translated word for megapixels.
        std::snprintf(megapixels, sizeof megapixels, "%1.1f ",
                      static_cast<double>(picture.Width()) * picture.Height() / 1000000);
        info = PictureDateText(path) + "\r\n" + megapixels + Locale().Translate("megapixels");
    }
    // CR LF is one line break in a label.
    return ToQString(info).replace("\r\n", "\n");
}

int Clamped(int index, int count)
{
    // A negative index becomes 0, and an index past the end becomes -1, meaning no choice.
    // Clamped(-2, 3) is 0, Clamped(5, 3) is -1, and Clamped(0, 0) is -1.
    if (index < 0)
        return 0;
    return index < count ? index : -1;
}

} // namespace

bool ExtensionInList(const QString& fileName, std::string_view list)
{
    // The extension runs from the last dot and is lower-cased with the dot, so "IMG.JPG" gives
    // ".jpg". It counts if it is found anywhere in list; a name with no dot gives false.
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0)
        return false;
    const std::string extension = ToUtf8(fileName.mid(dot).toLower());
    return list.find(extension) != std::string_view::npos;
}

bool TPictureFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Folders always pass so the user can browse into them; files pass only with a listed
    // extension.
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return files->isDir(index) || ExtensionInList(files->fileName(index), FileExtensions);
}

TfmProPanel::TfmProPanel(QWidget* parent, fs::path templatesFolder)
    : QWidget(parent), ui(std::make_unique<Ui::TfmProPanel>()),
      m_templatesFolder(templatesFolder.empty() ? DefaultTemplatesFolder() : std::move(templatesFolder)),
      m_previewChannel(std::make_shared<TPreviewChannel>())
{
    ui->setupUi(this);
    // Receiver is set once the widgets exist, because the results it receives write to them.
    m_previewChannel->Receiver = this;

    // The form is white in the design: the palette's Base, which a dark
    // palette makes dark; the info text's navy is its Link colour.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    ui->Panel2->setBackgroundRole(QPalette::Base);
    QPalette info = ui->lbInfo->palette();
    info.setColor(QPalette::WindowText, info.color(QPalette::Link));
    ui->lbInfo->setPalette(info);
    QFont small = ui->lbInfo->font();
    // Seven eighths of the label's font, so 8 points becomes 7.
    small.setPointSizeF(small.pointSizeF() * 7 / 8);
    ui->lbInfo->setFont(small);
    ui->lbBadFormat->hide();

    // Each frame is a child of the widget that holds the controls it surrounds, because ShowAround
    // works in that parent's coordinates.
    shFolder = new TRedFrame(ui->GroupBox3);
    shFolder->setObjectName("shFolder");
    shJPEG = new TRedFrame(ui->Panel2);
    shJPEG->setObjectName("shJPEG");
    m_framesTimer = new QTimer(this);
    m_framesTimer->setSingleShot(true);
    m_framesTimer->setInterval(300);
    // The frames and their hourglass last 300 ms after each time the album box is checked;
    // cbCreateAlbumClick restarts the timer.
    connect(m_framesTimer, &QTimer::timeout, this, [this] {
        shFolder->hide();
        shJPEG->hide();
        m_framesHourglass.reset();
    });

    m_files = new QFileSystemModel(this);
    m_files->setReadOnly(true);
    // Hidden files (dot names) stay out, as a file manager keeps them.
    m_files->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    m_filter = new TPictureFolderFilter(this);
    m_filter->setSourceModel(m_files);
    // The model loads folders in the background, so a dynamic filter re-filters rows as they
    // arrive.
    m_filter->setDynamicSortFilter(true);
    ui->lbFiles->setModel(m_filter);
    ui->lbFiles->setFocus();
    // Drops onto a list view arrive at its viewport, so the filter watches the viewport and not
    // the list.
    ui->lbPictures->viewport()->installEventFilter(this);

    // Handlers are connected before the initial state is set up. FillStyles comes late because it
    // can show an error box. StoreForm runs once the form is complete, and ForgetForm in the
    // destructor undoes it.
    ConnectHandlers();
    ShowFolder(QDir::homePath());
    UpdateButtons();
    UpdateDestinationControls();
    cbCreateAlbumClick();
    FillStyles();
    StringStorage().StoreForm(this);
}

TfmProPanel::~TfmProPanel()
{
    {
        std::lock_guard<std::mutex> guard(m_previewChannel->Lock);
        // After this, a worker that finishes posts nothing. A call queued earlier is dropped by Qt
        // along with the form.
        m_previewChannel->Receiver = nullptr;
    }
    StringStorage().ForgetForm(this);
}

void TfmProPanel::ConnectHandlers()
{
    connect(ui->lbFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfmProPanel::lbFilesClick);
    connect(ui->lbFiles, &QListView::doubleClicked, this, &TfmProPanel::lbFilesActivated);
    connect(ui->lbPictures, &QListWidget::itemSelectionChanged, this, &TfmProPanel::lbPicturesClick);
    connect(ui->ddDirectory, &QComboBox::activated, this, &TfmProPanel::ddDirectoryChange);
    connect(ui->bAdd, &QPushButton::clicked, this, &TfmProPanel::bAddClick);
    connect(ui->bRemove, &QPushButton::clicked, this, &TfmProPanel::bRemoveClick);
    // toggled, not clicked: the rules hold also when TextToForm changes a state.
    connect(ui->cbCreateAlbum, &QCheckBox::toggled, this, &TfmProPanel::cbCreateAlbumClick);
    connect(ui->ddStyle, &QComboBox::activated, this, &TfmProPanel::ddStyleSelect);
    // A radio change fires toggled twice, once for the old button and once for the new one.
    // UpdateDestinationControls only reads states, so the double call does no harm.
    for (QRadioButton* button : {ui->rbOriginal, ui->rbSelected, ui->rbUnchanged, ui->rbJPEG, ui->rbTIFF})
        connect(button, &QRadioButton::toggled, this, &TfmProPanel::rbOriginalClick);
    connect(ui->tbQuality, &QSlider::valueChanged, this, &TfmProPanel::tbQualityChange);
    connect(ui->sbSelectFolder, &QToolButton::clicked, this, &TfmProPanel::sbSelectFolderClick);
}

void TfmProPanel::SetBatchRunner(TBatchRunner runner)
{
    // An empty runner makes RunBatchRequest fall back to the progress window.
    m_runner = std::move(runner);
}

// The style list; without a Templates folder the standard error box names it
// and the form works on without styles.
void TfmProPanel::FillStyles()
{
    std::string styles;
    try {
        styles = ListAlbumStyles(m_templatesFolder);
    } catch (const std::exception& e) {
        ShowException(this, e);
        return;
    }
    // ListAlbumStyles returns names separated by CR LF; empty pieces are skipped.
    for (const QString& name : ToQString(styles).split("\r\n", Qt::SkipEmptyParts))
        ui->ddStyle->addItem(name);
    // With styles, the first one is chosen and its preview is shown. Without styles, m_hasStyles
    // stays false and the list stays empty.
    m_hasStyles = ui->ddStyle->count() > 0;
    if (m_hasStyles) {
        ui->ddStyle->setCurrentIndex(0);
        ddStyleSelect();
    }
}

void TfmProPanel::ddStyleSelect()
{
    // With no style chosen, nothing is loaded or shown.
    if (ui->ddStyle->currentIndex() < 0)
        return;
    const std::string style = ToUtf8(ui->ddStyle->currentText());
    THourglass hourglass;
    try {
        TPageTemplate page(style, m_templatesFolder);
        // The box is at least 130x110 logical pixels, scaled to device pixels. At ratio 2, a label
        // of 100x80 grows to 130x110, so the box is 260x220. Tagging the pixmap with the ratio
        // makes it display at logical size.
        const QSize box = ui->imAlbumPreview->size().expandedTo({130, 110}) * devicePixelRatio();
        QPixmap pixmap = QPixmap::fromImage(ToQImage(page.PreviewPicture, box));
        pixmap.setDevicePixelRatio(devicePixelRatio());
        ui->imAlbumPreview->setPixmap(pixmap);
    } catch (const std::exception& e) {
        // A settings file that does not read fails without a message; the box
        // names the style's folder then, so the user knows where to look.
        std::string message = TrimControls(e.what());
        // An empty message is replaced by the path of the style's folder followed by a full stop.
        if (message.empty())
            message = (m_templatesFolder / style).string() + ".";
        ShowErrorBox(this, ToQString(message));
    }
}

QString TfmProPanel::CurrentFolder() const
{
    return m_folder;
}

void TfmProPanel::ShowFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // A missing path, or one that is not a folder, falls back to home. cleanPath normalises the
    // text so the path comparisons in FillDirectoryList match.
    m_folder = info.isDir() ? info.absoluteFilePath() : QDir::homePath();
    m_folder = QDir::cleanPath(m_folder);
    m_files->setRootPath(m_folder);
    // The root index must be mapped through the filter, because the view shows the filter model
    // and not the file model.
    ui->lbFiles->setRootIndex(m_filter->mapFromSource(m_files->index(m_folder)));
    FillDirectoryList();
    UpdateButtons();
}

// The folder's chain from the root, then home, Desktop, Pictures and the
// mounted volumes, each once.
void TfmProPanel::FillDirectoryList()
{
    QComboBox* box = ui->ddDirectory;
    // No signal fires while the list is cleared and refilled.
    const QSignalBlocker block(box);
    box->clear();
    QFileIconProvider icons;
    QStringList added;
    auto add = [&](const QString& path, const QString& name, int depth) {
        // Empty paths, paths already in the list, and paths that are not folders are skipped.
        // Names are indented two spaces per level.
        if (path.isEmpty() || added.contains(path) || !QFileInfo(path).isDir())
            return;
        added.append(path);
        box->addItem(icons.icon(QFileInfo(path)), QString(depth * 2, ' ') + name, path);
    };

    QStringList chain;
    // The walk climbs with cdUp until it reaches the root, prepending each step, so the chain
    // starts at the root. For example, "/data/photos/trip" gives "/", "/data", "/data/photos" and
    // "/data/photos/trip".
    for (QDir dir(m_folder);; ) {
        chain.prepend(dir.absolutePath());
        if (!dir.cdUp())
            break;
    }
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QFileInfo info(chain[depth]);
        // The root is listed under its own path, and each deeper folder under its last name.
        add(chain[depth], info.isRoot() ? chain[depth] : info.fileName(), depth);
    }
    // The shown folder is the chain's last entry. It is counted before the extras are added, and
    // extras only ever go after it, so the index stays correct.
    const int current = box->count() - 1;
    for (const auto location :
         {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation})
        add(QDir::cleanPath(QStandardPaths::writableLocation(location)), QStandardPaths::displayName(location), 0);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            add(QDir::cleanPath(volume.rootPath()), volume.displayName(), 0);
    box->setCurrentIndex(current);
}

void TfmProPanel::ddDirectoryChange(int index)
{
    // Each item's data holds its full path; the shown text is indented.
    ShowFolder(ui->ddDirectory->itemData(index).toString());
}

void TfmProPanel::lbFilesActivated(const QModelIndex& index)
{
    // Double-clicking a folder opens it; double-clicking a file adds all selected files.
    const QModelIndex source = m_filter->mapToSource(index);
    if (m_files->isDir(source))
        ShowFolder(m_files->filePath(source));
    else
        bAddClick();
}

// The selected files of the folder view (not its folders), in the view's order.
QStringList TfmProPanel::SelectedFiles() const
{
    QModelIndexList selected = ui->lbFiles->selectionModel()->selectedIndexes();
    // selectedIndexes has no set order, so the indexes are sorted by row to follow the view.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList files;
    for (const QModelIndex& index : selected) {
        const QModelIndex source = m_filter->mapToSource(index);
        // Only column 0 counts, so a row selected in several columns gives its file once.
        if (source.column() == 0 && !m_files->isDir(source))
            files.append(m_files->filePath(source));
    }
    return files;
}

void TfmProPanel::lbFilesClick()
{
    const QModelIndex current = ui->lbFiles->currentIndex();
    // Only a current item that is also selected is previewed, so removing a selection with Ctrl
    // shows nothing new.
    if (current.isValid() && ui->lbFiles->selectionModel()->isSelected(current)) {
        const QModelIndex source = m_filter->mapToSource(current);
        if (!m_files->isDir(source))
            ShowPreview(m_files->filePath(source));
    }
    UpdateButtons();
}

void TfmProPanel::lbPicturesClick()
{
    if (const QListWidgetItem* current = ui->lbPictures->currentItem(); current && current->isSelected())
        ShowPreview(current->text());
    UpdateButtons();
}

void TfmProPanel::bAddClick()
{
    for (const QString& file : SelectedFiles())
        AddPicture(file);
    UpdateButtons();
}

void TfmProPanel::AddPicture(const QString& path)
{
    QListWidget* list = ui->lbPictures;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The list stays sorted by the collator: find the place by halving.
    int low = 0;
    int high = list->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (collator.compare(list->item(middle)->text(), path) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // A path equal under the collator is already in the list and is not added, so a name that
    // differs only in case is kept once.
    if (low < list->count() && collator.compare(list->item(low)->text(), path) == 0)
        return;
    list->insertItem(low, path);
    // The folder of the first picture added becomes the suggested destination, but only while that
    // field is blank.
    if (ui->edSelectFolder->text().trimmed().isEmpty())
        ui->edSelectFolder->setText(QFileInfo(path).absolutePath() + "/");
    UpdateButtons();
}

void TfmProPanel::AddDroppedPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QDir folder(path);
            // Only the files directly in a dropped folder are added, in name order; subfolders are
            // not entered. A single dropped file whose name starts with a dot is skipped.
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
                if (ExtensionInList(name, FileExtensions))
                    AddPicture(folder.absoluteFilePath(name));
        } else if (info.isFile() && !info.fileName().startsWith('.') && ExtensionInList(info.fileName(), FileExtensions)) {
            AddPicture(info.absoluteFilePath());
        }
    }
    UpdateButtons();
}

QStringList TfmProPanel::Pictures() const
{
    QStringList pictures;
    for (int i = 0; i < ui->lbPictures->count(); ++i)
        pictures.append(ui->lbPictures->item(i)->text());
    return pictures;
}

bool TfmProPanel::HasPictures() const
{
    return ui->lbPictures->count() > 0;
}

void TfmProPanel::bRemoveClick()
{
    // Deleting the items removes them from the list.
    qDeleteAll(ui->lbPictures->selectedItems());
    UpdateButtons();
}

void TfmProPanel::UpdateButtons()
{
    ui->bAdd->setEnabled(!SelectedFiles().isEmpty());
    ui->bRemove->setEnabled(!ui->lbPictures->selectedItems().isEmpty());
    const QStringList pictures = Pictures();
    // A listed picture with a raw extension, or a checked album box, disables "Unchanged".
    const bool raw = std::any_of(pictures.begin(), pictures.end(),
                                 [](const QString& picture) { return ExtensionInList(picture, RawExtensions); });
    // Its selection stays as it is.
    ui->rbUnchanged->setEnabled(!raw && !ui->cbCreateAlbum->isChecked());
}

void TfmProPanel::cbCreateAlbumClick()
{
    const bool album = ui->cbCreateAlbum->isChecked();
    for (QWidget* control : AlbumControls(*ui))
        control->setEnabled(album);
    if (album) {
        // An album goes with the selected folder and JPEG output: those are
        // chosen, the others closed, and red frames show the user what changed.
        m_framesHourglass = std::make_unique<THourglass>();
        // Choosing rbSelected and rbJPEG fires rbOriginalClick, which enables the matching
        // destination and quality controls.
        ui->rbSelected->setChecked(true);
        ui->rbJPEG->setChecked(true);
        ui->rbOriginal->setEnabled(false);
        ui->rbTIFF->setEnabled(false);
        // shFolder sits in GroupBox3 and shJPEG in Panel2, the parents of the widgets each one
        // surrounds.
        shFolder->ShowAround({ui->rbSelected, ui->edSelectFolder, ui->sbSelectFolder});
        shJPEG->ShowAround({ui->rbJPEG, ui->lQuality});
        // A new check restarts the 300 ms, and the previous hourglass is replaced.
        m_framesTimer->start();
    } else {
        ui->rbOriginal->setEnabled(true);
        ui->rbTIFF->setEnabled(true);
    }
    UpdateButtons();
}

void TfmProPanel::rbOriginalClick()
{
    UpdateDestinationControls();
}

void TfmProPanel::UpdateDestinationControls()
{
    const bool folder = ui->rbSelected->isChecked();
    ui->edSelectFolder->setEnabled(folder);
    ui->sbSelectFolder->setEnabled(folder);
    const bool jpeg = ui->rbJPEG->isChecked();
    for (QWidget* control : {static_cast<QWidget*>(ui->lbQuality), static_cast<QWidget*>(ui->tbQuality),
                             static_cast<QWidget*>(ui->lQuality)})
        control->setEnabled(jpeg);
}

void TfmProPanel::tbQualityChange()
{
    ui->lQuality->setText(QString::number(ui->tbQuality->value()));
}

void TfmProPanel::sbSelectFolderClick()
{
    const QString current = ui->edSelectFolder->text();
    const QString start = QFileInfo(current).isDir() ? current : QString();
    TDialogAnswer answer;
    // When AnswerFromHook supplies an answer, no dialog opens. Only Ok with some text changes the
    // field.
    if (AnswerFromHook({"folder", QString(), start}, answer)) {
        if (answer.Button == QMessageBox::Ok && !answer.Text.isEmpty())
            ui->edSelectFolder->setText(answer.Text);
    } else {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), start);
        if (!chosen.isEmpty())
            ui->edSelectFolder->setText(chosen);
    }
    // The form's window is made active again after the dialog closes.
    activateWindow();
}

void TfmProPanel::ShowPreview(const QString& path)
{
    // Every preview gets a new number, and only the result with the latest number is shown. The
    // busy cursor stays on until that result arrives.
    const std::uint64_t request = ++m_previewRequest;
    setCursor(Qt::BusyCursor);
    const qreal ratio = devicePixelRatio();
    const QSize box = (ui->imPreview->size().expandedTo(QSize(120, 110)) * ratio);
    const fs::path file = path.toStdString();
    std::shared_ptr<TPreviewChannel> channel = m_previewChannel;
    // The worker captures its own copy of the channel and not the form, so it never touches the
    // form directly.
    m_previews.start([channel, request, file, box, ratio] {
        QImage picture;
        QString info;
        bool loaded = false;
        try {
            TBitmap bitmap;
            TIOParams params;
            LoadPicture(file, bitmap, params);
            picture = ToQImage(bitmap, box);
            picture.setDevicePixelRatio(ratio);
            info = PictureInfo(file, params, bitmap);
            loaded = true;
        } catch (const std::exception&) {
            // Shown as "Unsupported image format".
        }
        channel->Post(request, std::move(picture), loaded, std::move(info));
    });
}

void TfmProPanel::ShowPreviewResult(std::uint64_t request, const QImage& picture, bool loaded, const QString& info)
{
    // Results of older requests are dropped, and the busy cursor stays for the newer one.
    if (request != m_previewRequest)
        return;
    unsetCursor();
    ui->imPreview->setVisible(loaded);
    ui->lbBadFormat->setVisible(!loaded);
    ui->imPreview->setPixmap(loaded ? QPixmap::fromImage(picture) : QPixmap());
    ui->lbInfo->setText(info);
    // PreviewShown is emitted only for the latest request's result.
    emit PreviewShown();
}

WideString TfmProPanel::FormToText()
{
    // The form's state is written into the shared BatchParameters, and the text is made from them.
    TParameters& p = BatchParameters;
    p.SelectPicturesRootDir = ToUtf8(m_folder);
    p.CreateAlbum = ui->cbCreateAlbum->isChecked();
    p.AlbumTitle = ToUtf8(ui->edTitle->text());
    p.AlbumStyle = ui->ddStyle->currentIndex();
    p.AlbumSort = ui->ddSort->currentIndex();
    p.IncludePictureInfo = ui->cbIncludeInfo->isChecked();
    p.OpenAlbum = ui->cbOpenAlbum->isChecked();
    // Destination 0 means the original folders and 1 the selected folder. ImageFormat 0 means
    // unchanged, 1 JPEG and 2 TIFF, matching the formats array in TextToForm.
    p.Destination = ui->rbOriginal->isChecked() ? 0 : 1;
    p.DestinationPath = ToUtf8(ui->edSelectFolder->text());
    p.OverwriteFiles = ui->cbOverwriteFiles->isChecked();
    p.ImageFormat = ui->rbJPEG->isChecked() ? 1 : ui->rbTIFF->isChecked() ? 2 : 0;
    p.JPEGQuality = ui->tbQuality->value();
    return p.ToText(psBoth);
}

void TfmProPanel::TextToForm(const WideString& text)
{
    try {
        BatchParameters.FromText(text, psBoth);
    } catch (const std::exception&) {
        // A text that cannot be read leaves the settings as they were.
    }
    const TParameters& p = BatchParameters;
    // "." is the folder of the program that hosts the panel.
    const QString root = p.SelectPicturesRootDir == "." ? ToQString(ProgramFolder().string())
                                                        : ToQString(p.SelectPicturesRootDir);
    ShowFolder(root);

    // The album first: its handler forces the destination and the format,
    // which are then set as stored.
    ui->cbCreateAlbum->setChecked(p.CreateAlbum);
    ui->edTitle->setText(ToQString(p.AlbumTitle));
    // Clamped turns an index that does not fit into 0 or no choice, so an old text with more
    // styles does not fail.
    ui->ddStyle->setCurrentIndex(Clamped(p.AlbumStyle, ui->ddStyle->count()));
    ddStyleSelect();
    ui->ddSort->setCurrentIndex(Clamped(p.AlbumSort, ui->ddSort->count()));
    ui->cbIncludeInfo->setChecked(p.IncludePictureInfo);
    ui->cbOpenAlbum->setChecked(p.OpenAlbum);

    (p.Destination != 0 ? ui->rbSelected : ui->rbOriginal)->setChecked(true);
    ui->edSelectFolder->setText(ToQString(p.DestinationPath));
    ui->cbOverwriteFiles->setChecked(p.OverwriteFiles);
    QRadioButton* const formats[] = {ui->rbUnchanged, ui->rbJPEG, ui->rbTIFF};
    // An out-of-range format leaves the current choice as it is.
    if (p.ImageFormat < std::size(formats))
        formats[p.ImageFormat]->setChecked(true);
    ui->tbQuality->setValue(p.JPEGQuality); // the slider clamps to 0..100
    tbQualityChange();
    UpdateDestinationControls();
    UpdateButtons();
}

void TfmProPanel::SetPanelLanguage(const std::string& name)
{
    Locale().SetLanguage(name);
    // The sort choice is saved before the form is translated and put back afterwards.
    const int sort = ui->ddSort->currentIndex();
    StringStorage().TranslateForm(this);
    ui->ddSort->setCurrentIndex(sort);
    // The quality label is a caption too: it shows the slider again, not "85".
    tbQualityChange();
}

void TfmProPanel::keyPressEvent(QKeyEvent* event)
{
    // Enter presses "Add", as a default button would; on a folder of the
    // folder view it opens the folder.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex current = ui->lbFiles->currentIndex();
        // Enter on a folder in the folder view opens it. Otherwise it clicks Add when Add is
        // enabled, and only then does the key go to the default handling.
        if (ui->lbFiles->hasFocus() && current.isValid() && m_files->isDir(m_filter->mapToSource(current))) {
            ShowFolder(m_files->filePath(m_filter->mapToSource(current)));
            return;
        }
        if (ui->bAdd->isEnabled()) {
            ui->bAdd->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool TfmProPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lbPictures->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            // Returning true in every drag case keeps the list's own drag handling from running;
            // drags without URLs are refused.
            if (drag->mimeData()->hasUrls())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths.append(url.toLocalFile());
            AddDroppedPaths(paths);
            drop->acceptProposedAction();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString TfmProPanel::CompletionMessage(const TBatchReport& report, std::size_t pictures) const
{
    // The sentences are joined by single spaces into one text for the message box.
    QStringList sentences{Tr("Batch enhancement is complete.")};
    if (ui->rbSelected->isChecked())
        sentences.append(ToQString(FormatMessage(Locale().Translate("The enhanced pictures are saved in the folder %s."),
                                                 {ToUtf8(ui->edSelectFolder->text())})));
    else
        sentences.append(Tr("The enhanced pictures are saved in their original folders."));
    // A failed album was reported when it failed; no sentence claims it here.
    if (ui->cbCreateAlbum->isChecked() && !report.AlbumPage.empty()) {
        sentences.append(Tr("PhotoAlbum has been created in the same folder."));
        sentences.append(ui->cbOpenAlbum->isChecked()
                             ? Tr("PhotoAlbum will be opened automatically after you will close this message window.")
                             : Tr("To open it please double-click the file index.html."));
    }
    if (!report.Failures.empty()) {
        // For example, 2 failures out of 10 files gives "2 of 10 pictures could not be enhanced",
        // followed by the log file's name.
        sentences.append(ToQString(FormatMessage(
            Locale().Translate("%d of %d pictures could not be enhanced. Details are in the log file %s."),
            {std::to_string(report.Failures.size()), std::to_string(pictures), LogFileName().string()})));
    }
    return sentences.join(' ');
}

bool TfmProPanel::RunBatchRequest(const TBatchRequest& request, TBatchReport& report)
{
    // A runner set with SetBatchRunner takes the place of the progress window.
    if (m_runner)
        return m_runner(request, report);
    return RunBatchWithProgressWindow(request, report, this);
}

void TfmProPanel::RunBatch()
{
    // The destination is checked before anything changes, so these warnings leave the form and the
    // list as they were.
    if (ui->rbSelected->isChecked()) {
        if (ui->edSelectFolder->text().trimmed().isEmpty()) {
            MessageBox(this, MessageTitle(), Tr("Please select the destination folder."), QMessageBox::Warning);
            return;
        }
        if (!QFileInfo(ui->edSelectFolder->text()).isDir()) {
            MessageBox(this, MessageTitle(), Tr("Destination folder does not exist."), QMessageBox::Warning);
            return;
        }
    }

    auto hourglass = std::make_unique<THourglass>();
    setEnabled(false);
    // Whatever happens, the list is emptied and the form comes back.
    struct TRestore {
        TfmProPanel* Form;
        ~TRestore()
        {
            // After any run, including one that stops early or throws, the list is cleared and the
            // folder view reloaded. The form is then enabled again and the buttons are updated.
            Form->ui->lbPictures->clear();
            Form->ShowFolder(Form->m_folder);
            Form->setEnabled(true);
            Form->UpdateButtons();
        }
    } restore{this};
    // Pending events are processed so the disabled form and the hourglass show before the run
    // blocks.
    ProcessMessages();

    TBatchRequest request;
    request.Parameters = &BatchParameters;
    for (const QString& picture : Pictures())
        request.Files.push_back(ToUtf8(picture));
    request.UsePrefix = UsePrefix;
    request.Prefix = Prefix;
    request.Suffix = Suffix;
    request.Style = ToUtf8(ui->ddStyle->currentText());
    request.Sort = ui->ddSort->currentIndex();
    // Hardware threads, clamped to between 1 and 4: 8 gives 4, and 0 (unknown) gives 1.
    request.Jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

    TBatchReport report;
    const bool completed = RunBatchRequest(request, report);
    // The hourglass goes before any message box appears.
    hourglass.reset();
    // A run that did not complete shows no message, but TRestore still clears the list.
    if (!completed)
        return;
    MessageBox(this, MessageTitle(), CompletionMessage(report, request.Files.size()), QMessageBox::Information);
    // The album opens only after the modal box is closed, and only when a page was produced.
    if (ui->cbCreateAlbum->isChecked() && ui->cbOpenAlbum->isChecked() && !report.AlbumPage.empty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(report.AlbumPage)));
}

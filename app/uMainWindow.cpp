/*
 * Builds and runs the main window: its commands, menus, tool bar and five status panels, plus two
 * panel controls created through the class registry and hosted in Panel1 and the third tab.
 * FormCreate follows a numbered start sequence: the panels, the stored English texts, settings,
 * dialog states, language, placement, page, default parameter file, news check and command-line
 * picture. EnableDisable runs on a 200 ms timer and after each command. It derives every action's
 * state from HasOriginal, HasResult, ActiveView and the panel's modified flag. Enhancing runs the
 * engine on a worker thread while a local event loop polls it; m_busy and a disabled window hold
 * other commands off.
 */
#include "uMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>

#include "Application.h"
#include "ComControl.h"
#include "ComServer.h"
#include "Dialogs.h"
#include "EnhanceFile.h"
#include "FormProperties.h"
#include "QtConvert.h"
#include "SystemInfo.h"
#include "TPictureView.h"
#include "uAbout.h"
#include "uAppVersion.h"
#include "uHelp.h"
#include "uIcons.h"
#include "uLocalization.h"
#include "uLogging.h"
#include "uMarshalling.h"
#include "uNews.h"
#include "uParameters.h"
#include "uPhotoInformation.h"
#include "uPreferences.h"
#include "uStatus.h"
#include "uStartupReport.h"
#include "uStringStorage.h"
#include "ui_uMainWindow.h"

namespace fs = std::filesystem;

// Every use passes it through Tr, so this English text is the lookup key.
const char* TfmMain::CorruptedInstallation = "The installation is corrupted. Please re-install Lumetta.";

namespace {

constexpr char CaptionBase[] = "Lumetta";
constexpr char DefaultSettingsFile[] = "default.ini";

QString Tr(const char* english)
{
    // Translates at call time, so a text follows a later SetLanguage only when it is fetched
    // again.
    return ToQString(Locale().Translate(english));
}

// The long part of a hint "short|long", or the whole hint without "|".
QString LongHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    // "Open|Loads an existing picture" gives "Loads an existing picture". A hint that starts with
    // "|" gives everything after the bar.
    return bar < 0 ? hint : hint.mid(bar + 1);
}

// Hands a hosted control back before Qt's parent would delete it: the control
// deletes its own widget when its last reference goes.
template <class Interface>
void ReleaseControl(TComPtr<Interface>& control, QPointer<QWidget>& widget)
{
    // The QPointer is tested first because the widget may already be gone. Detaching comes before
    // Reset, so the window's destruction of its children no longer reaches the widget.
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
    }
    widget.clear();
    control.Reset();
}

// Creates a panel control through the class registry and puts its widget into
// parent's layout at index: borderless, visible.
template <class Interface>
bool HostControl(const CLSID& clsid, const IID& iid, QWidget* parent, int index, TComPtr<Interface>& control,
                 QPointer<QWidget>& widget)
{
    TComPtr<Interface> created;
    // control and widget are assigned only at the very end, so on any false they keep their
    // previous values and created releases its reference.
    if (Failed(CoCreateInstance(clsid, nullptr, iid, created.Receive())))
        return false;
    TComPtr<IControlWidget> host;
    if (Failed(created->QueryInterface(IID_IControlWidget, host.Receive())) || !host->Widget())
        return false;
    QWidget* child = host->Widget();
    child->setParent(parent);
    // Requires parent to have a box layout, since this is a static_cast. Stretch 1 lets the panel
    // take the free space.
    static_cast<QBoxLayout*>(parent->layout())->insertWidget(index, child, 1);
    if (Failed(created->Set_AxBorderStyle(afbNone)) || Failed(created->Set_Visible(true)))
        return false;
    control = std::move(created);
    widget = child;
    return true;
}

// The user's copy of the settings every start loads and every exit saves; an
// installed program folder cannot be written.
fs::path UserDefaultSettings()
{
    // XdgBaseFolder gets the environment variable and its fallback below the home folder; the file
    // sits in the program's own subfolder there.
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config") / "lumetta" / DefaultSettingsFile;
}

} // namespace

QString FolderOf(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const qsizetype slash = fileName.lastIndexOf(u'/');
    // Keeps the trailing "/", so "/a/b.jpg" gives "/a/". A name without any "/" gives an empty
    // folder, which FormCreate later replaces with the first start's folder.
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

TfmMain::TfmMain(const QStringList& arguments, QWidget* parent) : QMainWindow(parent), ui(new Ui::TfmMain)
{
    // setupUi comes first, because CreateActions fills the tool bar, status bar and views it
    // creates.
    ui->setupUi(this);
    setObjectName(QStringLiteral("fmMain"));
    setWindowIcon(ProgramIcon());
    CreateActions();
    // FormCreate relies on the actions and on cbSmartZoom, which CreateActions made just before.
    FormCreate(arguments);
    // The program's other forms, in this order, after the main window's creation.
    fmPreferences = new TfmPreferences(this);
    fmPhotoInformation = new TfmPhotoInformation(this);
    fmAbout = new TfmAbout(this);
}

TfmMain::~TfmMain()
{
    // A window destroyed without a close event still writes its settings. m_created leaves out a
    // start that stopped at a missing panel.
    if (m_created && !m_closed)
        FormClose();
    // The panels are handed back before QMainWindow's destructor deletes the remaining children.
    ReleaseControl(BatchControl, m_batchWidget);
    ReleaseControl(AdjustmentControl, m_adjustmentWidget);
    StringStorage().ForgetForm(this);
    delete ui;
}

TPictureView* TfmMain::ivOriginal() const
{
    return ui->ivOriginal;
}

TPictureView* TfmMain::ivResult() const
{
    return ui->ivResult;
}

void TfmMain::CreateActions()
{
    const auto action = [this](QAction*& target, const char* name, const char* caption, const char* hint,
                               QKeySequence shortcut = {}) {
        // Each action is owned by the window. A null hint skips SetHint, and an empty shortcut
        // leaves the action without one.
        target = new QAction(QString::fromUtf8(caption), this);
        target->setObjectName(QString::fromUtf8(name));
        if (hint)
            SetHint(target, QString::fromUtf8(hint));
        if (!shortcut.isEmpty())
            target->setShortcut(shortcut);
        return target;
    };
    action(acFileOpen, "acFileOpen", "Open Picture...", "Open|Loads an existing picture from the disk",
           QKeySequence(Qt::CTRL | Qt::Key_O));
    action(acFileSave, "acFileSave", "&Save Picture...", "Save|Saves the Result picture to the disk",
           QKeySequence(Qt::CTRL | Qt::Key_S));
    action(acFileLoadSettings, "acFileLoadSettings", "Load Settings...",
           "Load Settings|Loads image adjustment settings from disk");
    action(acFileSaveSettings, "acFileSaveSettings", "Save Settings...",
           "Save Settings|Saves image adjustment settings to disk");
    action(acFilePrint, "acFilePrint", "Print...", "Print Image|Prints the Result picture",
           QKeySequence(Qt::CTRL | Qt::Key_P));
    // Its menu item carries the hint; the item is the action here.
    action(acFilePrintSetup, "acFilePrintSetup", "Print Set&up...", "Setup Printer|Configures the printer");
    action(acFileExit, "acFileExit", "E&xit", "Exit|Quits the application");
    action(acEditCopy, "acEditCopy", "&Copy Picture", "Copy|Copies the selection and puts it on the Clipboard",
           QKeySequence(Qt::CTRL | Qt::Key_C));
    action(acEditRotateClockwise, "acEditRotateClockwise", "Rotate Clockwise",
           "Rotate Clockwise|Rotates the Original picture clockwise");
    action(acEditRotateCounterClockwise, "acEditRotateCounterClockwise", "Rotate Counter-Clockwise",
           "Rotate Counter-Clockwise|Rotates the Original picture counter-clockwise");
    action(acEditCrop, "acEditCrop", "Crop", "Crop|Crops the Original picture");
    action(acEditRedEye, "acEditRedEye", "Remove Red Eye", "Red Eye|Removes the red eye effect from the Original picture");
    action(acViewOriginal, "acViewOriginal", "Show Original", "Show Original|Shows the Original picture");
    action(acViewResult, "acViewResult", "Show Result", "Show Result|Shows the Result picture");
    action(acViewZoomIn, "acViewZoomIn", "Zoom In", "Zoom In|Zooms in", QKeySequence(Qt::Key_F2));
    action(acViewZoomOut, "acViewZoomOut", "Zoom Out", "Zoom Out|Zooms out", QKeySequence(Qt::Key_F3));
    action(acViewZoom100, "acViewZoom100", "Actual Size", "Actual Size|Sets zoom to 100%", QKeySequence(Qt::Key_F4));
    action(acViewZoomToFit, "acViewZoomToFit", "Zoom To Fit", "Zoom to Fit|Zooms the picture to fit on the screen",
           QKeySequence(Qt::Key_F5));
    action(acViewPhotoInformation, "acViewPhotoInformation", "Photo Information...",
           "Photo Information|Displays Photo Information");
    action(acHelpContents, "acHelpContents", "&Contents", "Help Contents", QKeySequence(Qt::Key_F1));
    action(acHelpWebsite, "acHelpWebsite", "Visit Website...", "Website|Opens Lumetta website");
    action(acHelpCheckForNewVersions, "acHelpCheckForNewVersions", "Check for New Versions...",
           "Check for new versions|Checks Lumetta website for new versions");
    action(acHelpAbout, "acHelpAbout", "About...", "About Lumetta|Displays information about Lumetta product");
    action(acEnhance, "acEnhance", "Enhance Picture", nullptr);
    // Each pair gives CommandIcon a desktop theme name and the name of the program's own SVG.
    const std::pair<QAction*, std::pair<const char*, const char*>> icons[] = {
        {acFileOpen, {"document-open", "FileOpen"}},
        {acFileSave, {"document-save", "FileSave"}},
        {acFileLoadSettings, {"", "FileLoadSettings"}},
        {acFileSaveSettings, {"", "FileSaveSettings"}},
        {acFilePrint, {"document-print", "FilePrint"}},
        {acEditCopy, {"edit-copy", "EditCopy"}},
        {acEditRotateClockwise, {"object-rotate-right", "EditRotateClockwise"}},
        {acEditRotateCounterClockwise, {"object-rotate-left", "EditRotateCounterClockwise"}},
        {acEditCrop, {"transform-crop", "EditCrop"}},
        {acEditRedEye, {"", "EditRedEye"}},
        {acViewOriginal, {"", "ViewOriginal"}},
        {acViewResult, {"", "ViewResult"}},
        {acViewZoomIn, {"zoom-in", "ViewZoomIn"}},
        {acViewZoomOut, {"zoom-out", "ViewZoomOut"}},
        {acViewZoom100, {"zoom-original", "ViewZoom100"}},
        {acViewZoomToFit, {"zoom-fit-best", "ViewZoomToFit"}},
        {acViewPhotoInformation, {"", "ViewPhotoInformation"}},
        {acHelpContents, {"help-contents", "HelpContents"}},
        {acEnhance, {"", "Enhance"}},
    };
    for (const auto& [target, names] : icons)
        target->setIcon(CommandIcon(names.first, names.second));
    acEditCrop->setCheckable(true);
    acEditRedEye->setCheckable(true);
    // The check item only toggles its own mark: the next start reads it.
    acHelpCheckForNewVersions->setCheckable(true);
    // CheckforNewVersions is the same action under a second name; FormCreate and FormClose read
    // the check mark through it.
    CheckforNewVersions = acHelpCheckForNewVersions;
    // Preferences1 gets neither an icon nor a hint.
    Preferences1 = new QAction(QStringLiteral("Preferences..."), this);
    Preferences1->setObjectName(QStringLiteral("Preferences1"));

    const auto menu = [this](QMenu*& target, const char* name, const char* title) {
        target = menuBar()->addMenu(QString::fromUtf8(title));
        target->setObjectName(QString::fromUtf8(name));
        return target;
    };
    menuBar()->setObjectName(QStringLiteral("mnMain"));
    menu(mnFile, "mnFile", "&File");
    mnFile->addActions({acFileOpen, acFileSave});
    mnFile->addSeparator();
    mnFile->addActions({acFileLoadSettings, acFileSaveSettings});
    mnFile->addSeparator();
    mnFile->addActions({acFilePrint, acFilePrintSetup});
    mnFile->addSeparator();
    mnFile->addAction(acFileExit);
    menu(mnEdit, "mnEdit", "&Edit");
    mnEdit->addAction(acEditCopy);
    mnEdit->addSeparator();
    mnEdit->addActions({acEditRotateClockwise, acEditRotateCounterClockwise});
    mnEdit->addSeparator();
    mnEdit->addActions({acEditCrop, acEditRedEye});
    mnEdit->addSeparator();
    mnEdit->addAction(Preferences1);
    menu(mnView, "mnView", "&View");
    mnView->addActions({acViewOriginal, acViewResult});
    mnView->addSeparator();
    mnView->addActions({acViewZoomIn, acViewZoomOut, acViewZoom100, acViewZoomToFit});
    mnView->addSeparator();
    mnView->addAction(acViewPhotoInformation);
    menu(mnHelp, "mnHelp", "&Help");
    mnHelp->addAction(acHelpContents);
    mnHelp->addSeparator();
    mnHelp->addActions({acHelpWebsite, acHelpCheckForNewVersions});
    mnHelp->addSeparator();
    mnHelp->addAction(acHelpAbout);

    QToolBar* bar = ui->ToolBar1;
    // The buttons show their pictures; the short hints name them.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addActions({acFileOpen, acFileSave});
    bar->addSeparator();
    bar->addAction(acFilePrint);
    bar->addSeparator();
    bar->addAction(acEditCopy);
    bar->addSeparator();
    bar->addActions({acEditRotateClockwise, acEditRotateCounterClockwise, acEditCrop, acEditRedEye});
    bar->addSeparator();
    bar->addActions({acViewZoomIn, acViewZoomOut, acViewZoom100, acViewZoomToFit});
    bar->addSeparator();
    bar->addAction(acViewPhotoInformation);
    bar->addSeparator();
    bar->addAction(acHelpContents);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({acViewZoomIn, acViewZoomOut, acViewZoom100, acViewZoomToFit});
    // Both views share this single menu of zoom commands.
    ui->ivOriginal->SetPopupMenu(PopupMenu1);
    ui->ivResult->SetPopupMenu(PopupMenu1);

    cbSmartZoom = new QCheckBox(QStringLiteral("Independent zoom"), this);
    cbSmartZoom->setObjectName(QStringLiteral("cbSmartZoom"));
    // The leading "|" leaves the short part empty, so the status bar shows the text after it.
    SetHint(cbSmartZoom, QStringLiteral("|Zooms Original and Result pictures at the same time"));

    static const char* const statusNames[5] = {"StatusPanel0", "StatusPanel1", "StatusPanel2", "StatusPanel3",
                                               "StatusPanel4"};
    // Panel 0 takes the hints and engine status and stretches, while the others keep their minimum
    // widths. As ShowPictureStatus writes them, panels 1 and 2 show the picture sizes, 3 the zoom
    // and 4 the active mode.
    static const int widths[5] = {300, 200, 200, 50, 50};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(ui->StatusBar);
        label->setObjectName(QString::fromUtf8(statusNames[i]));
        label->setMinimumWidth(widths[i]);
        label->setAlignment(i == 0 || i == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        // The status texts are data, not captions to translate.
        label->setProperty("lumettaNotACaption", true);
        ui->StatusBar->addWidget(label, i == 0 ? 1 : 0);
        StatusPanels[i] = label;
    }
    ui->StatusBar->setSizeGripEnabled(true);

    // Exit goes through close(), so closeEvent's unsaved-Result question and its m_busy refusal
    // apply to it.
    connect(acFileExit, &QAction::triggered, this, &QWidget::close);
    connect(acEnhance, &QAction::triggered, this, &TfmMain::acEnhanceExecute);
    // The button and the action reach one handler. EnableDisable enables and disables both
    // together.
    connect(ui->bEnhance, &QPushButton::clicked, acEnhance, &QAction::trigger);
    connect(acViewOriginal, &QAction::triggered, this, &TfmMain::acViewOriginalExecute);
    connect(acViewResult, &QAction::triggered, this, &TfmMain::acViewResultExecute);
    // acHelpContentsExecute and acHelpWebsiteExecute: the browser shows both.
    connect(acHelpContents, &QAction::triggered, this, [] { OpenHelpContents(ProgramFolder()); });
    connect(acHelpWebsite, &QAction::triggered, this, [] { OpenWebsite(); });
    connect(Preferences1, &QAction::triggered, this, &TfmMain::Preferences1Click);
    connect(acViewPhotoInformation, &QAction::triggered, this, &TfmMain::acViewPhotoInformationExecute);
    connect(acHelpAbout, &QAction::triggered, this, &TfmMain::acHelpAboutExecute);
    // currentChanged also fires for the program's own page changes; only the
    // user's choice runs PageControlChange.
    connect(ui->PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_programPageChange)
            PageControlChange(index);
    });
    connect(ui->Splitter1, &QSplitter::splitterMoved, this, &TfmMain::Splitter1Moved);
    // Both views' key presses reach one handler, which switches pages with the space bar.
    connect(ui->ivOriginal, &TPictureView::KeyPress, this, &TfmMain::ivOriginalKeyPress);
    connect(ui->ivResult, &TPictureView::KeyPress, this, &TfmMain::ivOriginalKeyPress);
    // A zoom change updates the zoom panel and the commands at once instead of at the next timer
    // tick.
    for (TPictureView* view : {ui->ivOriginal, ui->ivResult})
        connect(view, &TPictureView::ZoomChanged, this, &TfmMain::EnableDisable);
    ConnectPictureCommands();
}

bool TfmMain::CreatePanels()
{
    // Only the adjustment panel is created here. The batch panel follows in FormCreate, after the
    // English texts are stored.
    return HostControl(CLASS_AdjustmentPanel, IID_IAdjustmentPanel, ui->Panel1, 0, AdjustmentControl,
                       m_adjustmentWidget);
}

void TfmMain::FormCreate(const QStringList& arguments)
{
    // 1. The hints reach the status bar through QEvent::StatusTip (event()).
    // 2. The adjustment panel; without it the program cannot work.
    if (!CreatePanels()) {
        // The start ends here with m_created still false, so EnableDisable, showEvent and
        // FormClose do nothing for this window.
        MessageBox(this, QString::fromUtf8(CaptionBase), Tr(CorruptedInstallation), QMessageBox::Critical);
        return;
    }
    // 3. The English texts, captured before anything is translated. The
    // hosted panels translate themselves and are left out.
    StringStorage().StoreForm(this);
    // 4. The batch panel, the same way.
    if (!HostControl(CLASS_BatcheryX, IID_IBatcheryX, ui->TabSheet3, 0, BatchControl, m_batchWidget)) {
        // m_created also stays false after this failure, though the adjustment panel remains
        // hosted.
        MessageBox(this, QString::fromUtf8(CaptionBase), Tr(CorruptedInstallation), QMessageBox::Critical);
        return;
    }
    // 5.
    TrackOrientation = false;
    // 6.
    Settings.Load();
    // 7. A dialog not used in the last session stored an empty folder; it
    // opens where it did at the first start, not in the working folder. (The
    // save command starts in the picture's folder then.)
    const TSettings firstStart;
    // firstStart is a default-constructed TSettings, so its paths are the folders of a first
    // start.
    const auto folderOr = [](const std::string& folder, const std::string& fallback) {
        return ToQString(folder.empty() ? fallback : folder);
    };
    OpenDialog.InitialDir = folderOr(Settings.OpenPicturePath, firstStart.OpenPicturePath);
    OpenDialog.FilterIndex = Settings.OpenPictureFilter;
    SaveDialog.InitialDir = ToQString(Settings.SavePicturePath);
    SaveDialog.FilterIndex = Settings.SavePictureFilter;
    odSettings.InitialDir = folderOr(Settings.LoadSettingsPath, firstStart.LoadSettingsPath);
    odSettings.FilterIndex = Settings.LoadSettingsFilter;
    sdSettings.InitialDir = folderOr(Settings.SaveSettingsPath, firstStart.SaveSettingsPath);
    sdSettings.FilterIndex = Settings.SaveSettingsFilter;
    cbSmartZoom->setChecked(Settings.SmartZoom);
    SetLanguage(Settings.Language);
    acHelpCheckForNewVersions->setChecked(Settings.CheckNewVersions);
    // A stored tab outside the three pages (0, 1 and 2) falls back to the Original page.
    ActiveView = Settings.ActiveTab <= 2 ? Settings.ActiveTab : 0;
    // 8. Before the window is first shown, so it appears in its place.
    TWindowPlacement placement = Settings.WindowPlacement;
    // The stored Length is replaced by TWindowPlacement::Size in every case before the placement
    // is applied.
    placement.Length = TWindowPlacement::Size;
    ApplyPlacement(*this, placement);
    // 9.
    SetLeftPanelWidth(Settings.LeftPanelWidth);
    // The pages may get narrower than their tab row with the check box, which
    // then scrolls, rather than take width from the panel's controls.
    ui->Panel2->setMinimumWidth(320);
    // Only the picture side grows with the window. Splitter1Moved records the width the user drags
    // the panel to.
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    // 10. SetLanguage translated this window and both panels.
    // 12.
    m_programPageChange = true;
    // Both changes run with m_programPageChange set, so PageControlChange does not run at start:
    // no enhance and no focus move.
    ui->PageControl->setCurrentIndex(0);
    ui->PageControl->setCurrentIndex(ActiveView);
    m_programPageChange = false;
    ShowEnhanceCaption();
    // 13. The user's copy, else the program's. Without either the panels are
    // given the default settings: a panel shows its designed controls until a
    // host writes, and the picture would be enhanced with settings (a frame,
    // noise removal) that the controls do not show.
    {
        std::error_code ec;
        const fs::path user = UserDefaultSettings();
        // LoadSettingsFile is false both for a missing or unreadable file and for a panel that
        // refuses it. A user copy that exists but fails is not followed by the program folder's
        // copy.
        if (!LoadSettingsFile(ToQString((fs::exists(user, ec) ? user : ProgramFolder() / DefaultSettingsFile).string()))) {
            try {
                const TParameters defaults;
                // A failure in either call is swallowed and the start goes on.
                AdjustmentControl->Set_Parameters(defaults.ToText(psSingleImage));
                BatchControl->Set_Params(defaults.ToText(psMultiImage));
            } catch (const std::exception&) {
            }
        }
    }
    // 14. Never stops the start: without an answer within a second there is no news.
    RunStartupNewsCheck(this, Settings.CheckNewVersions, CheckforNewVersions->isChecked(), NewsShown);
    // 15. The caption shows the full path, and the dialogs start in the
    // picture's folder, also for a name relative to the working folder.
    if (!arguments.isEmpty()) {
        // Only the first argument is used.
        OpenDialog.FileName = QDir::current().absoluteFilePath(arguments.first());
        // A failed load shows its message and leaves HasOriginal false; the start continues.
        LoadPicture(OpenDialog.FileName);
    }
    // 16.
    WriteStartupReport();
    // 17.
    UpdateCaption();
    // 18. Pictures dropped from a file manager.
    setAcceptDrops(true);
    // 19. The check box sits over the tab row at the right.
    ui->PageControl->setCornerWidget(cbSmartZoom, Qt::TopRightCorner);

    // The timer keeps the commands current for changes that no handler reports, such as the
    // panel's modified flag or the batch selection.
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &TfmMain::EnableDisable);
    m_updateTimer->start(200);
    // m_created is set only now, so the EnableDisable calls made during the start (through
    // SetLanguage and LoadPicture) returned at once until this one.
    m_created = true;
    EnableDisable();
}

void TfmMain::SetLeftPanelWidth(int stored)
{
    // Unset, the panel gets its width at this resolution, and at least what
    // its controls need: a panel cut on the right would scroll sideways.
    if (stored <= 0 && m_adjustmentWidget)
        stored = std::max(LeftPanelWidthFor(0, logicalDpiX(), 1 << 20, 0), m_adjustmentWidget->sizeHint().width());
    // The pictures keep at least a third of the window.
    const int left = LeftPanelWidthFor(stored, logicalDpiX(), width(), width() / 3);
    // The right side gets the rest of the window, at least one pixel, whatever width the left side
    // came back with.
    ui->Splitter1->setSizes({left, std::max(1, width() - left)});
}

void TfmMain::ShowEnhanceCaption()
{
    // Page 2 is the batch page, whose run covers several pictures.
    ui->bEnhance->setText(Tr(ui->PageControl->currentIndex() == 2 ? "Enhance Pictures" : "Enhance Picture"));
}

bool TfmMain::SetLanguage(const std::string& name)
{
    // loaded reports whether the requested language could be set. The window and panels are
    // translated either way.
    bool loaded = true;
    try {
        Locale().SetLanguage(name);
    } catch (const std::exception& e) {
        // The file is gone or damaged: say why once, and keep every module on
        // one language.
        loaded = false;
        Locale().SetLanguage("English");
        MessageBox(this, QString::fromUtf8(CaptionBase), QString::fromUtf8(e.what()), QMessageBox::Critical);
    }
    // Works from the texts that StoreForm captured in FormCreate's step 3.
    StringStorage().TranslateForm(this);
    // Both panels get the language actually set, which is English after a failure, rather than the
    // requested name.
    const WideString language = Utf8ToWide(Locale().LanguageName());
    if (AdjustmentControl)
        AdjustmentControl->Set_Language(language);
    if (BatchControl)
        BatchControl->Set_Language(language);
    ShowEnhanceCaption();
    UpdateCaption();
    // A width the user never chose follows the panel's texts; a chosen one
    // only widens where the new texts would be cut and scroll sideways.
    if (m_placementApplied && Settings.LeftPanelWidth <= 0) {
        // m_placementApplied is still false during FormCreate's own call, and showEvent sets the
        // width then.
        SetLeftPanelWidth(0);
    } else if (m_placementApplied && m_adjustmentWidget) {
        if (const int needed = m_adjustmentWidget->sizeHint().width(); ui->Panel1->width() < needed) {
            SetLeftPanelWidth(needed);
            // The widened width is stored as a chosen one, so later starts keep it.
            Settings.LeftPanelWidth = ui->Panel1->width();
        }
    }
    EnableDisable();
    return loaded;
}

bool TfmMain::PanelModified() const
{
    bool modified = false;
    // A missing panel or a failed Get_Modified counts as unmodified.
    return AdjustmentControl && Succeeded(AdjustmentControl->Get_Modified(&modified)) && modified;
}

void TfmMain::SetPanelModified(bool modified)
{
    if (AdjustmentControl)
        AdjustmentControl->Set_Modified(modified);
}

void TfmMain::showEvent(QShowEvent* event)
{
    // The splitter takes its sizes for good once it is laid out.
    if (!m_placementApplied && m_created) {
        // Set once: later shows, after minimizing, leave the splitter as the user left it.
        // m_created excludes a window whose start failed.
        m_placementApplied = true;
        SetLeftPanelWidth(Settings.LeftPanelWidth);
        // Repeated after the pending events run, once the first layout has given the window and
        // splitter their real sizes.
        QTimer::singleShot(0, this, [this] {
            SetLeftPanelWidth(Settings.LeftPanelWidth);
            // A picture of the command line was fitted before the view had its size.
            if (HasOriginal) {
                ivOriginal()->Fit();
                EnableDisable();
            }
        });
    }
    QMainWindow::showEvent(event);
}

bool TfmMain::event(QEvent* event)
{
    // The hints go to status panel 0 only: Qt's own status messages would
    // cover every panel of the bar.
    if (event->type() == QEvent::StatusTip) {
        // Returning true keeps QMainWindow from putting the tip into the status bar's message
        // area.
        DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfmMain::DisplayHint(const QString& hint)
{
    // During a run panel 0 shows the engine's status, and hints must not overwrite it.
    if (!m_busy)
        StatusPanels[0]->setText(LongHint(hint));
}

void TfmMain::Splitter1Moved()
{
    // The left side keeps its width when the window is resized.
    Settings.LeftPanelWidth = ui->Panel1->width();
}

void TfmMain::ivOriginalKeyPress(QChar key)
{
    // Only the space bar switches pages. triggering a disabled action does nothing, and on the
    // batch page neither branch applies.
    if (key != u' ')
        return;
    if (ActiveView == 0)
        acViewResult->trigger();
    else if (ActiveView == 1)
        acViewOriginal->trigger();
}

bool TfmMain::ConfirmDiscardResult()
{
    // Any answer other than Cancel lets the caller go on, whether the save succeeded or not.
    if (!ResultUnsaved)
        return true;
    const QMessageBox::StandardButton answer =
        MessageBox(this, Tr("Lumetta"), Tr("The Result picture is not saved. Do you want to save it now?"),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        // Run even where the command is not offered (the Original page): the
        // user asked to save. Whatever the save did, the program goes on.
        acFileSaveExecute();
    return true;
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // A run or a batch keeps the window: the design's disabled window could
    // not be closed, but a window manager still asks.
    if (m_busy || !ConfirmDiscardResult()) {
        event->ignore();
        return;
    }
    // FormClose runs before accept, so the settings are written while both panels still exist.
    FormClose();
    event->accept();
}

void TfmMain::FormClose()
{
    // It runs at most once, from closeEvent or the destructor, and never after a failed start.
    if (m_closed || !m_created)
        return;
    m_closed = true;
    // 1. Into the user's copy: the program folder may be read-only.
    {
        std::error_code ec;
        fs::create_directories(UserDefaultSettings().parent_path(), ec);
        // With an error code, create_directories does not throw; a folder that could not be made
        // shows only as a failed save.
        SaveSettingsFile(ToQString(UserDefaultSettings().string()));
    }
    // 2.
    Settings.OpenPicturePath = ToUtf8(FolderOf(OpenDialog.FileName));
    Settings.OpenPictureFilter = OpenDialog.FilterIndex;
    Settings.SavePicturePath = ToUtf8(FolderOf(SaveDialog.FileName));
    Settings.SavePictureFilter = SaveDialog.FilterIndex;
    Settings.LoadSettingsPath = ToUtf8(FolderOf(odSettings.FileName));
    Settings.LoadSettingsFilter = odSettings.FilterIndex;
    Settings.SaveSettingsPath = ToUtf8(FolderOf(sdSettings.FileName));
    Settings.SaveSettingsFilter = sdSettings.FilterIndex;
    Settings.SmartZoom = cbSmartZoom->isChecked();
    Settings.Language = Locale().LanguageName();
    Settings.CheckNewVersions = CheckforNewVersions->isChecked();
    Settings.ActiveTab = static_cast<std::uint8_t>(ActiveView);
    Settings.WindowPlacement = CurrentPlacement(*this);
    // The width at exit is stored. From then on a width never chosen (0) no longer follows the
    // panel's texts.
    Settings.LeftPanelWidth = ui->Panel1->width();
    // 3.
    Settings.Save();
}

void TfmMain::UpdateCaption()
{
    QString caption = Tr(CaptionBase);
    // The caption shows OpenDialog.FileName, so it names the picture only while that field holds
    // the loaded file.
    if (HasOriginal)
        caption += QStringLiteral(" - ") + OpenDialog.FileName;
    setWindowTitle(caption);
}

bool TfmMain::LoadSettingsFile(const QString& fileName)
{
    if (!AdjustmentControl || !BatchControl)
        return false;
    try {
        TParameters parameters;
        // psBoth loads the whole file; psSingleImage and psMultiImage select what each panel is
        // given as text.
        parameters.LoadFromFile(ToUtf8(fileName), psBoth);
        // True only when both panels accept. The adjustment panel may already hold its part when
        // the batch panel refuses.
        return Succeeded(AdjustmentControl->Set_Parameters(parameters.ToText(psSingleImage)))
            && Succeeded(BatchControl->Set_Params(parameters.ToText(psMultiImage)));
    } catch (const std::exception&) {
        return false;
    }
}

bool TfmMain::SaveSettingsFile(const QString& fileName)
{
    if (!AdjustmentControl || !BatchControl)
        return false;
    // Each step goes on without the one before it.
    TParameters parameters;
    // text is reused for both panels' answers.
    WideString text;
    try {
        if (Succeeded(BatchControl->Get_Params(&text)))
            parameters.FromText(text, psMultiImage);
    } catch (const std::exception&) {
    }
    try {
        if (Succeeded(AdjustmentControl->Get_Parameters(&text)))
            parameters.FromText(text, psSingleImage);
    } catch (const std::exception&) {
    }
    try {
        // Only a failed write makes the result false.
        parameters.SaveToFile(ToUtf8(fileName), psBoth);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TfmMain::PageControlChange(int index)
{
    // Ends the crop and red-eye modes first, so neither survives a page change.
    EndSelectionModes();
    ShowEnhanceCaption();
    if (index == 2) {
        // The batch page takes the focus. ActiveView is left to EnableDisable, which reads it from
        // the current page.
        if (m_batchWidget)
            m_batchWidget->setFocus();
    } else if (index == 1) {
        ActiveView = 1;
        // Switching to Result enhances only when the panel has changed since the last run.
        if (HasOriginal && PanelModified())
            acEnhanceExecute();
    } else {
        // Any other index means the Original page.
        acViewOriginalExecute();
    }
    EnableDisable();
}

void TfmMain::acViewOriginalExecute()
{
    ActiveView = 0;
    // The flag stops currentChanged from calling PageControlChange, which would lead back here.
    m_programPageChange = true;
    ui->PageControl->setCurrentIndex(0);
    m_programPageChange = false;
    SyncZoom();
    EnableDisable();
}

void TfmMain::acEnhanceExecute()
{
    // A run already going is not started again; EnhanceOriginal and the batch branch set m_busy.
    if (m_busy)
        return;
    ProcessMessages();
    THourglass hourglass;
    setEnabled(false);
    // TEnable turns the window back on at every exit from this function, exceptions included.
    struct TEnable {
        TfmMain* Window;
        ~TEnable() { Window->setEnabled(true); }
    } enableAgain{this};
    // On the batch page, the adjustment panel's single-image settings and the batch panel's own
    // are merged. They go to the batch panel as one set, together with the renaming preferences.
    if (ActiveView == 2) {
        try {
            TParameters parameters;
            WideString text;
            AdjustmentControl->Get_Parameters(&text);
            parameters.FromText(text, psSingleImage);
            BatchControl->Get_Params(&text);
            parameters.FromText(text, psMultiImage);
            BatchControl->Set_Params(parameters.ToText(psBoth));
            BatchControl->Set_UsePrefix(Settings.UseAutoRenamePrefix);
            BatchControl->Set_Prefix(Utf8ToWide(Settings.AutoRenamePrefix));
            BatchControl->Set_Suffix(Utf8ToWide(Settings.AutoRenameSuffix));
            // m_busy keeps hints, closing and a second run out while the batch runs. It is cleared
            // both on success and in the catch.
            m_busy = true;
            BatchControl->EnhancePictures();
            m_busy = false;
        } catch (const std::exception& e) {
            m_busy = false;
            ShowException(this, e);
        }
    } else {
        // Elsewhere, Enhance means showing the Result, which enhances first when needed.
        acViewResultExecute();
    }
}

void TfmMain::acViewResultExecute()
{
    EndSelectionModes();
    // Without changes since the last run, the Result page is just shown with the old Result.
    if (HasOriginal && PanelModified()) {
        const TRunEnd end = EnhanceOriginal();
        // Without an engine the window stays where it is.
        if (end == TRunEnd::EngineMissing)
            return;
        // A Failed run (cancelled, engine error or incomplete) still switches to the Result page
        // and keeps the previous Result and flags.
        if (end == TRunEnd::Done) {
            SetPanelModified(false);
            ui->ivResult->update();
            // ResultUnsaved makes closing ask before the Result is discarded.
            ResultUnsaved = true;
            HasResult = true;
        }
    }
    m_programPageChange = true;
    ui->PageControl->setCurrentIndex(1);
    m_programPageChange = false;
    ActiveView = 1;
    ShowEnhanceCaption();
    SyncZoom();
    EnableDisable();
}

// Steps 3 to 11 of the enhance flow. The engine conversation runs on a worker
// thread while this thread keeps the windows alive; a cancel, an engine error
// or a run that stopped at a step keeps the old Result.
TfmMain::TRunEnd TfmMain::EnhanceOriginal()
{
    // The status form exists only for this run. TCleanUp hides and deletes it, clears m_busy and
    // re-enables the window on every return below.
    auto status = std::make_unique<TfmStatus>(this);
    setEnabled(false);
    m_busy = true;
    struct TCleanUp {
        TfmMain* Window;
        std::unique_ptr<TfmStatus>& Status;
        ~TCleanUp()
        {
            Status->hide();
            StringStorage().ForgetForm(Status.get());
            Status.reset();
            Window->m_busy = false;
            Window->setEnabled(true);
        }
    } cleanUp{this, status};
    // Shown and given a chance to paint before the engine starts.
    status->show();
    ProcessMessages();

    // Counted before anything can fail, so failed attempts count too.
    ++EnhanceRuns;
    TRunPlan plan;
    WideString parameters;
    if (Failed(AdjustmentControl->Get_Parameters(&parameters)))
        return TRunEnd::Failed;
    try {
        // A plan that cannot be made ends the run as Failed without a message.
        plan = PlanRun(parameters, ToUtf8(OpenDialog.FileName), CurrentOrientation);
    } catch (const std::exception&) {
        return TRunEnd::Failed;
    }

    // What the worker reports, read by this thread between events.
    struct TShared {
        // The worker writes Percentage and Status and the poll reads them, both under Lock. Cancel
        // is atomic and needs no lock.
        std::mutex Lock;
        int Percentage = 0;
        WideString Status;
        std::atomic<bool> Cancel{false};
    } shared;
    // The language and the translated "Completed" are read on this thread before the worker
    // starts; the worker only sees these copies.
    const std::string language = Locale().LanguageName();
    const std::string completed = Locale().Translate("Completed");
    // The worker reads the Original through this reference. The window stays disabled while it
    // does.
    const TBitmap& original = ui->ivOriginal->Picture();
    enum class TEnd { Done, EngineMissing, Failed };
    TEnhanceResult cleaned;
    // The worker refers to locals of this function by reference, which is why run.get() below must
    // come before any return past this point.
    std::future<TEnd> run = std::async(std::launch::async, [&]() {
        try {
            cleaned = RunPlanned(
                plan, Variant::ByteArray(original.SaveToBmp()), language,
                [&](int percentage, const WideString& text) {
                    const std::lock_guard guard(shared.Lock);
                    shared.Percentage = percentage;
                    shared.Status = text;
                },
                [&] { return shared.Cancel.load(); });
            return TEnd::Done;
        } catch (const EEngineFailure& e) {
            // A missing engine is kept apart from other failures so that the caller can report the
            // installation.
            return e.Kind() == EEngineFailure::EngineMissing ? TEnd::EngineMissing : TEnd::Failed;
        } catch (const std::exception&) {
            return TEnd::Failed;
        }
    });

    // The events go on while the engine works; the display follows it.
    QEventLoop wait;
    QTimer poll;
    // Every 15 ms the poll copies the latest status to panel 0 and the status form, and passes a
    // cancel from the form to the worker. It ends the loop once the future is ready.
    connect(&poll, &QTimer::timeout, &wait, [&] {
        {
            const std::lock_guard guard(shared.Lock);
            const QString text = ToQString(std::u16string_view(shared.Status));
            StatusPanels[0]->setText(text);
            status->pnStatus->setText(text);
            // The bar gets the percentage limited to 0..100, so 130 shows as 100 and -5 as 0.
            status->pgStatus->setValue(std::clamp(shared.Percentage, 0, 100));
        }
        if (status->Cancelled)
            shared.Cancel = true;
        if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            wait.quit();
    });
    poll.start(15);
    // Returns only after the poll's quit. Events, including the status form's cancel button, are
    // handled meanwhile.
    wait.exec();
    // Does not block: the poll quit the loop only once the future was ready.
    const TEnd end = run.get();

    if (end == TEnd::EngineMissing) {
        MessageBox(this, Tr("Lumetta"), Tr(CorruptedInstallation), QMessageBox::Critical);
        return TRunEnd::EngineMissing;
    }
    // Done only when the engine's last status equals the translated "Completed". Any other last
    // status, a cancel from either side or a failure keeps the old Result.
    if (end != TEnd::Done || cleaned.Cancelled || status->Cancelled || WideToUtf8(cleaned.LastStatus) != completed)
        return TRunEnd::Failed;
    ui->ivResult->SetPicture(std::move(cleaned.Picture));
    // The engine turned the picture upright.
    if (plan.Orientation.SaveOrientation != 0)
        SaveOrientation = plan.Orientation.SaveOrientation;
    return TRunEnd::Done;
}

void TfmMain::EnableDisable()
{
    if (!m_created)
        return;
    // Read from the page on every call, so ActiveView follows the page even when a handler set it
    // differently.
    ActiveView = ui->PageControl->currentIndex();
    const bool original = HasOriginal && ActiveView == 0;
    const bool result = HasResult && ActiveView == 1;
    const bool zoom = original || result;
    for (QAction* action : {acViewZoomToFit, acViewZoom100, acViewZoomIn, acViewZoomOut})
        action->setEnabled(zoom);
    // Photo information needs a shown picture and EXIF data in the loaded file.
    acViewPhotoInformation->setEnabled(zoom && OriginalParams.Exif.HasEXIFData);
    // Editing and Show Result are offered only on the Original page with a picture loaded.
    for (QAction* action : {acEditRotateClockwise, acEditRotateCounterClockwise, acEditCrop, acEditRedEye, acViewResult})
        action->setEnabled(original);
    acViewOriginal->setEnabled(HasOriginal && ActiveView == 1);
    bool enhance = false;
    if (ActiveView == 2) {
        bool selected = false;
        // On the batch page, Enhance needs selected files; a failed query counts as none.
        enhance = BatchControl && Succeeded(BatchControl->Get_FilesSelected(&selected)) && selected;
    } else {
        enhance = HasOriginal && PanelModified();
    }
    acEnhance->setEnabled(enhance);
    ui->bEnhance->setEnabled(enhance);
    for (QAction* action : {acEditCopy, acFilePrint, acFileSave})
        action->setEnabled(result);
    // These are enabled on every call, whatever disabled them before.
    for (QAction* action : {acFilePrintSetup, acFileLoadSettings, acFileSaveSettings, acHelpContents,
                            acHelpCheckForNewVersions, acHelpWebsite, acHelpAbout})
        action->setEnabled(true);
    // The check marks follow CropMode and RedEyeMode, so a mode ended elsewhere also clears its
    // button.
    acEditCrop->setChecked(CropMode);
    acEditRedEye->setChecked(RedEyeMode);
    ShowPictureStatus();
}

void TfmMain::ShowPictureStatus()
{
    const auto zoomText = [](bool has, const TPictureView* view) {
        // Zoom() is rounded to a whole percent, so 66.7 shows as "67%". Without a picture a single
        // space is shown.
        return has ? QString::number(std::lround(view->Zoom())) + u'%' : QStringLiteral(" ");
    };
    // On the batch page, panel 3 keeps its last text.
    if (ActiveView == 0)
        StatusPanels[3]->setText(zoomText(HasOriginal, ui->ivOriginal));
    else if (ActiveView == 1)
        StatusPanels[3]->setText(zoomText(HasResult, ui->ivResult));
    const auto sizeText = [](bool has, const char* name, const TPictureView* view) {
        if (!has)
            return QString();
        return Tr(name) + QStringLiteral(": ") + QString::number(view->Picture().Width()) + u'x'
             + QString::number(view->Picture().Height()) + u' ' + Tr("pixels");
    };
    StatusPanels[1]->setText(sizeText(HasOriginal, "Original", ui->ivOriginal));
    StatusPanels[2]->setText(sizeText(HasResult, "Result", ui->ivResult));
    // Crop is shown over red eye when both modes are on.
    StatusPanels[4]->setText(CropMode     ? u'[' + Tr("Crop") + u']'
                             : RedEyeMode ? u'[' + Tr("Red Eye") + u']'
                                          : QString());
}

bool TfmMain::LoadPicture(const QString& fileName)
{
    THourglass hourglass;
    try {
        TBitmap picture;
        TIOParams params;
        ::LoadPicture(ToUtf8(fileName), picture, params);
        ui->ivOriginal->SetPicture(std::move(picture));
        // Fits before the window may have its final size; showEvent fits again for a picture given
        // at start.
        ui->ivOriginal->Fit();
        OriginalParams = std::move(params);
        acViewOriginalExecute();
        // The EXIF orientation becomes both the current and the saved one. 1 is upright, so
        // tracking starts only for other values.
        CurrentOrientation = SaveOrientation = OriginalParams.Exif.Orientation;
        TrackOrientation = CurrentOrientation != 1;
        HasOriginal = true;
        HasResult = false;
        // Marked modified so that the first switch to Result enhances the new picture.
        SetPanelModified(true);
        ResultUnsaved = false;
        ui->ivResult->Clear();
        UpdateCaption();
        EnableDisable();
        return true;
    } catch (const std::exception&) {
        // When the loader throws, the view keeps the previous pixels, but HasOriginal turns their
        // commands off.
        HasOriginal = false;
        EnableDisable();
        MessageBox(this, Tr("Lumetta"), Tr("Error occured while loading the image"), QMessageBox::Critical);
        return false;
    }
}

namespace {

// The main window as the Preferences command sees it.
class TMainPreferencesHost : public TPreferencesHost {
public:
    explicit TMainPreferencesHost(TfmMain& main) : m_main(main) {}

    QWidget* MainForm() override { return &m_main; }
    // Re-runs the handling of the current page as if the user had chosen it.
    void PageControlChange() override { m_main.PageControlChange(m_main.ui->PageControl->currentIndex()); }
    void SetPanelsLanguage(const std::string& name) override
    {
        const WideString language = Utf8ToWide(name);
        if (m_main.AdjustmentControl)
            m_main.AdjustmentControl->Set_Language(language);
        if (m_main.BatchControl)
            m_main.BatchControl->Set_Language(language);
    }
    void UpdateCaption() override { m_main.UpdateCaption(); }

private:
    TfmMain& m_main;
};

} // namespace

void TfmMain::Preferences1Click()
{
    // The host refers to this window and lives only for this call.
    TMainPreferencesHost host(*this);
    ::Preferences1Click(*fmPreferences, Settings, host);
}

void TfmMain::acViewPhotoInformationExecute()
{
    // The form is filled from the Original's parameters on each use, before it is shown.
    fmPhotoInformation->ShowPhotoInformation(OriginalParams);
    fmPhotoInformation->Execute();
}

void TfmMain::acHelpAboutExecute()
{
    fmAbout->Execute();
}

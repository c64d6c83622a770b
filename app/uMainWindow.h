#pragma once
// TfmMain, the program's one window: the adjustment panel on the left, the
// Original, the Result and the batch panel on the pages at the right, the
// commands, and the single-picture enhance flow. The picture commands, the
// dialogs and the news check are other units that work on the state kept here.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "Batchery_TLB.h"
#include "ComBase.h"
#include "ImageIO.h"
#include "Tunewell_TLB.h"
#include "uFileDialogs.h"
#include "uFileDialogs.h"
#include "uPicturePrint.h"
#include "uSettings.h"
#include "uWindowPlacement.h"

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QTimer;
class TPictureView;
class TfmAbout;
class TfmPhotoInformation;
class TfmPreferences;

namespace Ui {
class TfmMain;
}


class TfmMain : public QMainWindow {
    Q_OBJECT

public:
    // Runs FormCreate with the program's arguments (without the program's own
    // name). When a panel cannot be created the message has been shown and
    // Created() is false: the program ends with exit code 1.
    explicit TfmMain(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TfmMain() override;

    bool Created() const { return m_created; }

    // The state that every picture command shares.
    bool HasOriginal = false;   // a picture was loaded and is shown in ivOriginal
    bool HasResult = false;     // an enhance run completed and ivResult holds its picture
    bool ResultUnsaved = false; // the Result was made and not saved since
    bool CropMode = false;
    bool RedEyeMode = false;
    int ActiveView = 0; // 0 Original page, 1 Result page, 2 batch page
    bool NewsShown = false; // the start-up news check has run

    int CurrentOrientation = 0; // the EXIF orientation that describes the Original's pixels
    int SaveOrientation = 0;    // the EXIF orientation written into the saved Result
    bool TrackOrientation = false;

    TSettings Settings;
    // The camera data read with the Original; a saved Result carries it.
    TIOParams OriginalParams;

    TFileDialogState OpenDialog;
    TFileDialogState SaveDialog;
    TFileDialogState odSettings;
    TFileDialogState sdSettings;

    TComPtr<IAdjustmentPanel> AdjustmentControl;
    TComPtr<IBatcheryX> BatchControl;

    // Loads a picture into ivOriginal; false (after the message) when it
    // cannot be read.
    bool LoadPicture(const QString& fileName);
    bool ConfirmDiscardResult();
    void UpdateCaption();
    void EnableDisable();
    void PageControlChange(int index); // the user chose a page
    void acViewOriginalExecute();
    void acViewResultExecute();
    void acEnhanceExecute();
    // Ends the crop or red-eye mode that is on, with its question.
    void EndSelectionModes();
    // Puts the two views' zooms together when the zoom is synchronised.
    void SyncZoom();
    // The panels' settings from a file, or into one; false when that failed.
    bool LoadSettingsFile(const QString& fileName);
    bool SaveSettingsFile(const QString& fileName);

    // The current language applied to this window and both panels; false
    // (after one message, in English everywhere) when its file cannot be read.
    bool SetLanguage(const std::string& name);

    // The dialogs, created once after the window (they translate themselves
    // when they come up) and shown by the commands below.
    TfmPreferences* fmPreferences = nullptr;
    TfmPhotoInformation* fmPhotoInformation = nullptr;
    TfmAbout* fmAbout = nullptr;
    void Preferences1Click();
    void acViewPhotoInformationExecute();
    void acHelpAboutExecute();

    // How many enhance runs were started (a run's window was shown).
    int EnhanceRuns = 0;

    // True while an enhance run or a batch is in progress.
    bool Busy() const { return m_busy; }

    // The adjustment panel's Modified flag (false when it cannot be read).
    bool PanelModified() const;
    void SetPanelModified(bool modified);

    Ui::TfmMain* ui;
    QCheckBox* cbSmartZoom = nullptr;
    QLabel* StatusPanels[5] = {};
    QMenu* PopupMenu1 = nullptr;
    QMenu* mnFile = nullptr;
    QMenu* mnEdit = nullptr;
    QMenu* mnView = nullptr;
    QMenu* mnHelp = nullptr;
    QAction* Preferences1 = nullptr;
    QAction* CheckforNewVersions = nullptr; // the menu item of acHelpCheckForNewVersions

    QAction* acFileOpen = nullptr;
    QAction* acFileSave = nullptr;
    QAction* acFileLoadSettings = nullptr;
    QAction* acFileSaveSettings = nullptr;
    QAction* acFilePrint = nullptr;
    QAction* acFilePrintSetup = nullptr;
    QAction* acFileExit = nullptr;
    QAction* acEditCopy = nullptr;
    QAction* acEditRotateClockwise = nullptr;
    QAction* acEditRotateCounterClockwise = nullptr;
    QAction* acEditCrop = nullptr;
    QAction* acEditRedEye = nullptr;
    QAction* acViewOriginal = nullptr;
    QAction* acViewResult = nullptr;
    QAction* acViewZoomIn = nullptr;
    QAction* acViewZoomOut = nullptr;
    QAction* acViewZoom100 = nullptr;
    QAction* acViewZoomToFit = nullptr;
    QAction* acViewPhotoInformation = nullptr;
    QAction* acHelpContents = nullptr;
    QAction* acHelpWebsite = nullptr;
    QAction* acHelpCheckForNewVersions = nullptr;
    QAction* acHelpAbout = nullptr;
    QAction* acEnhance = nullptr;

    TPictureView* ivOriginal() const;
    TPictureView* ivResult() const;

    // The picture commands (uPictureCommands.cpp).
    void acFileOpenExecute();
    void acFileSaveExecute();
    void acFileLoadSettingsExecute();
    void acFileSaveSettingsExecute();
    void acFilePrintExecute();
    void acFilePrintSetupExecute();
    void acEditCopyExecute();
    void acEditRotateClockwiseExecute();
    void acEditRotateCounterClockwiseExecute();
    void acEditCropExecute();
    void acEditRedEyeExecute();
    void acViewZoomInExecute();
    void acViewZoomOutExecute();
    void acViewZoom100Execute();
    void acViewZoomToFitExecute();
    // Orientation after a quarter turn (Direction <= 0 clockwise) while
    // TrackOrientation; SaveOrientation follows it.
    void RotateOrientation(int& Orientation, int Direction);
    // A viewport position of ivOriginal within 15 picture pixels of a grip of
    // the selection, or on a grip as drawn.
    bool IsNearSelectionGrip(QPoint screen) const;
    void ivOriginalMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void ivOriginalDblClick();
    void ivOriginalSelectionChanging();
    // ivOriginal on the Original page, ivResult on the Result page.
    TPictureView* CurrentView() const;
    // The printer kept for the session.
    TPicturePrinter& Printer();

    // The message a panel or the engine gives when it cannot be created.
    static const char* CorruptedInstallation;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    // Connects the picture commands and ivOriginal's selection events (uPictureCommands.cpp).
    void ConnectPictureCommands();
    void Rotate(bool clockwise);
    void EnterSelectionMode(bool crop);
    void LeaveSelectionModes();
    template <class TChange>
    void ChangeSelection(const char* question, TChange change);
    bool CreatePanels();
    void FormCreate(const QStringList& arguments);
    void FormClose();
    void DisplayHint(const QString& hint);
    void Splitter1Moved();
    void ivOriginalKeyPress(QChar key);
    void PlaceSmartZoom();
    // Status panel 3 for the view of page, and panels 1 and 2.
    void ShowPictureStatus();
    enum class TRunEnd { Done, Failed, EngineMissing };
    TRunEnd EnhanceOriginal();
    // bEnhance names what it enhances: the pictures of the batch page, else the picture.
    void ShowEnhanceCaption();
    void SetLeftPanelWidth(int stored);

    std::unique_ptr<TPicturePrinter> m_printer;
    bool m_created = false;
    bool m_busy = false;
    bool m_closed = false;
    bool m_programPageChange = false;
    bool m_placementApplied = false;
    QTimer* m_updateTimer = nullptr;
    QPointer<QWidget> m_adjustmentWidget;
    QPointer<QWidget> m_batchWidget;
};

// The folder part of a file name with a trailing "/", or "" for "".
QString FolderOf(const QString& fileName);

// The main window's picture commands: open (also by dropping a file), save,
// copy, print, rotate, crop, red eye, zoom and settings files. They work on
// the state TfmMain keeps (uMainWindow.cpp).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUrl>

#include "Application.h"
#include "Dialogs.h"
#include "EnhanceFile.h"
#include "QtConvert.h"
#include "TPictureView.h"
#include "bmpRot.h"
#include "uFileDialogs.h"
#include "uLocalization.h"
#include "uMainWindow.h"
#include "uParameters.h"
#include "uPictureEdits.h"
#include "uPicturePrint.h"
#include "uSaveOptions.h"
#include "MultiProcessor.h"
#include "uViewRules.h"
#include "ui_uMainWindow.h"

namespace {

// Looks the English text up in the current locale and converts it to a QString; used for every
// caption and message in this file.
QString Tr(const char* english)
{
    return ToQString(Locale().Translate(english));
}

// The first dropped item when it is a local file (or folder: loading says
// what is wrong with it); empty otherwise.
QString DroppedFile(const QMimeData* data)
{
    // Only the first URL is looked at: of several dropped files only the first loads, and a remote
    // URL gives an empty string, which refuses the drop.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

TPictureView* TfmMain::CurrentView() const
{
    // Any ActiveView other than 1 means the Original.
    return ActiveView == 1 ? ivResult() : ivOriginal();
}

// Open

void TfmMain::acFileOpenExecute()
{
    // The question comes first, so declining keeps both the result and any selection mode as they
    // were.
    if (!ConfirmDiscardResult())
        return;
    // Ending a selection mode may itself ask whether to crop or fix the red eye when a selection
    // exists.
    EndSelectionModes();
    if (ExecuteFileDialog(this, TFileDialogKind::Open, OpenPictureFilter, OpenDialog))
        LoadPicture(OpenDialog.FileName);
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted stays refused, so dropEvent sees only drags whose first item is
    // a local file.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfmMain::dropEvent(QDropEvent* event)
{
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    // The drop is accepted before asking, so declining to discard the result still ends the drag
    // as taken.
    event->acceptProposedAction();
    // The selection modes stay on: the new picture is cropped as the old one would have been.
    if (ConfirmDiscardResult()) {
        // The open dialog's name is updated too, so saving proposes its name and folder from the
        // dropped file.
        OpenDialog.FileName = file;
        LoadPicture(file);
    }
}

// Save

void TfmMain::acFileSaveExecute()
{
    EndSelectionModes();
    // Without a stored save folder, the folder of the opened file is used, and it stays in the
    // settings even when the save is cancelled.
    if (Settings.SavePicturePath.empty())
        Settings.SavePicturePath = ToUtf8(FolderOf(OpenDialog.FileName));
    SaveDialog.FileName =
        ProposedSaveName(ToQString(Settings.SavePicturePath), OpenDialog.FileName, Settings.SavePictureFilter);
    // The options start from the stored settings; the user's changes reach the settings only after
    // the picture is saved.
    TSaveOptions options;
    options.JpegQuality = Settings.JpegQuality;
    options.TiffCompression = Settings.CompressionForTiff;
    if (!ExecuteFileDialog(this, TFileDialogKind::Save, SavePictureFilter, SaveDialog))
        return;
    const QString file = SaveDialog.FileName;
    if (!ExecuteSaveOptions(this, ToUtf8(file), options))
        return;
    // What lumetta-cli does with a result: the camera data read with the
    // Original, with the options, the software text and the orientation.
    try {
        // A copy, so stamping leaves the Original's stored camera data unchanged.
        TIOParams params = OriginalParams;
        StampResult(params, options.JpegQuality, TiffCompressionOf(options.TiffCompression), SaveOrientation);
        SavePicture(ToUtf8(file), ivResult()->Picture(), params);
    } catch (const std::exception&) {
        const std::string message =
            FormatMessage(Locale().Translate("Error occured while saving the file %s"), {ToUtf8(file)});
        MessageBox(this, Tr("Lumetta"), ToQString(message), QMessageBox::Critical);
        return;
    }
    ResultUnsaved = false;
    Settings.JpegQuality = options.JpegQuality;
    Settings.CompressionForTiff = options.TiffCompression;
    Settings.SavePicturePath = ToUtf8(FolderOf(file));
    Settings.SavePictureFilter = SaveDialog.FilterIndex;
    EnableDisable();
}

// Copy and print

void TfmMain::acEditCopyExecute()
{
    // Copying works only on the result page.
    if (ActiveView != 1)
        return;
    EndSelectionModes();
    QApplication::clipboard()->setImage(ToQImage(ivResult()->Picture()));
}

TPicturePrinter& TfmMain::Printer()
{
    // Created on first use and then kept, so a page setup chosen once applies to later prints.
    if (!m_printer)
        m_printer = std::make_unique<TPicturePrinter>();
    return *m_printer;
}

void TfmMain::acFilePrintExecute()
{
    EndSelectionModes();
    // The resolution comes from the Original's parameters, even when the result view is printed.
    const QSize dpi = PrintResolution(OriginalParams.DpiX, OriginalParams.DpiY);
    if (!Printer().Preview(this, CurrentView()->Picture(), dpi))
        MessageBox(this, Tr("Lumetta"), Tr("Printer Error"), QMessageBox::Critical);
}

void TfmMain::acFilePrintSetupExecute()
{
    if (!Printer().PageSetup(this))
        MessageBox(this, Tr("Lumetta"), Tr("Printer Error"), QMessageBox::Critical);
}

// Rotate

void TfmMain::RotateOrientation(int& Orientation, int Direction)
{
    ::RotateOrientation(Orientation, Direction, TrackOrientation, SaveOrientation);
}

void TfmMain::Rotate(bool clockwise)
{
    EndSelectionModes();
    {
        // The hourglass ends with this block, before the panel and the commands are refreshed.
        THourglass hourglass;
        // Clockwise uses Rotate270 with direction -1, and counter-clockwise Rotate90 with +1. Only
        // the Original's picture turns, and CurrentOrientation follows it.
        if (clockwise)
            Rotate270(ivOriginal()->Picture());
        else
            Rotate90(ivOriginal()->Picture());
        ivOriginal()->PictureChanged();
        RotateOrientation(CurrentOrientation, clockwise ? -1 : 1);
    }
    SetPanelModified(true);
    EnableDisable();
}

void TfmMain::acEditRotateClockwiseExecute()
{
    Rotate(true);
}

void TfmMain::acEditRotateCounterClockwiseExecute()
{
    Rotate(false);
}

// Crop and red eye

void TfmMain::EndSelectionModes()
{
    // Calling the action of an active mode finishes that mode: the user is asked about any
    // selection, and then the mode ends.
    if (CropMode)
        acEditCropExecute();
    if (RedEyeMode)
        acEditRedEyeExecute();
}

void TfmMain::EnterSelectionMode(bool crop)
{
    (crop ? CropMode : RedEyeMode) = true;
    ivOriginal()->SetMouseInteract(miSelect);
    StatusPanels[4]->setText(QLatin1Char('[') + Tr(crop ? "Crop" : "Red Eye") + QLatin1Char(']'));
    ivOriginal()->SetViewCursor(Qt::CrossCursor);
    EnableDisable();
}

void TfmMain::LeaveSelectionModes()
{
    ivOriginal()->SetMouseInteract(miScroll);
    ivOriginal()->SetViewCursor(Qt::PointingHandCursor);
    CropMode = false;
    RedEyeMode = false;
    StatusPanels[4]->clear();
    // Undoes the red and yellow that ivOriginalSelectionChanging may have set.
    ivOriginal()->SetSelectionColors(Qt::black, Qt::white);
    ivOriginal()->viewport()->update();
    EnableDisable();
}

// Asks question about the selection and, on Yes, changes the Original with
// change; the selection goes either way.
template <class TChange>
void TfmMain::ChangeSelection(const char* question, TChange change)
{
    TPictureView* view = ivOriginal();
    // Without a selection nothing is asked and the selection is not touched; the caller still
    // leaves the mode.
    if (!view->HasSelection())
        return;
    if (MessageBox(this, Tr("Confirm"), Tr(question), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes) {
        change(view->Picture(), view->SelX1(), view->SelY1(), view->SelX2(), view->SelY2());
        view->PictureChanged();
        SetPanelModified(true);
    }
    // The selection goes whether the user answered Yes or No.
    view->Deselect();
}

void TfmMain::acEditCropExecute()
{
    // The first trigger enters crop mode, and the next one asks whether to crop the selection and
    // then leaves the mode. Red eye mode is ended first, so only one mode is on at a time.
    if (RedEyeMode)
        acEditRedEyeExecute();
    if (!CropMode) {
        EnterSelectionMode(true);
        return;
    }
    ChangeSelection("Crop the picture?", CropPicture);
    LeaveSelectionModes();
}

void TfmMain::acEditRedEyeExecute()
{
    // The same toggle as crop, with crop mode ended first.
    if (CropMode)
        acEditCropExecute();
    if (!RedEyeMode) {
        EnterSelectionMode(false);
        return;
    }
    ChangeSelection("Fix the red eye?", RemoveRedEye);
    LeaveSelectionModes();
}

void TfmMain::ivOriginalSelectionChanging()
{
    if (!CropMode)
        return;
    TPictureView* view = ivOriginal();
    // With no value the colours stay as they are; true shows the selection in red on yellow, and
    // false resets it to black on white.
    if (const std::optional<bool> marked = IsPrintRatio(view->SelX1(), view->SelY1(), view->SelX2(), view->SelY2()))
        view->SetSelectionColors(*marked ? Qt::red : Qt::black, *marked ? Qt::yellow : Qt::white);
}

bool TfmMain::IsNearSelectionGrip(QPoint screen) const
{
    return ivOriginal()->IsNearSelectionGrip(screen);
}

void TfmMain::ivOriginalMouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    const TPictureView* view = ivOriginal();
    const QPoint p = view->ScreenToPicture(pos);
    // The test is half-open: for a selection from x 10 to 20, x = 19 is inside and x = 20 is
    // outside.
    const bool inside = view->HasSelection() && p.x() >= view->SelX1() && p.x() < view->SelX2()
                        && p.y() >= view->SelY1() && p.y() < view->SelY2();
    // A shift press, a press inside the selection and a press near a grip are left for the view to
    // handle; the selection and the mode stay.
    if ((modifiers & Qt::ShiftModifier) || inside || IsNearSelectionGrip(pos))
        return;
    // Any other press drops the selection and ends the modes without changing the picture; with no
    // selection the mode stays on.
    if (view->HasSelection() && (CropMode || RedEyeMode)) {
        ivOriginal()->Deselect();
        LeaveSelectionModes();
    }
}

void TfmMain::ivOriginalDblClick()
{
    // A double-click applies the change through the action, which asks first. After a crop both
    // modes are off, so the red eye test then fails.
    if (ivOriginal()->HasSelection() && CropMode)
        acEditCropExecute();
    if (ivOriginal()->HasSelection() && RedEyeMode)
        acEditRedEyeExecute();
}

// Zoom

void TfmMain::acViewZoomInExecute()
{
    // Each step is computed from the view's current zoom; EnableDisable then refreshes the
    // commands' states.
    CurrentView()->SetZoom(ZoomedIn(CurrentView()->Zoom()));
    EnableDisable();
}

void TfmMain::acViewZoomOutExecute()
{
    CurrentView()->SetZoom(ZoomedOut(CurrentView()->Zoom()));
    EnableDisable();
}

void TfmMain::acViewZoom100Execute()
{
    CurrentView()->SetZoom(100);
    EnableDisable();
}

void TfmMain::acViewZoomToFitExecute()
{
    CurrentView()->Fit();
    EnableDisable();
}

void TfmMain::SyncZoom()
{
    // Nothing happens when smart zoom is checked or unavailable, or when either picture is
    // missing.
    if (cbSmartZoom->isChecked() || !cbSmartZoom->isEnabled() || !HasOriginal || !HasResult)
        return;
    // A page that was hidden keeps its old size until it is laid out; the
    // width ratio must be the one the user sees.
    if (auto* pages = ui->PageControl->findChild<QStackedWidget*>())
        if (QLayout* layout = pages->layout())
            layout->setGeometry(pages->contentsRect());
    // A failed read of the parameters, or parameters that FrameExtentOf throws on, leave both
    // views as they are.
    WideString parameters;
    if (!AdjustmentControl || Failed(AdjustmentControl->Get_Parameters(&parameters)))
        return;
    TFrameExtent frame;
    try {
        frame = FrameExtentOf(parameters);
    } catch (const std::exception&) {
        return;
    }
    TPictureView* original = ivOriginal();
    TPictureView* result = ivResult();
    const TZoomSync sync{ActiveView == 1,
                         original->Picture().Width(),
                         result->Picture().Width(),
                         frame.Width,
                         frame.Height,
                         original->width(),
                         result->width(),
                         {original->Zoom(), original->ViewX(), original->ViewY()},
                         {result->Zoom(), result->ViewX(), result->ViewY()}};
    const std::optional<TViewPlace> place = SyncedPlace(sync);
    if (!place)
        return;
    // Only the view on screen moves, to match the other one; when SyncedPlace gives no place,
    // neither view moves.
    TPictureView* shown = ActiveView == 1 ? result : original;
    shown->SetZoom(place->Zoom);
    shown->SetViewXY(place->X, place->Y);
}

// Settings files

void TfmMain::acFileLoadSettingsExecute()
{
    if (ExecuteFileDialog(this, TFileDialogKind::Open, SettingsFilter, odSettings, QStringLiteral("ini")))
        LoadSettingsFile(odSettings.FileName);
}

void TfmMain::acFileSaveSettingsExecute()
{
    if (ExecuteFileDialog(this, TFileDialogKind::Save, SettingsFilter, sdSettings, QStringLiteral("ini")))
        SaveSettingsFile(sdSettings.FileName);
}

void TfmMain::ConnectPictureCommands()
{
    // Each row connects an action's triggered signal to its handler, so adding a command takes one
    // more row.
    const std::pair<QAction*, void (TfmMain::*)()> commands[] = {
        {acFileOpen, &TfmMain::acFileOpenExecute},
        {acFileSave, &TfmMain::acFileSaveExecute},
        {acFileLoadSettings, &TfmMain::acFileLoadSettingsExecute},
        {acFileSaveSettings, &TfmMain::acFileSaveSettingsExecute},
        {acFilePrint, &TfmMain::acFilePrintExecute},
        {acFilePrintSetup, &TfmMain::acFilePrintSetupExecute},
        {acEditCopy, &TfmMain::acEditCopyExecute},
        {acEditRotateClockwise, &TfmMain::acEditRotateClockwiseExecute},
        {acEditRotateCounterClockwise, &TfmMain::acEditRotateCounterClockwiseExecute},
        {acEditCrop, &TfmMain::acEditCropExecute},
        {acEditRedEye, &TfmMain::acEditRedEyeExecute},
        {acViewZoomIn, &TfmMain::acViewZoomInExecute},
        {acViewZoomOut, &TfmMain::acViewZoomOutExecute},
        {acViewZoom100, &TfmMain::acViewZoom100Execute},
        {acViewZoomToFit, &TfmMain::acViewZoomToFitExecute},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, handler);
    // The Original's mouse and selection signals drive the crop and red eye modes above.
    connect(ui->ivOriginal, &TPictureView::MouseDown, this, &TfmMain::ivOriginalMouseDown);
    connect(ui->ivOriginal, &TPictureView::DblClick, this, &TfmMain::ivOriginalDblClick);
    connect(ui->ivOriginal, &TPictureView::SelectionChanging, this, &TfmMain::ivOriginalSelectionChanging);
}

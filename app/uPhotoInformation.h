#pragma once
// TfmPhotoInformation: the camera data of the Original as text the user can
// read and copy. Created once when the program starts and shown modally by
// the main window's "Photo Information..." command.

#include <QDialog>

#include "ImageIO.h"

class QPlainTextEdit;
class QPushButton;

class TfmPhotoInformation : public QDialog {
    Q_OBJECT

public:
    explicit TfmPhotoInformation(QWidget* parent = nullptr);
    ~TfmPhotoInformation() override;

    // Fills the window with the long camera-data summary of params (empty
    // without EXIF data); the caller then shows it.
    void ShowPhotoInformation(const TIOParams& params);
    // Shows the window modally. A test's dialog hook (Kind "photo
    // information") is asked instead, with the window filled and translated.
    void Execute();

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button2 = nullptr; // Copy to Clipboard
    QPushButton* Button1 = nullptr; // Close

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button2Click();
};

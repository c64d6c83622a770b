#pragma once
// TfmAbout: the product's name, the program's version, its picture and a
// short description. Created once when the program starts and shown
// modally by the main window's "About..." command; a click anywhere or any
// key closes it.

#include <QDialog>
#include <QPixmap>

class QFrame;
class QLabel;

// The product's picture: a landscape whose right half is the left half
// enhanced, drawn for this program. size in device-independent pixels,
// drawn at the given device pixel ratio.
QPixmap AboutArtwork(QSize size, qreal devicePixelRatio = 1);

class TfmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfmAbout(QWidget* parent = nullptr);
    ~TfmAbout() override;

    // Shows the window modally. A test's dialog hook (Kind "about") is asked
    // instead, with the window filled as it comes up.
    void Execute();

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lbLumetta = nullptr;
    QLabel* lVersion = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* lDescription = nullptr;

protected:
    // FormActivate, each time the window comes up.
    void showEvent(QShowEvent* event) override;
    // FormClick and FormKeyPress.
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormActivate();
};

#pragma once
// The progress window of a long operation: a status line, a progress bar and
// a Cancel button. It does no work itself. The caller creates it, shows it
// (not modal), writes pnStatus and pgStatus as the work goes on, calls
// ProcessMessages and stops when Cancelled is true. Destroying it forgets its
// strings, so holding it in a unique_ptr frees it properly on every path.

#include <QWidget>

#include "uStringStorage.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfmStatus : public QWidget {
    Q_OBJECT

public:
    // A window of its own (a child window would be disabled with its caller);
    // with a caller, it stays above the caller's window and opens centred on it.
    explicit TfmStatus(QWidget* caller = nullptr, TStringStorage& storage = StringStorage());
    ~TfmStatus() override;

    QLabel* Label1 = nullptr;
    QLabel* pnStatus = nullptr; // the status line
    QLabel* Label2 = nullptr;
    QProgressBar* pgStatus = nullptr; // 0 to 100
    QPushButton* Button1 = nullptr;   // Cancel; Esc presses it

    // The user asked to stop (Cancel, Esc or closing the window). Only the
    // caller reads it; showing the window clears it.
    bool Cancelled = false;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void Button1Click();
    void FormCloseQuery();

    TStringStorage& m_storage;
    QWidget* m_caller = nullptr;
};

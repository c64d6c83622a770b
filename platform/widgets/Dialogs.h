#pragma once
// Message boxes, the standard error box, and the hook through which tests
// answer every box and dialog instead of a user, so that none blocks a test.
// A dialog elsewhere (file, folder, print set-up) asks the hook first with its
// own Kind and takes Button and Text from the answer.

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

struct TDialogRequest {
    QString Kind;   // "message" for the boxes here; dialogs name themselves ("open", "save", ...)
    QString Title;
    QString Text;   // the message; a dialog's proposed file name or folder
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // The dialog itself, built and filled but not shown, for a hook that sets
    // its controls as a user would; null for a message box.
    QWidget* Dialog = nullptr;
};

struct TDialogAnswer {
    QMessageBox::StandardButton Button = QMessageBox::Ok; // Cancel for a dialog dismissed
    QString Text;                                        // a dialog's chosen file name or folder
};

using TDialogHook = std::function<TDialogAnswer(const TDialogRequest&)>;

// Installs hook for as long as it lives, replacing and then restoring the one
// before. Every request goes to the hook instead of a window, also the boxes of
// a control library that the program created (each module links its own copy
// of this unit; the hook is kept with the one application object they share).
class TDialogHookScope {
public:
    explicit TDialogHookScope(TDialogHook hook);
    TDialogHookScope(const TDialogHookScope&) = delete;
    TDialogHookScope& operator=(const TDialogHookScope&) = delete;
    ~TDialogHookScope();

private:
    TDialogHook m_hook;
    const TDialogHook* m_previous = nullptr;
};

// True, with the answer, when a hook is installed; a dialog shows itself otherwise.
bool AnswerFromHook(const TDialogRequest& request, TDialogAnswer& answer);

// A modal box over parent's window with the given buttons; returns the one
// pressed (Escape or closing gives the box's escape button). The texts are
// shown as given: the caller translates them.
QMessageBox::StandardButton MessageBox(QWidget* parent,
                                       const QString& title,
                                       const QString& text,
                                       QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The box shown for a failure nobody handled: the application's name as the
// title, the message, an error icon and OK.
void ShowErrorBox(QWidget* parent, const QString& message);
void ShowException(QWidget* parent, const std::exception& error);

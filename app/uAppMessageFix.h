#pragma once
// The keyboard fix of the whole program: TAB and Shift+TAB move the focus
// through every tab stop of the focused widget's window, the hosted panels'
// controls included, in the window's focus chain (so each form's own tab
// order holds); the arrow keys go to the focused widget before any shortcut
// of the window sees them. One object lives for the program's whole run:
// created in main before the main window, it installs itself as the
// application's event filter and removes itself when destroyed.

#include <QList>
#include <QObject>

class QKeyEvent;
class QWidget;

class TNAppMessageFix : public QObject {
public:
    // Needs the application object.
    TNAppMessageFix();
    ~TNAppMessageFix() override;
    TNAppMessageFix(const TNAppMessageFix&) = delete;
    TNAppMessageFix& operator=(const TNAppMessageFix&) = delete;

    // The window a widget belongs to.
    static QWidget* TopLevelWindow(QWidget* window);
    // Appends the tab stops of root's window in its focus chain order: enabled,
    // visible widgets of that window that take focus by TAB, a compound widget
    // once (its parts that hand their focus to it are left out).
    static void CollectTabStops(QWidget* root, QList<QWidget*>& list);
    // The tab stop after window (direction >= 0) or before it (negative),
    // wrapping at either end; window itself when there is none.
    static QWidget* NextTabStop(QWidget* window, int direction);

protected:
    // AppMessage: looks at the key presses meant for the focus widget.
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool HandleTab(QWidget* focus, const QKeyEvent& key);
    bool HandleArrow(QEvent& event);

    // Set while the filter moves the focus, so that what that sends is not
    // taken for the user's keys.
    bool m_busy = false;
};

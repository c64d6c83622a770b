#include "uAppMessageFix.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool IsTab(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Left, up, right and down; with Alt they are the menu's keys.
bool IsArrow(const QKeyEvent& key)
{
    return key.key() >= Qt::Key_Left && key.key() <= Qt::Key_Down && !(key.modifiers() & Qt::AltModifier);
}

// A widget that uses TAB itself: a text edit that types it (Qt's own rule:
// editable and not set to move the focus on TAB), an item view that moves
// between its cells with it.
bool WantsTab(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        return view->tabKeyNavigation();
    return false;
}

bool IsTabStop(const QWidget* widget, const QWidget* top)
{
    return widget->window() == top && widget->isEnabled() && widget->isVisible() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

} // namespace

TNAppMessageFix::TNAppMessageFix()
{
    qApp->installEventFilter(this);
}

TNAppMessageFix::~TNAppMessageFix()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QWidget* TNAppMessageFix::TopLevelWindow(QWidget* window)
{
    return window ? window->window() : nullptr;
}

void TNAppMessageFix::CollectTabStops(QWidget* root, QList<QWidget*>& list)
{
    QWidget* const top = TopLevelWindow(root);
    if (!top)
        return;
    // The chain is a ring through every widget of the window; the count only
    // guards against a ring broken by a widget being destroyed meanwhile.
    int remaining = 1000000;
    for (QWidget* widget = top->nextInFocusChain(); widget && widget != top && remaining > 0;
         widget = widget->nextInFocusChain(), --remaining) {
        if (IsTabStop(widget, top))
            list.append(widget);
    }
}

QWidget* TNAppMessageFix::NextTabStop(QWidget* window, int direction)
{
    QList<QWidget*> list;
    CollectTabStops(window, list);
    if (list.isEmpty())
        return window;
    const qsizetype step = direction < 0 ? -1 : 1;
    qsizetype index = list.indexOf(window) + step;
    if (index >= list.size())
        index = 0;
    else if (index < 0)
        index = list.size() - 1;
    return list[index];
}

bool TNAppMessageFix::eventFilter(QObject* receiver, QEvent* event)
{
    if (m_busy || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    // Menus, drop-down lists and completers keep their own keys.
    if (QApplication::activePopupWidget())
        return false;
    // Only the key as it reaches the focus widget, not as it travels on to
    // the parents of a widget that left it.
    QWidget* const focus = QApplication::focusWidget();
    if (!focus || receiver != focus)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (IsTab(key)) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Keeps TAB from any shortcut: it comes back as a key press.
            event->accept();
            return true;
        }
        return HandleTab(focus, key);
    }
    if (IsArrow(key))
        return HandleArrow(*event);
    return false;
}

bool TNAppMessageFix::HandleTab(QWidget* focus, const QKeyEvent& key)
{
    if (WantsTab(focus))
        return false;
    const bool back = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
    QWidget* const next = NextTabStop(focus, back ? -1 : 1);
    if (next != focus) {
        m_busy = true;
        next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        m_busy = false;
    }
    return true;
}

bool TNAppMessageFix::HandleArrow(QEvent& event)
{
    // A shortcut of the window would take the arrow first; accepting the
    // override hands it to the focus widget as a plain key press instead.
    if (event.type() == QEvent::ShortcutOverride) {
        event.accept();
        return true;
    }
    return false;
}

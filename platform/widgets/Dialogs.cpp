/*
 * Routes message boxes through an optional test hook. TDialogHookScope installs a pointer to its
 * own hook as a property of the application object, or in a module variable before an application
 * exists, so every module sharing that object finds it. Its destructor reinstalls the previous
 * pointer, so scopes must end in reverse order. MessageBox asks the hook first and opens a real
 * box only when there is none.
 */
#include "Dialogs.h"

#include <QApplication>

#include "QtConvert.h"

namespace {

// The application object's property that holds the installed hook's address.
constexpr char HookProperty[] = "lumettaDialogHook";

// Before an application exists there is nothing to share; this module's own.
const TDialogHook* g_hookWithoutApplication = nullptr;

const TDialogHook* InstalledHook()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return g_hookWithoutApplication;
    // Without the property, value<void*>() yields null, which means no hook is installed.
    return static_cast<const TDialogHook*>(application->property(HookProperty).value<void*>());
}

void Install(const TDialogHook* hook)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        g_hookWithoutApplication = hook;
    else
        application->setProperty(HookProperty, QVariant::fromValue(const_cast<void*>(static_cast<const void*>(hook))));
}

} // namespace

// m_previous is read before Install overwrites the slot, so the destructor puts back whatever was
// there, null included.
TDialogHookScope::TDialogHookScope(TDialogHook hook) : m_hook(std::move(hook)), m_previous(InstalledHook())
{
    Install(&m_hook);
}

TDialogHookScope::~TDialogHookScope()
{
    Install(m_previous);
}

bool AnswerFromHook(const TDialogRequest& request, TDialogAnswer& answer)
{
    const TDialogHook* hook = InstalledHook();
    // An installed but empty std::function counts as no hook, so the real dialog is shown.
    if (!hook || !*hook)
        return false;
    answer = (*hook)(request);
    return true;
}

QMessageBox::StandardButton MessageBox(QWidget* parent,
                                       const QString& title,
                                       const QString& text,
                                       QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons)
{
    TDialogAnswer answer;
    if (AnswerFromHook({QStringLiteral("message"), title, text, icon, buttons}, answer))
        return answer.Button;
    QMessageBox box(icon, title, text, buttons, parent);
    box.exec();
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.standardButton(box.clickedButton()));
    // A box closed without a clicked standard button gives NoButton here, which is reported as
    // Cancel.
    return pressed == QMessageBox::NoButton ? QMessageBox::Cancel : pressed;
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    MessageBox(parent, QApplication::applicationDisplayName(), message, QMessageBox::Critical, QMessageBox::Ok);
}

void ShowException(QWidget* parent, const std::exception& error)
{
    ShowErrorBox(parent, ToQString(std::string_view(error.what())));
}

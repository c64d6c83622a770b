#include "Dialogs.h"

#include <QApplication>

#include "QtConvert.h"

namespace {

TDialogHook& CurrentHook()
{
    static TDialogHook hook;
    return hook;
}

} // namespace

TDialogHookScope::TDialogHookScope(TDialogHook hook) : m_previous(std::move(CurrentHook()))
{
    CurrentHook() = std::move(hook);
}

TDialogHookScope::~TDialogHookScope()
{
    CurrentHook() = std::move(m_previous);
}

bool AnswerFromHook(const TDialogRequest& request, TDialogAnswer& answer)
{
    if (!CurrentHook())
        return false;
    answer = CurrentHook()(request);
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

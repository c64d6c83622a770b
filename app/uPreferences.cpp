/*
 * Runs the preferences dialog and the command that opens it. Preferences1Click loads the rename
 * settings into the controls, calls Execute, and after OK copies them back, switches language
 * through SwitchLanguage and asks the host to refresh. Each time the dialog appears, FormActivate
 * rebuilds its language list and translation. Every way of closing goes through done or
 * closeEvent, both asking FormCloseQuery whether the active rename text is valid. m_closed records
 * whether the last done call went through, so Execute can tell an accepted hook answer from a
 * refused one.
 */
#include "uPreferences.h"

#include <QCloseEvent>
#include <QStringList>

#include <exception>

#include "Dialogs.h"
#include "FormProperties.h"
#include "QtConvert.h"
#include "uLocalization.h"
#include "uSettings.h"
#include "uStringStorage.h"
#include "ui_uPreferences.h"

namespace {

// Switches the program's language. When the language's file cannot be read,
// the locale has already moved on while its table has not: it goes back to
// the language it had (English when that cannot be read either), and the
// reason is shown once.
void SwitchLanguage(const std::string& name, QWidget* parent)
{
    // Read before the switch, since a failing SetLanguage has already changed the locale's name.
    const std::string previous = Locale().LanguageName();
    try {
        Locale().SetLanguage(name);
    } catch (const std::exception& error) {
        try {
            Locale().SetLanguage(previous);
        } catch (const std::exception&) {
            Locale().SetLanguage("English");
        }
        // The reason is translated after the fallback, so it appears in whichever language was
        // restored.
        ShowErrorBox(parent, ToQString(Locale().Translate(error.what())));
    }
}

} // namespace

bool ValidRenameText(const QString& text)
{
    static const QString forbidden = QStringLiteral("\"'*/:<>?\\|");
    // An empty text is rejected before the character scan.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

TfmPreferences::TfmPreferences(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmPreferences>())
{
    ui->setupUi(this);
    // The generated widgets are copied into public fields so Preferences1Click can fill and read
    // them directly.
    lAutoRename = ui->lAutoRename;
    rbPrefix = ui->rbPrefix;
    edPrefix = ui->edPrefix;
    rbSuffix = ui->rbSuffix;
    edSuffix = ui->edSuffix;
    lLanguage = ui->lLanguage;
    cbLanguage = ui->cbLanguage;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The chain starts at OK, which also takes the focus when the dialog shows.
    QWidget::setTabOrder(Button1, edPrefix);
    QWidget::setTabOrder(edPrefix, Button2);
    QWidget::setTabOrder(Button2, rbPrefix);
    QWidget::setTabOrder(rbPrefix, edSuffix);
    QWidget::setTabOrder(edSuffix, rbSuffix);
    QWidget::setTabOrder(rbSuffix, cbLanguage);

    // Both radio buttons share one handler, so whichever is checked decides which field is
    // enabled.
    connect(rbPrefix, &QRadioButton::clicked, this, &TfmPreferences::rbPrefixClick);
    connect(rbSuffix, &QRadioButton::clicked, this, &TfmPreferences::rbPrefixClick);
    // accept and reject both end in the overridden done, so the validity check also blocks Cancel.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog translates itself when it comes up; the main window, its
    // parent, leaves it alone.
    MarkSelfTranslating(this);
    // Paired with ForgetForm in the destructor.
    StringStorage().StoreForm(this);
}

TfmPreferences::~TfmPreferences()
{
    StringStorage().ForgetForm(this);
}

int TfmPreferences::Execute()
{
    // A hook finds the dialog as it comes up.
    FormActivate();
    Button1->setFocus();
    TDialogAnswer answer;
    if (AnswerFromHook({QStringLiteral("preferences"), windowTitle(), {}, QMessageBox::NoIcon,
                        QMessageBox::Ok | QMessageBox::Cancel, this},
                       answer)) {
        // Cleared first so that a true left from an earlier opening is not mistaken for this
        // close.
        m_closed = false;
        (answer.Button == QMessageBox::Ok ? Button1 : Button2)->click();
        // When done refuses the click, m_closed stays false and Rejected is returned.
        return m_closed ? result() : int(Rejected);
    }
    return exec();
}

void TfmPreferences::FormActivate()
{
    // Cleared first so repeated openings do not add the languages twice.
    cbLanguage->clear();
    const QStringList names = ToQString(Locale().LanguageList()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    cbLanguage->addItems(names);
    // A current language missing from the list gives index -1, leaving no entry selected.
    cbLanguage->setCurrentIndex(static_cast<int>(names.indexOf(ToQString(Locale().LanguageName()))));
    StringStorage().TranslateForm(this);
    // Runs after the caller has set the radio buttons, so the enabled field matches the saved
    // choice.
    rbPrefixClick();
}

void TfmPreferences::rbPrefixClick()
{
    edPrefix->setEnabled(rbPrefix->isChecked());
    edSuffix->setEnabled(rbSuffix->isChecked());
}

bool TfmPreferences::FormCloseQuery()
{
    // With neither option checked there is nothing to check and closing is allowed.
    QLineEdit* const field = rbPrefix->isChecked() ? edPrefix : rbSuffix->isChecked() ? edSuffix : nullptr;
    if (field && !ValidRenameText(field->text())) {
        field->selectAll();
        field->setFocus();
        return false;
    }
    return true;
}

void TfmPreferences::done(int result)
{
    // A refused close keeps the dialog open and leaves m_closed as it was.
    if (!FormCloseQuery())
        return;
    m_closed = true;
    QDialog::done(result);
}

void TfmPreferences::showEvent(QShowEvent* event)
{
    // Runs on every showing, so the list and translation follow a language changed since the
    // dialog was created.
    FormActivate();
    QDialog::showEvent(event);
    Button1->setFocus();
}

void TfmPreferences::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        // Ignoring the event keeps the window open with the offending field focused.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool Preferences1Click(TfmPreferences& dialog, TSettings& settings, TPreferencesHost& host)
{
    dialog.edPrefix->setText(ToQString(settings.AutoRenamePrefix));
    dialog.edSuffix->setText(ToQString(settings.AutoRenameSuffix));
    (settings.UseAutoRenamePrefix ? dialog.rbPrefix : dialog.rbSuffix)->setChecked(true);
    // Anything other than Accepted, a refused hook answer included, leaves settings untouched.
    if (dialog.Execute() != QDialog::Accepted)
        return false;

    settings.AutoRenamePrefix = ToUtf8(dialog.edPrefix->text());
    settings.AutoRenameSuffix = ToUtf8(dialog.edSuffix->text());
    settings.UseAutoRenamePrefix = dialog.rbPrefix->isChecked();

    // The switch runs before the main window is translated again, so that translation uses
    // whichever language survived the switch.
    SwitchLanguage(ToUtf8(dialog.cbLanguage->currentText()), host.MainForm());
    StringStorage().TranslateForm(host.MainForm());
    host.PageControlChange();
    host.SetPanelsLanguage(Locale().LanguageName());
    host.UpdateCaption();
    return true;
}

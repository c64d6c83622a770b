#pragma once
// TfmPreferences: how batch output files are renamed (a prefix or a suffix
// added to each name) and which language the program speaks. Created once
// when the program starts and reused for every opening; the main window's
// "Preferences..." command opens it through Preferences1Click.

#include <QDialog>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TSettings;
namespace Ui {
class TfmPreferences;
}

// A prefix or suffix that can be part of any file name: not empty, and none
// of  " ' * / : < > ? \ |
bool ValidRenameText(const QString& text);

class TfmPreferences : public QDialog {
    Q_OBJECT

public:
    explicit TfmPreferences(QWidget* parent = nullptr);
    ~TfmPreferences() override;

    // Shows the dialog modally; Accepted only for OK. A test's dialog hook
    // (Kind "preferences") finds the dialog filled as it comes up, sets its
    // controls as a user would, and its answer presses OK or Cancel; a dialog
    // that then refuses to close counts as cancelled.
    int Execute();

    // Each time the dialog comes up: the language list with the current
    // language selected, the translation, the enabled fields.
    void FormActivate();
    // The selected option's field is the one that can be edited.
    void rbPrefixClick();
    // Every attempt to close, Cancel included: false, with the offending
    // field selected and focused, while the selected option's text is not
    // valid. The other field is never checked; no message is shown.
    bool FormCloseQuery();

    // OK, Cancel and Esc all end here.
    void done(int result) override;

    QLabel* lAutoRename = nullptr;
    QRadioButton* rbPrefix = nullptr;
    QLineEdit* edPrefix = nullptr;
    QRadioButton* rbSuffix = nullptr;
    QLineEdit* edSuffix = nullptr;
    QLabel* lLanguage = nullptr;
    QComboBox* cbLanguage = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* event) override;
    // The window's close button.
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TfmPreferences> ui;
    bool m_closed = false; // the last closing attempt was let through
};

// What the Preferences command needs of the main window.
class TPreferencesHost {
public:
    virtual ~TPreferencesHost() = default;
    // The main window: translated again after a language change, and the
    // parent of the message about a language file that cannot be read.
    virtual QWidget* MainForm() = 0;
    // The page change handler, with all its effects (the Enhance button's
    // caption in the new language among them).
    virtual void PageControlChange() = 0;
    // Sets the adjustment panel's and the batch panel's Language.
    virtual void SetPanelsLanguage(const std::string& name) = 0;
    // Renews the main window's caption.
    virtual void UpdateCaption() = 0;
};

// Preferences1Click: fills the dialog from settings and shows it. After OK,
// in this order: the rename fields of settings take the dialog's values; the
// program switches to the chosen language and translates the main window
// again; PageControlChange; both panels get the program's language; the
// caption is renewed. The language steps run even when the language stays.
// A language file that cannot be read gives one message with the reason and
// leaves the program in the language it had, so that all modules speak one
// language. After Cancel nothing is taken over. Returns whether OK closed it.
bool Preferences1Click(TfmPreferences& dialog, TSettings& settings, TPreferencesHost& host);

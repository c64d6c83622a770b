// The Preferences dialog: which texts it lets through, how every way of
// closing it is guarded, and what the command takes over after OK, in which
// order. The test program has a program folder of its own (its language
// files), so that a broken language file made here troubles no other test.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "QtConvert.h"
#include "SystemInfo.h"
#include "uAppMessageFix.h"
#include "uLocalization.h"
#include "uPreferences.h"
#include "uSettings.h"
#include "uStringStorage.h"

namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

// A main window that records what the command asks of it, and a label to
// show whether it was translated.
class TFakeMainWindow : public TPreferencesHost {
public:
    TFakeMainWindow()
    {
        m_form.setObjectName("fmFakeMain");
        m_label = new QLabel("Open", &m_form);
        m_label->setObjectName("lOpen");
        StringStorage().StoreForm(&m_form);
    }
    ~TFakeMainWindow() override { StringStorage().ForgetForm(&m_form); }

    QWidget* MainForm() override { return &m_form; }
    void PageControlChange() override { Calls.push_back("PageControlChange " + Translated()); }
    void SetPanelsLanguage(const std::string& name) override { Calls.push_back("SetPanelsLanguage " + name); }
    void UpdateCaption() override { Calls.push_back("UpdateCaption"); }

    std::string Translated() const { return ToUtf8(m_label->text()); }

    std::vector<std::string> Calls;

private:
    QWidget m_form;
    QLabel* m_label;
};

// Answers the dialog with act (which sets its controls) and button, and
// counts the message boxes.
class TAnswers {
public:
    TAnswers(std::function<void(TfmPreferences&)> act, QMessageBox::StandardButton button)
        : m_scope([this, act, button](const TDialogRequest& request) {
              if (request.Kind == "preferences") {
                  act(*static_cast<TfmPreferences*>(request.Dialog));
                  return TDialogAnswer{button, {}};
              }
              Messages.push_back(request.Text);
              return TDialogAnswer{QMessageBox::Ok, {}};
          })
    {
    }
    QStringList Messages;

private:
    TDialogHookScope m_scope;
};

class Preferences : public testing::Test {
protected:
    void SetUp() override { Locale().SetLanguage("English"); }
    void TearDown() override { Locale().SetLanguage("English"); }

    void ShowActive()
    {
        m_dialog.show();
        QApplication::setActiveWindow(&m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
    }

    TfmPreferences m_dialog;
    TSettings m_settings;
    TFakeMainWindow m_main;
};

} // namespace

TEST(ValidRenameText, RefusesEmptyTextAndTheTenCharacters)
{
    for (const char* bad : {"", "\"", "'", "*", "/", ":", "<", ">", "?", "\\", "|", "LM'", "a:b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ValidRenameText(QString::fromUtf8(bad)));
    }
    for (const char* good : {"LM-", "-LM", " ", "a b", "Ä_1.", "(x)", "%d", "~"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(ValidRenameText(QString::fromUtf8(good)));
    }
}

// OK, Cancel, Esc and the close button: none closes the dialog while the
// selected prefix is empty or holds an apostrophe; the field is selected and
// focused, and no message shows.
TEST_F(Preferences, EveryWayOfClosingKeepsAnInvalidPrefix)
{
    TAnswers answers([](TfmPreferences&) {}, QMessageBox::Ok);
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"OK", [this] { m_dialog.Button1->click(); }},
        {"Cancel", [this] { m_dialog.Button2->click(); }},
        {"Esc", [this] { QTest::keyClick(&m_dialog, Qt::Key_Escape); }},
        {"close button", [this] { m_dialog.close(); }},
    };
    for (const char* prefix : {"", "LM'"}) {
        for (const auto& [name, close] : ways) {
            SCOPED_TRACE(testing::Message() << name << " with \"" << prefix << "\"");
            ShowActive();
            m_dialog.rbPrefix->setChecked(true);
            m_dialog.rbPrefixClick();
            m_dialog.edPrefix->setText(QString::fromUtf8(prefix));
            m_dialog.edSuffix->setText("bad:suffix");
            m_dialog.Button1->setFocus();
            close();
            EXPECT_TRUE(m_dialog.isVisible());
            EXPECT_EQ(QApplication::focusWidget(), m_dialog.edPrefix);
            EXPECT_EQ(m_dialog.edPrefix->selectedText(), QString::fromUtf8(prefix));
        }
    }
    EXPECT_TRUE(answers.Messages.isEmpty());
    // Corrected, it closes.
    m_dialog.edPrefix->setText("LM-");
    m_dialog.Button2->click();
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
}

TEST_F(Preferences, AnInvalidSuffixIsGuardedOnlyWhenSelected)
{
    ShowActive();
    m_dialog.rbSuffix->click();
    EXPECT_FALSE(m_dialog.edPrefix->isEnabled());
    EXPECT_TRUE(m_dialog.edSuffix->isEnabled());
    m_dialog.edPrefix->setText("");
    m_dialog.edSuffix->setText("?");
    m_dialog.Button1->click();
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), m_dialog.edSuffix);
    m_dialog.rbPrefix->click(); // the other option; its empty prefix is now the one checked
    m_dialog.Button1->click();
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), m_dialog.edPrefix);
    m_dialog.rbSuffix->click();
    m_dialog.edSuffix->setText("-ok");
    m_dialog.Button1->click();
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
}

TEST_F(Preferences, OkTakesOverTheFieldsAndAnUnselectedSuffixAsTyped)
{
    TAnswers answers(
        [](TfmPreferences& dialog) {
            dialog.edPrefix->setText("P-");
            dialog.edSuffix->setText("x:y");
        },
        QMessageBox::Ok);
    EXPECT_TRUE(Preferences1Click(m_dialog, m_settings, m_main));
    EXPECT_EQ(m_settings.AutoRenamePrefix, "P-");
    EXPECT_EQ(m_settings.AutoRenameSuffix, "x:y");
    EXPECT_TRUE(m_settings.UseAutoRenamePrefix);
    EXPECT_FALSE(m_dialog.isVisible());
    // The language steps run even when the language stays.
    EXPECT_THAT(m_main.Calls, ElementsAre("PageControlChange Open", "SetPanelsLanguage English", "UpdateCaption"));
}

TEST_F(Preferences, ARefusedPrefixOrCancelTakesNothingOver)
{
    const TSettings before = m_settings;
    for (const auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
        TAnswers answers(
            [button](TfmPreferences& dialog) {
                dialog.edPrefix->setText(button == QMessageBox::Ok ? "LM'" : "New-");
                dialog.rbSuffix->click();
                dialog.edSuffix->setText(button == QMessageBox::Ok ? "-x" : "-New");
                dialog.rbPrefix->click();
                dialog.cbLanguage->setCurrentText("Deutsch");
            },
            button);
        EXPECT_FALSE(Preferences1Click(m_dialog, m_settings, m_main));
    }
    EXPECT_EQ(m_settings.AutoRenamePrefix, before.AutoRenamePrefix);
    EXPECT_EQ(m_settings.AutoRenameSuffix, before.AutoRenameSuffix);
    EXPECT_EQ(m_settings.UseAutoRenamePrefix, before.UseAutoRenamePrefix);
    EXPECT_EQ(Locale().LanguageName(), "English");
    EXPECT_TRUE(m_main.Calls.empty());
}

TEST_F(Preferences, ReopeningShowsTheStoredValuesAndTheCurrentLanguage)
{
    m_settings.AutoRenamePrefix = "AB-";
    m_settings.AutoRenameSuffix = "-CD";
    m_settings.UseAutoRenamePrefix = false;
    Locale().SetLanguage("Deutsch");
    ASSERT_EQ(Locale().LanguageName(), "Deutsch") << "Deutsch.lng belongs beside the test program";
    for (int opening = 0; opening < 2; ++opening) {
        QStringList seen;
        TAnswers answers(
            [&](TfmPreferences& dialog) {
                seen = {dialog.edPrefix->text(), dialog.edSuffix->text(),
                        dialog.rbSuffix->isChecked() ? "suffix" : "prefix",
                        dialog.edPrefix->isEnabled() ? "prefix enabled" : "prefix disabled",
                        dialog.cbLanguage->currentText(), dialog.lAutoRename->text(), dialog.windowTitle(),
                        dialog.focusWidget() ? dialog.focusWidget()->objectName() : "none"};
                dialog.edSuffix->setText("-changed");
            },
            QMessageBox::Cancel);
        EXPECT_FALSE(Preferences1Click(m_dialog, m_settings, m_main));
        EXPECT_EQ(seen, (QStringList{"AB-", "-CD", "suffix", "prefix disabled", "Deutsch", "Automatisch umbenennen",
                                     "Optionen", "Button1"}));
    }
    EXPECT_EQ(m_settings.AutoRenameSuffix, "-CD");

    // The designed tab order, the suffix's field in it as the option is selected.
    ShowActive();
    QList<QWidget*> stops;
    TNAppMessageFix::CollectTabStops(&m_dialog, stops);
    // The focus chain is a ring: read from the first focus on.
    std::rotate(stops.begin(), std::find(stops.begin(), stops.end(), m_dialog.Button1), stops.end());
    EXPECT_EQ(stops, (QList<QWidget*>{m_dialog.Button1, m_dialog.Button2, m_dialog.rbPrefix, m_dialog.edSuffix,
                                      m_dialog.rbSuffix, m_dialog.cbLanguage}));
    EXPECT_EQ(QApplication::focusWidget(), m_dialog.Button1);
    m_dialog.Button2->click();
}

TEST_F(Preferences, AnotherLanguageTranslatesTheMainWindowBeforeItsPagesAndPanels)
{
    TAnswers answers([](TfmPreferences& dialog) { dialog.cbLanguage->setCurrentText("Deutsch"); }, QMessageBox::Ok);
    ASSERT_TRUE(Preferences1Click(m_dialog, m_settings, m_main));
    EXPECT_EQ(Locale().LanguageName(), "Deutsch");
    EXPECT_THAT(m_main.Calls,
                ElementsAre("PageControlChange Öffnen", "SetPanelsLanguage Deutsch", "UpdateCaption"));
    // The dialog speaks the new language the next time it opens.
    m_dialog.show();
    EXPECT_EQ(m_dialog.Button2->text(), "Abbrechen");
    m_dialog.hide();
}

// A language file that was fine at start and is broken when chosen: one
// message with the reason, and the program and both panels stay in the
// language they had.
TEST_F(Preferences, ALanguageFileThatFailsLeavesEveryModuleInOneLanguage)
{
    const std::string name = "Kaputt" + std::to_string(::getpid());
    const fs::path file = ProgramFolder() / (name + ".lng");
    std::ofstream(file, std::ios::binary) << LanguageSignature << "\r\n7\r\n" << name << "\r\n0\r\n3\r\nOpen$Auf\r\n";
    Locale().LoadLanguages();
    std::ofstream(file, std::ios::binary) << "no signature\r\n7\r\n" << name << "\r\n0\r\n3\r\n";

    TAnswers answers([&name](TfmPreferences& dialog) { dialog.cbLanguage->setCurrentText(ToQString(name)); },
                     QMessageBox::Ok);
    EXPECT_TRUE(Preferences1Click(m_dialog, m_settings, m_main));
    fs::remove(file);
    Locale().LoadLanguages();

    EXPECT_EQ(answers.Messages, QStringList{"Invalid Language File"});
    EXPECT_EQ(Locale().LanguageName(), "English");
    EXPECT_THAT(m_main.Calls, ElementsAre("PageControlChange Open", "SetPanelsLanguage English", "UpdateCaption"));
}

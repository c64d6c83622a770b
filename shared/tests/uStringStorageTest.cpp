/*
 * Tests the string storage, which records each form's translatable texts in English and later
 * rewrites them in the current language of a TLocale. TTestForm builds a form with one component
 * of each kind the storage handles; some carry the tag property that marks lists and edits as
 * translated. The fixture writes two language files into a folder for each test, in the table
 * format the locale reads. The tests depend on StoreForm running first to record the original
 * texts; SetLanguage and TranslateForm then look each text up by its recorded English. ForgetForm
 * drops a form's records, and a destroyed form drops out of the form list by itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "FormProperties.h"
#include "uStringStorage.h"

namespace fs = std::filesystem;

namespace {

// A form with one component of every kind the translation knows, named as a
// designed form's would be.
struct TTestForm {
    // Owns every other widget through the layout or parent pointers, so the raw pointers below
    // stay valid as long as the struct does.
    QWidget form;
    QPushButton* btOk;
    QLabel* lbName;
    QGroupBox* gbOptions;
    QAction* acOpen;
    QMenu* mnFile;
    QTabWidget* pcPages;
    QWidget* tsFirst;
    QComboBox* ddPosition; // tagged list
    QComboBox* cbSize;     // tagged, editable
    QLineEdit* edTagged;
    QLineEdit* edPlain;
    QListWidget* lbxChoices;
    QPlainTextEdit* meNotes;
    QWidget* hosted; // a control that translates itself
    QLabel* lbInside;

    TTestForm()
    {
        // Records are matched by form and component name, so each component gets the name a
        // designed form would give it.
        form.setObjectName("fmTest");
        form.setWindowTitle("  Test form  ");
        auto* layout = new QVBoxLayout(&form);
        auto add = [&](auto* widget, const char* name) {
            widget->setObjectName(name);
            layout->addWidget(widget);
            return widget;
        };
        btOk = add(new QPushButton("OK"), "btOk");
        // The part of the hint before '|' becomes the tool tip and the part after it the status
        // tip, as the switching test shows.
        SetHint(btOk, "Press|Presses the button");
        lbName = add(new QLabel(" Name: "), "lbName");
        // A plain tool tip is not a hint, so translation leaves it alone.
        lbName->setToolTip("kept: no hint property");
        gbOptions = add(new QGroupBox("Options"), "gbOptions");
        // The table has an entry only for "Open", yet the French text becomes "Ouvrir...", so the
        // trailing dots are kept apart from the text that is looked up.
        acOpen = new QAction("Open...", &form);
        acOpen->setObjectName("acOpen");
        SetHint(acOpen, "Open a picture");
        mnFile = new QMenu("File", &form);
        mnFile->setObjectName("mnFile");
        pcPages = add(new QTabWidget, "pcPages");
        tsFirst = new QWidget;
        tsFirst->setObjectName("tsFirst");
        pcPages->addTab(tsFirst, "First");
        ddPosition = add(new QComboBox, "ddPosition");
        ddPosition->addItems({"Top-left", "Top"});
        cbSize = add(new QComboBox, "cbSize");
        cbSize->setEditable(true);
        cbSize->addItems({"Small", "Large"});
        // "Custom" is not one of the items, so it is recorded and translated as the combo's own
        // Text, apart from its item list.
        cbSize->setEditText("Custom");
        edTagged = add(new QLineEdit("Caption text"), "edTagged");
        edPlain = add(new QLineEdit("Caption text"), "edPlain");
        lbxChoices = add(new QListWidget, "lbxChoices");
        lbxChoices->addItems({"Top", "Bottom"});
        meNotes = add(new QPlainTextEdit("Line one\nLine two"), "meNotes");
        // Only these five carry the tag. edPlain stays untagged, so its text counts as user input
        // that the storage neither records nor overwrites.
        for (QObject* tagged : std::initializer_list<QObject*>{ddPosition, cbSize, edTagged, lbxChoices, meNotes})
            tagged->setProperty(TagProperty, TranslatedTag);
        hosted = add(new QWidget, "hosted");
        // A marked control is skipped along with its children, so lbInside keeps "OK" even though
        // the table translates that text.
        MarkSelfTranslating(hosted);
        lbInside = new QLabel("OK", hosted);
        lbInside->setObjectName("lbInside");
    }
};

class StringStorage : public testing::Test {
protected:
    void SetUp() override
    {
        // Named by process id and test name, so no test sees another test's language files.
        m_folder = fs::temp_directory_path() / ("storagetest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // French translates every recorded text. A list or multi-line text is one entry with its
        // items joined by a literal backslash-n, matching how the records store it.
        Write("French.lng", "Fran\xC3\xA7" "ais",
              {"Test form$Formulaire", "OK$D'accord", "Press|Presses the button$Appuyez|Appuie sur le bouton",
               "Name:$Nom :", "Options$Choix", "Open$Ouvrir", "Open a picture$Ouvre une image", "File$Fichier",
               "First$Premier", "Top-left\\nTop$En haut \xC3\xA0 gauche\\nEn haut", "Custom$Perso",
               "Caption text$Texte", "Top\\nBottom$Haut\\nBas", "Line one\\nLine two$Ligne un\\nLigne deux",
               "Small\\nLarge$Petit\\nGrand", "Small$Petit"});
        // Only some texts: the rest stays English.
        Write("German.lng", "Deutsch", {"OK$Gut", "Name:$Name:", "Top-left\\nTop$Oben links\\nOben"});
        m_locale = std::make_unique<TLocale>(m_folder);
        m_storage = std::make_unique<TStringStorage>(*m_locale);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes the signature, fixed header lines and the display name the locale lists the language
    // under, then one "English$Translated" entry per line, each ending in CRLF.
    void Write(const std::string& fileName, const std::string& name, const std::vector<std::string>& table)
    {
        std::ofstream file(m_folder / fileName, std::ios::binary);
        file << LanguageSignature << "\r\n1\r\n" << name << "\r\n0\r\n1\r\n";
        for (const std::string& line : table)
            file << line << "\r\n";
    }
    void Switch(const char* language, TTestForm& f)
    {
        // Translation reads the locale's current language, so SetLanguage must come before
        // TranslateForm.
        m_locale->SetLanguage(language);
        m_storage->TranslateForm(&f.form);
    }
    QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    fs::path m_folder;
    std::unique_ptr<TLocale> m_locale;
    std::unique_ptr<TStringStorage> m_storage;
};

} // namespace

TEST_F(StringStorage, RecordsTrimmedStringsInPreOrderAndListsWithBackslashN)
{
    TTestForm f;
    m_storage->StoreForm(&f.form);
    std::vector<std::string> names;
    for (const TStringRecord& r : m_storage->Records()) {
        EXPECT_EQ(r.FormName, "fmTest");
        names.push_back(r.ComponentName);
    }
    // The layout and the unnamed internals have no strings; the hosted
    // control and its label are not entered; untagged edits have no Text.
    EXPECT_THAT(names, testing::ElementsAre("fmTest", "btOk", "lbName", "gbOptions", "acOpen", "mnFile", "tsFirst",
                                            "ddPosition", "cbSize", "edTagged", "lbxChoices", "meNotes"));
    // Index 7 is ddPosition: a tagged list records its items joined by backslash-n and its current
    // text separately. Index 8, the editable combo, records its edit text.
    const auto& records = m_storage->Records();
    EXPECT_EQ(records[0].Caption, "Test form");
    EXPECT_EQ(records[1].Hint, "Press|Presses the button");
    EXPECT_EQ(records[2].Caption, "Name:");
    EXPECT_EQ(records[7].Items, "Top-left\\nTop");
    EXPECT_EQ(records[7].Text, "Top-left");
    EXPECT_EQ(records[8].Text, "Custom");
    EXPECT_EQ(records[11].Lines, "Line one\\nLine two");
    EXPECT_THAT(m_storage->Forms(), testing::ElementsAre(&f.form));
}

TEST_F(StringStorage, SwitchesLanguagesAndBackWithoutSignalsOrTouchingUserInput)
{
    TTestForm f;
    m_storage->StoreForm(&f.form);
    // These changes come after StoreForm, so they count as the user's and must survive every
    // switch.
    f.ddPosition->setCurrentIndex(1); // the user's choices
    f.lbxChoices->setCurrentRow(1);
    f.edPlain->setText("typed");

    // Spies on each change signal a translation could send; after the three switches every count
    // must still be zero.
    QSignalSpy edited(f.edTagged, &QLineEdit::textChanged);
    QSignalSpy chosen(f.ddPosition, &QComboBox::currentIndexChanged);
    QSignalSpy sizeText(f.cbSize, &QComboBox::currentTextChanged);
    QSignalSpy actionChanged(f.acOpen, &QAction::changed);
    QSignalSpy notes(f.meNotes, &QPlainTextEdit::textChanged);
    QSignalSpy row(f.lbxChoices, &QListWidget::currentRowChanged);

    Switch("Fran\xC3\xA7" "ais", f);
    EXPECT_EQ(f.form.windowTitle(), "Formulaire");
    EXPECT_EQ(f.btOk->text(), "D'accord");
    EXPECT_EQ(f.btOk->toolTip(), "Appuyez");
    EXPECT_EQ(f.btOk->statusTip(), "Appuie sur le bouton");
    EXPECT_EQ(f.lbName->text(), "Nom :");
    EXPECT_EQ(f.lbName->toolTip(), "kept: no hint property");
    EXPECT_EQ(f.gbOptions->title(), "Choix");
    EXPECT_EQ(f.acOpen->text(), "Ouvrir...");
    EXPECT_EQ(f.acOpen->toolTip(), "Ouvre une image"); // no "|": both tips get the whole hint
    EXPECT_EQ(f.acOpen->statusTip(), "Ouvre une image");
    EXPECT_EQ(f.mnFile->title(), "Fichier");
    EXPECT_EQ(f.pcPages->tabText(0), "Premier");
    EXPECT_EQ(Items(f.ddPosition), QStringList({QString::fromUtf8("En haut \xC3\xA0 gauche"), "En haut"}));
    // The user's chosen index stays while the items are replaced.
    EXPECT_EQ(f.ddPosition->currentIndex(), 1);
    EXPECT_EQ(Items(f.cbSize), QStringList({"Petit", "Grand"}));
    // The editable combo's text is translated on its own, apart from its items.
    EXPECT_EQ(f.cbSize->currentText(), "Perso");
    EXPECT_EQ(f.edTagged->text(), "Texte");
    EXPECT_EQ(f.edPlain->text(), "typed");
    EXPECT_EQ(f.lbxChoices->item(0)->text(), "Haut");
    EXPECT_EQ(f.lbxChoices->currentRow(), 1);
    EXPECT_EQ(f.meNotes->toPlainText(), "Ligne un\nLigne deux");
    EXPECT_EQ(f.lbInside->text(), "OK"); // the hosted control translates itself

    // German lacks most entries, so texts without one go back to their recorded English (the
    // title, edTagged) rather than keeping the French.
    Switch("Deutsch", f);
    EXPECT_EQ(f.btOk->text(), "Gut");
    EXPECT_EQ(f.form.windowTitle(), "Test form");
    // "Press" is the first part of the English hint: hints also go back to English when the table
    // has no entry.
    EXPECT_EQ(f.btOk->toolTip(), "Press");
    EXPECT_EQ(Items(f.ddPosition), QStringList({"Oben links", "Oben"}));
    EXPECT_EQ(f.edTagged->text(), "Caption text");

    // Back in English, every text equals its recorded original, trimmed, and the user's choices
    // and typed text still stand.
    Switch("English", f);
    EXPECT_EQ(f.form.windowTitle(), "Test form");
    EXPECT_EQ(f.btOk->text(), "OK");
    EXPECT_EQ(f.btOk->statusTip(), "Presses the button");
    EXPECT_EQ(f.lbName->text(), "Name:"); // trimmed, as recorded
    EXPECT_EQ(f.acOpen->text(), "Open...");
    EXPECT_EQ(f.pcPages->tabText(0), "First");
    EXPECT_EQ(Items(f.ddPosition), QStringList({"Top-left", "Top"}));
    EXPECT_EQ(f.ddPosition->currentIndex(), 1);
    EXPECT_EQ(f.cbSize->currentText(), "Custom");
    EXPECT_EQ(f.meNotes->toPlainText(), "Line one\nLine two");
    EXPECT_EQ(f.edPlain->text(), "typed");

    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(sizeText.count(), 0);
    EXPECT_EQ(actionChanged.count(), 0);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(row.count(), 0);
}

TEST_F(StringStorage, AListWithoutChoiceSelectsTheTranslatedText)
{
    QWidget form;
    form.setObjectName("fmList");
    auto* dd = new QComboBox(&form);
    dd->setObjectName("ddMode");
    dd->setProperty(TagProperty, TranslatedTag);
    dd->addItems({"Small", "Large"});
    m_storage->StoreForm(&form);
    // With no current index, translation selects the item that matches the translated recorded
    // text: the recorded "Small" becomes "Petit", which is one of the translated items.
    dd->setCurrentIndex(-1);
    m_locale->SetLanguage("Fran\xC3\xA7" "ais");
    m_storage->TranslateForm(&form);
    EXPECT_EQ(dd->currentText(), "Petit");
}

TEST_F(StringStorage, ForgetDropsTheFormsRecordsAndStoringAgainReplacesThem)
{
    TTestForm f;
    QWidget other;
    other.setObjectName("fmOther");
    other.setWindowTitle("Other");
    m_storage->StoreForm(&f.form);
    m_storage->StoreForm(&other);
    const std::size_t both = m_storage->Records().size();
    // Storing a form again replaces its records instead of adding a second set, so neither the
    // record count nor the form list grows.
    m_storage->StoreForm(&f.form);
    EXPECT_EQ(m_storage->Records().size(), both);
    EXPECT_EQ(m_storage->Forms().size(), 2u);

    m_storage->ForgetForm(&f.form);
    // Only fmOther's single record, its title, remains.
    ASSERT_EQ(m_storage->Records().size(), 1u);
    EXPECT_EQ(m_storage->Records()[0].FormName, "fmOther");
    EXPECT_THAT(m_storage->Forms(), testing::ElementsAre(&other));

    // A forgotten form is not translated; a component without a record is skipped.
    m_locale->SetLanguage("Fran\xC3\xA7" "ais");
    m_storage->TranslateForm(&f.form);
    EXPECT_EQ(f.btOk->text(), "OK");
    QLabel stray("OK");
    stray.setObjectName("stray");
    // TranslateComponent finds records by form name and component name together; "stray" has none
    // under fmOther.
    m_storage->TranslateComponent("fmOther", &stray);
    EXPECT_EQ(stray.text(), "OK");
}

TEST_F(StringStorage, AFormDestroyedWithoutForgetLeavesNoDanglingForm)
{
    {
        QWidget gone;
        gone.setObjectName("fmGone");
        gone.setWindowTitle("Gone");
        m_storage->StoreForm(&gone);
    }
    // The storage sees the form destroyed, so Forms() no longer lists it even though ForgetForm
    // was never called.
    EXPECT_TRUE(m_storage->Forms().empty());
}

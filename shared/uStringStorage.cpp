/*
 * Records and rewrites the translatable strings of forms. StoreForm walks a form and its named
 * descendants and reads each one's caption and hint, and for tagged editors its text and item
 * lists. It keeps one record for each component that holds any string. TranslateForm repeats the
 * same walk and finds each component's record by form name and object name. It passes each
 * recorded English string through the locale and writes it back with the component's signals
 * blocked. Reading and writing check kinds in the same order, so a value returns to the property
 * it came from.
 */
#include "uStringStorage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>

#include <algorithm>
#include <functional>

#include "FormProperties.h"
#include "QtConvert.h"
#include "TextUtils.h"

namespace {

// The two characters that stand for a line break in the recorded lists.
const QString ListSeparator = QStringLiteral("\\n");

std::string Trimmed(const QString& text)
{
    return std::string(Trim(ToUtf8(text)));
}

// The lines joined with CR LF, trimmed, each CR LF then written as "\n".
std::string ListText(const QStringList& lines)
{
    // Trimming acts on the joined text as a whole, so it touches only the start of the first line
    // and the end of the last. The inner CR LF separators are then turned into the two characters
    // backslash and n.
    const std::string joined = Trimmed(lines.join(QStringLiteral("\r\n")));
    return ToUtf8(ToQString(joined).replace(QStringLiteral("\r\n"), ListSeparator));
}

// An empty text is an empty list, not one empty line.
QStringList ListLines(const QString& text)
{
    // QString::split returns one empty string for an empty text, which would add a blank item.
    return text.isEmpty() ? QStringList() : text.split(ListSeparator);
}

// The tab widget whose page this widget is, and the page's index there.
QTabWidget* TabOfPage(QObject* object, int& index)
{
    auto* page = qobject_cast<QWidget*>(object);
    // A QTabWidget keeps its pages in an internal QStackedWidget. A page's parent is therefore
    // that stack, and the stack's parent is the tab widget; any other widget is no tab page.
    if (!page || !qobject_cast<QStackedWidget*>(page->parentWidget()))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The Caption of a component, or nothing when its kind has none.
bool ReadCaption(QObject* component, bool isForm, QString& caption)
{
    // The checks run from the specific kinds down to the form's window title, and WriteCaption
    // keeps the same order. A form that is also one of the listed kinds uses that kind's text, not
    // its title. isForm is true only for a registered form, which is a QWidget.
    int tab = -1;
    if (auto* button = qobject_cast<QAbstractButton*>(component))
        caption = button->text();
    else if (auto* label = qobject_cast<QLabel*>(component))
        caption = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(component))
        caption = group->title();
    else if (auto* action = qobject_cast<QAction*>(component))
        caption = action->text();
    else if (auto* menu = qobject_cast<QMenu*>(component))
        caption = menu->title();
    else if (QTabWidget* tabs = TabOfPage(component, tab))
        caption = tabs->tabText(tab);
    else if (isForm)
        caption = static_cast<QWidget*>(component)->windowTitle();
    else
        return false;
    return true;
}

void WriteCaption(QObject* component, bool isForm, const QString& caption)
{
    int tab = -1;
    if (auto* button = qobject_cast<QAbstractButton*>(component))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(component))
        label->setText(caption);
    else if (auto* group = qobject_cast<QGroupBox*>(component))
        group->setTitle(caption);
    else if (auto* action = qobject_cast<QAction*>(component))
        action->setText(caption);
    else if (auto* menu = qobject_cast<QMenu*>(component))
        menu->setTitle(caption);
    else if (QTabWidget* tabs = TabOfPage(component, tab))
        tabs->setTabText(tab, caption);
    else if (isForm)
        static_cast<QWidget*>(component)->setWindowTitle(caption);
}

QStringList ItemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList ItemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

TStringRecord ReadRecord(const std::string& formName, QObject* component, bool isForm)
{
    TStringRecord record;
    record.FormName = formName;
    record.ComponentName = ToUtf8(component->objectName());
    QString caption;
    if (ReadCaption(component, isForm, caption))
        record.Caption = Trimmed(caption);
    record.Hint = Trimmed(component->property(HintProperty).toString());
    if (Tag(component) != TranslatedTag)
        return record;
    if (auto* edit = qobject_cast<QLineEdit*>(component)) {
        record.Text = Trimmed(edit->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        record.Text = Trimmed(combo->currentText());
        record.Items = ListText(ItemsOf(combo));
    } else if (auto* list = qobject_cast<QListWidget*>(component)) {
        record.Items = ListText(ItemsOf(list));
    } else if (auto* lines = qobject_cast<QPlainTextEdit*>(component)) {
        // The editor's lines are split on LF and rejoined through ListText, so the record uses the
        // same separator as the item lists.
        record.Lines = ListText(lines->toPlainText().split(u'\n'));
    }
    return record;
}

// Items replaced in place, so the chosen item stays chosen; then the text:
// an editable box shows it, a list box selects its item when none is chosen
// (replacing the choice would undo the user's at every language switch).
void WriteCombo(QComboBox* combo, const TStringRecord& record, TLocale& locale)
{
    // The whole joined list is handed to the locale as a single string and split only after
    // translation. A translation must keep the separators to give separate items.
    const QStringList items = ListLines(ToQString(locale.Translate(record.Items)));
    const int current = combo->currentIndex();
    combo->clear();
    combo->addItems(items);
    // An index beyond the new list, or -1 before the change, leaves no item chosen. For example,
    // index 3 with two translated items becomes -1.
    combo->setCurrentIndex(current < combo->count() ? current : -1);
    const QString text = ToQString(locale.Translate(record.Text));
    if (combo->isEditable())
        combo->setEditText(text);
    else if (combo->currentIndex() < 0)
        combo->setCurrentIndex(combo->findText(text));
}

void WriteList(QListWidget* list, const TStringRecord& record, TLocale& locale)
{
    const QStringList items = ListLines(ToQString(locale.Translate(record.Items)));
    const int current = list->currentRow();
    list->clear();
    list->addItems(items);
    if (current < list->count())
        list->setCurrentRow(current);
}

// Visits the form, then its named descendants in pre-order, never entering a
// self-translating widget.
void ForEachComponent(QWidget* form, const std::function<void(QObject*, bool)>& visit)
{
    visit(form, true);
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* child : parent->children()) {
            if (IsSelfTranslating(child))
                continue;
            // An unnamed object is skipped, but its children are still walked, so named controls
            // inside unnamed containers are found.
            if (!child->objectName().isEmpty())
                visit(child, false);
            walk(child);
        }
    };
    walk(form);
}

} // namespace

TStringStorage::TStringStorage() : TStringStorage(Locale()) {}

TStringStorage::TStringStorage(TLocale& locale) : m_locale(locale) {}

void TStringStorage::StoreForm(QWidget* form)
{
    if (!form)
        return;
    // Forgetting first lets a form be stored again without duplicating its records.
    ForgetForm(form);
    m_forms.emplace_back(form);
    const std::string formName = ToUtf8(form->objectName());
    ForEachComponent(form, [&](QObject* component, bool isForm) {
        TStringRecord record = ReadRecord(formName, component, isForm);
        // A component with no string at all gets no record, so later translation leaves it
        // unchanged.
        if (!record.Caption.empty() || !record.Hint.empty() || !record.Text.empty() || !record.Items.empty()
            || !record.Lines.empty())
            m_records.push_back(std::move(record));
    });
}

void TStringStorage::ForgetForm(QWidget* form)
{
    if (!form)
        return;
    const std::string formName = ToUtf8(form->objectName());
    std::erase_if(m_records, [&](const TStringRecord& r) { return r.FormName == formName; });
    // Forms destroyed without ForgetForm have left null pointers behind.
    std::erase_if(m_forms, [&](const QPointer<QWidget>& f) { return f.isNull() || f == form; });
}

void TStringStorage::TranslateForm(QWidget* form)
{
    if (!form)
        return;
    const std::string formName = ToUtf8(form->objectName());
    ForEachComponent(form, [&](QObject* component, bool isForm) { Translate(formName, component, isForm); });
}

void TStringStorage::TranslateComponent(const std::string& formName, QObject* component)
{
    if (!component)
        return;
    // Membership among the registered forms decides whether the window title counts as this
    // component's caption.
    const bool isForm = std::any_of(m_forms.begin(), m_forms.end(),
                                    [&](const QPointer<QWidget>& f) { return f == component; });
    Translate(formName, component, isForm);
}

void TStringStorage::Translate(const std::string& formName, QObject* component, bool isForm)
{
    const std::string name = ToUtf8(component->objectName());
    // The first record with both names is used, so two components of one name in a form share it.
    const auto record = std::find_if(m_records.begin(), m_records.end(), [&](const TStringRecord& r) {
        return r.FormName == formName && r.ComponentName == name;
    });
    if (record == m_records.end())
        return;
    const QSignalBlocker blocker(component);
    auto translated = [&](const std::string& english) { return ToQString(m_locale.Translate(english)); };
    WriteCaption(component, isForm, translated(record->Caption));
    // A hint is written only to components that already carry the hint property, so translation
    // adds none to others.
    if (component->property(HintProperty).isValid())
        SetHint(component, translated(record->Hint));
    if (Tag(component) != TranslatedTag)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(component))
        edit->setText(translated(record->Text));
    else if (auto* combo = qobject_cast<QComboBox*>(component))
        WriteCombo(combo, *record, m_locale);
    else if (auto* list = qobject_cast<QListWidget*>(component))
        WriteList(list, *record, m_locale);
    else if (auto* lines = qobject_cast<QPlainTextEdit*>(component))
        lines->setPlainText(translated(record->Lines).replace(ListSeparator, QStringLiteral("\n")));
}

std::vector<QWidget*> TStringStorage::Forms() const
{
    std::vector<QWidget*> forms;
    // Destroyed forms leave null pointers until the next ForgetForm, so they are filtered out
    // here.
    for (const QPointer<QWidget>& form : m_forms)
        if (form)
            forms.push_back(form);
    return forms;
}

TStringStorage& StringStorage()
{
    // Created on first use and kept until the program ends; every form that takes the default
    // storage shares it.
    static TStringStorage storage;
    return storage;
}

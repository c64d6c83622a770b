#pragma once
// Form translation. A form records the English strings of itself and of its
// named components when it is created (StoreForm), and is translated from
// those strings whenever the language changes or it is shown (TranslateForm),
// so it can switch between languages any number of times.
//
// The components of a form are its descendant objects with an object name,
// in pre-order (actions, menus and tab pages included); the walk does not
// enter a widget marked self-translating (a hosted control). What each kind
// of component has:
//   Caption  button and label text, group box title, action text, menu title,
//            a tab page's tab text, the form's window title
//   Hint     the dynamic property "hint" ("short|long"; see SetHint)
//   Text, Items, Lines  only with the dynamic property tag = 55555: a line
//            edit's text, a combo box's edit text (or selected item) and items,
//            a list widget's items, a plain text edit's lines
// Values are assigned with the component's signals blocked, so a translation
// raises no change events.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "uLocalization.h"

// The initial strings of one component of one registered form, trimmed.
// Items and Lines hold their lines joined by the two characters "\n".
struct TStringRecord {
    std::string FormName;
    std::string ComponentName; // the form's name for the form's own record
    std::string Caption;
    std::string Hint;
    std::string Text;
    std::string Items;
    std::string Lines;
};

class TStringStorage {
public:
    // Translates with this module's Locale().
    TStringStorage();
    explicit TStringStorage(TLocale& locale);
    TStringStorage(const TStringStorage&) = delete;
    TStringStorage& operator=(const TStringStorage&) = delete;

    // Registers the form and records its strings; call once when the form is
    // created, before anything translated it. Forms are told apart by their
    // object name: two forms of one name share one set of records.
    void StoreForm(QWidget* form);
    // Drops the form and its records; call before a registered form is destroyed.
    void ForgetForm(QWidget* form);
    // Gives the form and its components the current language's strings.
    void TranslateForm(QWidget* form);
    // One component of the form named formName; no record, no change.
    void TranslateComponent(const std::string& formName, QObject* component);

    std::vector<QWidget*> Forms() const;
    const std::vector<TStringRecord>& Records() const { return m_records; }

private:
    void Translate(const std::string& formName, QObject* component, bool isForm);

    TLocale& m_locale;
    std::vector<QPointer<QWidget>> m_forms;
    std::vector<TStringRecord> m_records;
};

// This module's form translation, using its Locale().
TStringStorage& StringStorage();

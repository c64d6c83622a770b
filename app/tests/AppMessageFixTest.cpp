// The program's keyboard fix on windows made for the test: TAB through the
// window's focus chain, the widgets that keep TAB, the ends of the chain and
// the arrow keys.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "uAppMessageFix.h"

namespace {

void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// first, a text edit that types TAB, a disabled and a hidden button, a spin
// box (a line edit handing its focus to the box), a button and a list, with
// a designed order that differs from the order of creation.
class TestWindow : public QWidget {
public:
    TestWindow()
    {
        auto* layout = new QVBoxLayout(this);
        for (QWidget* widget : {static_cast<QWidget*>(list), static_cast<QWidget*>(button), static_cast<QWidget*>(spin),
                                static_cast<QWidget*>(disabled), static_cast<QWidget*>(hidden),
                                static_cast<QWidget*>(text), static_cast<QWidget*>(first)})
            layout->addWidget(widget);
        list->addItems({"one", "two", "three"});
        disabled->setEnabled(false);
        hidden->hide();
        QWidget::setTabOrder(first, text);
        QWidget::setTabOrder(text, disabled);
        QWidget::setTabOrder(disabled, hidden);
        QWidget::setTabOrder(hidden, spin);
        QWidget::setTabOrder(spin, button);
        QWidget::setTabOrder(button, list);
    }

    QLineEdit* first = new QLineEdit(this);
    QPlainTextEdit* text = new QPlainTextEdit(this);
    QPushButton* disabled = new QPushButton("Disabled", this);
    QPushButton* hidden = new QPushButton("Hidden", this);
    QSpinBox* spin = new QSpinBox(this);
    QPushButton* button = new QPushButton("Button", this);
    QListWidget* list = new QListWidget(this);
};

// A window shortcut on the Down key, counted in triggered; the list has the
// focus on its first row.
void FocusListWithDownShortcut(TestWindow& window, int& triggered)
{
    auto* action = new QAction(&window);
    action->setShortcut(Qt::Key_Down);
    QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
    window.addAction(action);
    ShowActive(window);
    window.list->setCurrentRow(0);
    window.list->setFocus();
}

class AppMessageFix : public testing::Test {
protected:
    TNAppMessageFix m_fix;
};

} // namespace

TEST_F(AppMessageFix, TabStopsFollowTheDesignedOrderOnceEach)
{
    TestWindow window;
    ShowActive(window);
    QList<QWidget*> stops;
    TNAppMessageFix::CollectTabStops(&window, stops);
    EXPECT_EQ(stops, (QList<QWidget*>{window.first, window.text, window.spin, window.button, window.list}));
}

TEST_F(AppMessageFix, TabWalksTheWindowAndWrapsBothWays)
{
    TestWindow window;
    window.text->setTabChangesFocus(true);
    ShowActive(window);
    window.first->setFocus();
    const QWidget* expected[] = {window.text, window.spin, window.button, window.list, window.first};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Shift+TAB on the first stop goes to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window.list);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window.button);
    EXPECT_EQ(window.text->toPlainText(), "");
}

TEST_F(AppMessageFix, ATextEditThatTypesTabKeepsIt)
{
    TestWindow window;
    ShowActive(window);
    window.text->setFocus();
    QTest::keyClicks(window.text, "a");
    QTest::keyClick(window.text, Qt::Key_Tab);
    QTest::keyClicks(window.text, "b");
    EXPECT_EQ(window.text->toPlainText(), "a\tb");
    EXPECT_EQ(QApplication::focusWidget(), window.text);
    // Shift+TAB and a read-only text move on.
    QTest::keyClick(window.text, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window.first);
    window.text->setReadOnly(true);
    window.text->setFocus();
    QTest::keyClick(window.text, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.spin);
}

// A table that moves between its cells by TAB keeps it; set not to, it is
// one stop like any other.
TEST_F(AppMessageFix, AnItemViewThatMovesByTabKeepsIt)
{
    QWidget window;
    auto* table = new QTableWidget(2, 2, &window);
    auto* after = new QLineEdit(&window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(table);
    window.layout()->addWidget(after);
    ShowActive(window);
    ASSERT_TRUE(table->tabKeyNavigation());
    table->setCurrentCell(0, 0);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentColumn(), 1);
    table->setTabKeyNavigation(false);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(table->currentColumn(), 1);
}

TEST_F(AppMessageFix, ASingleStopOrNoneKeepsTheFocus)
{
    QWidget single;
    auto* edit = new QLineEdit(&single);
    new QPushButton("No focus", &single);
    single.findChild<QPushButton*>()->setFocusPolicy(Qt::NoFocus);
    ShowActive(single);
    edit->setFocus();
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QTest::keyClick(edit, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(QApplication::focusWidget(), edit);
    }
    QWidget empty;
    new QPushButton("No focus either", &empty);
    empty.findChild<QPushButton*>()->setFocusPolicy(Qt::NoFocus);
    ShowActive(empty);
    EXPECT_EQ(TNAppMessageFix::NextTabStop(&empty, 1), &empty);
    EXPECT_EQ(TNAppMessageFix::NextTabStop(&empty, -1), &empty);
}

TEST_F(AppMessageFix, ArrowsReachTheFocusWidgetBeforeAShortcut)
{
    TestWindow window;
    int triggered = 0;
    FocusListWithDownShortcut(window, triggered);
    QTest::keyClick(window.list, Qt::Key_Down);
    EXPECT_EQ(window.list->currentRow(), 1);
    QTest::keyClick(window.list, Qt::Key_Down);
    QTest::keyClick(window.list, Qt::Key_Up);
    EXPECT_EQ(window.list->currentRow(), 1);
    EXPECT_EQ(triggered, 0);
    // Ctrl+TAB is not ours.
    QTest::keyClick(window.list, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window.list);
}

TEST_F(AppMessageFix, AnOpenDropDownListKeepsItsKeys)
{
    QWidget window;
    auto* combo = new QComboBox(&window);
    combo->addItems({"a", "b", "c"});
    auto* other = new QLineEdit(&window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(combo);
    window.layout()->addWidget(other);
    ShowActive(window);
    combo->setFocus();
    combo->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), other);
    combo->hidePopup();
}

TEST(AppMessageFixLifetime, RemovedWithTheObject)
{
    TestWindow window;
    int triggered = 0;
    FocusListWithDownShortcut(window, triggered);
    {
        TNAppMessageFix fix;
        QTest::keyClick(window.list, Qt::Key_Down);
    }
    QTest::keyClick(window.list, Qt::Key_Down);
    EXPECT_EQ(window.list->currentRow(), 1);
    EXPECT_EQ(triggered, 1); // the window's shortcut, as without the fix
}

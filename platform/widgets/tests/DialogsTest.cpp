/*
 * Tests the dialog hook, the hourglass cursor, ProcessMessages and the latency probe. A
 * TDialogHookScope installs a callback that answers message boxes, exception reports and dialogs
 * such as the font dialog in place of a user. The innermost live scope answers, and with no scope
 * at all AnswerFromHook reports false.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Application.h"
#include "LatencyProbe.h"
#include "Dialogs.h"
#include "TFontDialog.h"

TEST(Dialogs, TheHookAnswersEveryBoxAndScopesNest)
{
    std::vector<TDialogRequest> asked;
    // Records each request and answers No, so the calls below can be checked afterwards.
    TDialogHookScope outer([&](const TDialogRequest& r) {
        asked.push_back(r);
        return TDialogAnswer{QMessageBox::No, {}};
    });
    EXPECT_EQ(MessageBox(nullptr, "Confirm", "Save the result?", QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
              QMessageBox::No);
    {
        TDialogHookScope inner([](const TDialogRequest&) { return TDialogAnswer{QMessageBox::Cancel, "x.jpg"}; });
        TDialogAnswer answer;
        // Any kind of request goes to the hook; here it gets the inner hook's text back in the
        // answer.
        ASSERT_TRUE(AnswerFromHook({"open", "Open", "", QMessageBox::NoIcon, QMessageBox::Ok}, answer));
        EXPECT_EQ(answer.Text, "x.jpg");
    }
    QApplication::setApplicationDisplayName("Lumetta test");
    // Reaches the hook as a Critical box with only Ok, titled with the display name set just above
    // and holding the exception's text.
    ShowException(nullptr, std::runtime_error("Blur: blur filter index out of bounds."));

    ASSERT_EQ(asked.size(), 2u); // the inner scope's request did not reach the outer hook
    EXPECT_EQ(asked[0].Kind, "message");
    EXPECT_EQ(asked[0].Title, "Confirm");
    EXPECT_EQ(asked[0].Text, "Save the result?");
    EXPECT_EQ(asked[0].Icon, QMessageBox::Question);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(asked[1].Title, "Lumetta test");
    EXPECT_EQ(asked[1].Text, "Blur: blur filter index out of bounds.");
    EXPECT_EQ(asked[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(asked[1].Buttons, QMessageBox::Ok);
}

TEST(Dialogs, WithoutAHookNothingAnswers)
{
    TDialogAnswer answer;
    EXPECT_FALSE(AnswerFromHook({}, answer));
}

TEST(Application, HourglassNestsAndRestores)
{
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        THourglass outer;
        {
            THourglass inner;
            // Both levels show the wait cursor; after the inner one ends, the outer one still
            // holds an override, and only after both have ended is there none.
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Application, ProcessMessagesRunsWaitingEvents)
{
    QWidget widget;
    bool ran = false;
    // Queued, so it runs only when the event loop turns, which ProcessMessages makes happen.
    QMetaObject::invokeMethod(&widget, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ran);
    ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Dialogs, AHookSetsADialogsControlsAsAUserWould)
{
    TFontDialog dialog;
    dialog.SetFont(TFont{"Arial", 12, clBlack, {}});
    bool confirm = true;
    TDialogHookScope hook([&](const TDialogRequest& r) {
        EXPECT_EQ(r.Kind, "font");
        EXPECT_EQ(r.Dialog, &dialog);
        // Clicks the bold box before answering; Ok keeps that change in Font(), and Cancel makes
        // Execute return false.
        r.Dialog->findChild<QCheckBox*>("cbBold")->click();
        return TDialogAnswer{confirm ? QMessageBox::Ok : QMessageBox::Cancel, {}};
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Font(), (TFont{"Arial", 12, clBlack, {fsBold}}));
    confirm = false;
    EXPECT_FALSE(dialog.Execute());
}

TEST(LatencyProbe, SeesTheLoopBlockedAndOnlyThen)
{
    TLatencyProbe probe;
    probe.Start();
    QElapsedTimer clock;
    clock.start();
    // 150 ms of work on the loop's thread between two turns of the loop.
    QTimer::singleShot(20, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    // Turns the loop in slices of at most 5 ms for 300 ms, so the probe ticks often and sees one
    // gap of at least the 150 ms sleep.
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.Stop();
    EXPECT_GE(probe.LongestGapMs(), 150);
    EXPECT_GT(probe.Ticks(), 10);

    // Measuring afresh forgets the gap.
    probe.Start();
    probe.Stop();
    // Started and stopped at once, so no long gap can be measured.
    EXPECT_LT(probe.LongestGapMs(), 150);
}

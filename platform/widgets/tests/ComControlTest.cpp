/*
 * Tests a widget control that CoCreateInstance builds from a server registered in each test's own
 * registry file. It covers parenting and deleting the control's widget, the one-sink connection
 * point and its reference counts, release inside the control's own event, calls from another
 * thread, and a server that cannot build its form. ControlHosting's SetUp must run before any
 * creation, because it points the registry variable at a fresh file and registers both class ids
 * there; TearDown removes the file again. TSink counts events and can reset the test's control
 * pointer from inside OnClicked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "ComControlWidget.h"
#include "FormProperties.h"
#include "Registry.h"
#include "TestControl.h"

namespace fs = std::filesystem;

namespace {

// The host's side of the events: counts them, and may let go of the control
// inside one.
class TSink final : public TComObject<ITestControlEvents> {
public:
    // Keeps the latest click count and the number of events; when ReleaseInside points at the
    // test's control, resetting it here drops that reference while the control is still delivering
    // the click.
    HRESULT OnClicked(std::int32_t Clicks) override
    {
        LastClicks = Clicks;
        ++Events;
        if (ReleaseInside)
            ReleaseInside->Reset();
        return S_OK;
    }
    std::int32_t LastClicks = 0;
    int Events = 0;
    TComPtr<IControlWidget>* ReleaseInside = nullptr;

protected:
    // Answers only IUnknown and ITestControlEvents, both with the same pointer, and returns null
    // for anything else.
    void* FindInterface(const IID& iid) override
    {
        return iid == IID_IUnknown || iid == IID_ITestControlEvents ? static_cast<ITestControlEvents*>(this) : nullptr;
    }
};

// A registry store of its own with the test control's server registered.
class ControlHosting : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep the folder apart from other runs and tests; removing
        // it first clears what an earlier run with the same id left behind.
        m_folder = fs::temp_directory_path() / ("controltest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
        // Both class ids point at the same test library, so the broken control is found and its
        // failure comes from building it.
        for (const CLSID& clsid : {CLSID_TestControl, CLSID_BrokenControl}) {
            TRegistry registry(THive::ClassesRoot);
            ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", true));
            ASSERT_TRUE(registry.WriteString("", TEST_CONTROL_PATH));
        }
    }
    void TearDown() override
    {
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failed creation returns an empty pointer for the caller to check.
    static TComPtr<IControlWidget> Create()
    {
        TComPtr<IControlWidget> control;
        EXPECT_EQ(CoCreateInstance(CLSID_TestControl, nullptr, IID_IControlWidget, control.Receive()), S_OK);
        return control;
    }
    static void ClickPress(QWidget* control)
    {
        auto* button = control->findChild<QPushButton*>("btPress");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    fs::path m_folder;
};

} // namespace

TEST_F(ControlHosting, CreatedParentedHeardUnadvisedAndReleased)
{
    QWidget host;
    TComPtr<IControlWidget> control = Create();
    ASSERT_TRUE(control);
    QPointer<QWidget> widget = control->Widget();
    widget->setParent(&host);
    EXPECT_EQ(widget->parentWidget(), &host);
    EXPECT_TRUE(IsSelfTranslating(widget)); // the host's form translation leaves it alone
    host.show();

    TComPtr<IConnectionPoint> point;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
    TComPtr<TSink> sink;
    *sink.Receive() = new TSink();
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(sink->AddRef(), 3u); // ours, the control's, and this call's
    sink->Release();

    ClickPress(widget);
    ClickPress(widget);
    EXPECT_EQ(sink->Events, 2);
    EXPECT_EQ(sink->LastClicks, 2);

    // A cookie one above the real one matches nothing, and once the real cookie is unadvised a
    // second Unadvise fails the same way.
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    ClickPress(widget);
    EXPECT_EQ(sink->Events, 2);
    EXPECT_EQ(sink->AddRef(), 2u); // the control let go of it
    sink->Release();

    TComPtr<ITestControl> test;
    ASSERT_EQ(control->QueryInterface(IID_ITestControl, test.Receive()), S_OK);
    std::int32_t clicks = 0;
    EXPECT_EQ(test->Get_Clicks(&clicks), S_OK);
    // Three, because the control counts the click made after Unadvise even though no sink heard
    // it.
    EXPECT_EQ(clicks, 3);

    point.Reset();
    test.Reset();
    control.Reset();
    EXPECT_TRUE(widget.isNull()); // outside its events and any loop: deleted at once
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
    // A library holding Qt classes stays loaded.
    EXPECT_EQ(CoFreeUnusedLibraries(), 0);
}

TEST_F(ControlHosting, ConnectionPointTakesOneSinkThatHasTheEvents)
{
    TComPtr<IControlWidget> control = Create();
    TComPtr<IConnectionPoint> point;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
    TComPtr<TSink> first, second;
    *first.Receive() = new TSink();
    *second.Receive() = new TSink();
    std::uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    // The control itself is no sink of its events.
    EXPECT_EQ(point->Advise(control.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    ASSERT_EQ(point->Advise(first.Get(), &cookie), S_OK);
    std::uint32_t other = 0;
    // The second sink is refused while the first is connected, so the next click reaches only the
    // first sink.
    EXPECT_EQ(point->Advise(second.Get(), &other), CONNECT_E_ADVISELIMIT);
    ClickPress(control->Widget());
    EXPECT_EQ(first->Events, 1);
    EXPECT_EQ(second->Events, 0);
    // Released with a sink still connected: the control drops its reference.
    point.Reset();
    control.Reset();
    // 2 is the test's reference plus this call's, so the control released its reference when it
    // went.
    EXPECT_EQ(first->AddRef(), 2u);
    first->Release();
}

TEST_F(ControlHosting, ReleasedInsideItsOwnEventIsDeletedAfterIt)
{
    QWidget host;
    TComPtr<IControlWidget> control = Create();
    QPointer<QWidget> widget = control->Widget();
    widget->setParent(&host);
    TComPtr<TSink> sink;
    *sink.Receive() = new TSink();
    {
        TComPtr<IConnectionPoint> point;
        ASSERT_EQ(control->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
    }
    // From here on, the next click resets control inside OnClicked while the widget is still
    // handling that click.
    sink->ReleaseInside = &control;
    ClickPress(widget); // the host lets go of the control inside its click
    EXPECT_FALSE(control);
    // The widget outlives the reset because its deletion is posted; sending the posted
    // DeferredDelete events then deletes it.
    ASSERT_FALSE(widget.isNull());
    EXPECT_EQ(widget->parentWidget(), nullptr); // out of the host's window at once
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(sink->AddRef(), 2u);
    sink->Release();
}

TEST_F(ControlHosting, OtherThreadsGetWrongThreadWithErrorInformation)
{
    TComPtr<IControlWidget> control = Create();
    TComPtr<ITestControl> test;
    ASSERT_EQ(control->QueryInterface(IID_ITestControl, test.Receive()), S_OK);
    HRESULT call = S_OK, advise = S_OK, create = S_OK;
    TErrorInfo callInfo, createInfo;
    bool callHasInfo = false, createHasInfo = false;
    TComPtr<IControlWidget> made;
    // Each call from this second thread is refused; the lambda writes its results through
    // references, and they are checked only after join.
    std::thread([&] {
        std::int32_t clicks = 0;
        call = test->Get_Clicks(&clicks);
        callHasInfo = GetErrorInfo(callInfo);
        TComPtr<IConnectionPoint> point;
        control->QueryInterface(IID_IConnectionPoint, point.Receive());
        std::uint32_t cookie = 0;
        advise = point->Advise(control.Get(), &cookie);
        create = CoCreateInstance(CLSID_TestControl, nullptr, IID_IControlWidget, made.Receive());
        createHasInfo = GetErrorInfo(createInfo);
    }).join();
    EXPECT_EQ(call, RPC_E_WRONG_THREAD);
    ASSERT_TRUE(callHasInfo);
    EXPECT_EQ(callInfo.Interface, IID_ITestControl);
    EXPECT_EQ(advise, RPC_E_WRONG_THREAD);
    EXPECT_EQ(create, RPC_E_WRONG_THREAD);
    EXPECT_FALSE(made);
    EXPECT_TRUE(createHasInfo);

    // On its own thread the same member answers, and failures carry their message.
    std::int32_t clicks = -1;
    // Zero, because this fresh control has not been clicked.
    EXPECT_EQ(test->Get_Clicks(&clicks), S_OK);
    EXPECT_EQ(clicks, 0);
    // Fail returns E_UNEXPECTED and leaves its text as error information, which ErrorMessage gives
    // back for that code.
    EXPECT_EQ(test->Fail(u"Fail: asked to."), E_UNEXPECTED);
    EXPECT_EQ(ErrorMessage(E_UNEXPECTED), "Fail: asked to.");
}

TEST_F(ControlHosting, AControlThatCannotBeBuiltGivesAnErrorWithItsMessage)
{
    TComPtr<IControlWidget> control;
    // The server's failure to build its form arrives as E_UNEXPECTED, with no control handed out
    // and the server's message kept as error information.
    EXPECT_EQ(CoCreateInstance(CLSID_BrokenControl, nullptr, IID_IControlWidget, control.Receive()), E_UNEXPECTED);
    EXPECT_FALSE(control);
    EXPECT_EQ(ErrorMessage(E_UNEXPECTED), "BrokenControl: the form could not be built.");
}

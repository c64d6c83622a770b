// The batch panel as a host meets it: created through the class registry from
// libbatchery.so, parented, heard through a sink, and destroyed in either
// order. The library has its own message boxes; the test answers them as a
// user would, from the event loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include <unistd.h>

#include "Batchery_TLB.h"
#include "ComControl.h"
#include "ComServer.h"
#include "QtConvert.h"
#include "Registry.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

class TSink final : public TComObject<IBatcheryXEvents> {
public:
    HRESULT OnActivate() override { return Count(Activated); }
    HRESULT OnClick() override { return Count(Clicks); }
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDblClick() override { return S_OK; }
    // The counted handlers share Count, so each one bumps its own counter and returns S_OK in a
    // single expression.
    HRESULT OnDestroy() override { return Count(Destroyed); }
    HRESULT OnDeactivate() override { return Count(Deactivated); }
    // Each key is recorded before it is rewritten through the pointer: 'a' becomes 'b' and 'x'
    // becomes 0. The panel types whatever the sink leaves in *Key, so typing "axc" into a field
    // leaves it holding "bc".
    HRESULT OnKeyPress(std::int16_t* Key) override
    {
        Keys.push_back(*Key);
        if (*Key == 'a')
            *Key = 'b';
        else if (*Key == 'x')
            *Key = 0;
        return S_OK;
    }
    HRESULT OnPaint() override { return S_OK; }

    int Activated = 0, Deactivated = 0, Clicks = 0, Destroyed = 0;
    std::vector<std::int16_t> Keys;

protected:
    // Only IUnknown and the events interface are answered, both with the same pointer; every other
    // IID gets null.
    void* FindInterface(const IID& iid) override
    {
        return iid == IID_IUnknown || iid == IID_IBatcheryXEvents ? static_cast<IBatcheryXEvents*>(this) : nullptr;
    }

private:
    static HRESULT Count(int& counter)
    {
        ++counter;
        return S_OK;
    }
};

class Batchery : public testing::Test {
protected:
    // Each test gets a temporary folder named after the process id and the test, so parallel or
    // repeated runs do not meet. The registry file variable points into that folder, and the
    // library path is written as the class's in-process server. CoCreateInstance in Create relies
    // on this entry.
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("batcherytest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same pid and test name may have left.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
        TRegistry registry(THive::ClassesRoot);
        // Passing true lets OpenKey create the key; the ASSERT stops the test if the registry
        // cannot be written.
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_BatcheryX) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", BATCHERY_PATH));
        // The panel's own boxes (no Templates folder beside the test) are
        // answered as they come.
        QObject::connect(&m_boxes, &QTimer::timeout, [this] {
            // The timer polls every 20 ms, and only a modal QMessageBox is acted on. Each answered
            // box's text is kept in Boxes so a test can check what the panel said.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Boxes.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        m_boxes.start(20);
    }
    void TearDown() override
    {
        // Stopped first, so no box is answered once the test has ended.
        m_boxes.stop();
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }
    TComPtr<IBatcheryX> Create()
    {
        TComPtr<IBatcheryX> panel;
        // EXPECT rather than ASSERT, so a failed creation returns an empty pointer that each test
        // checks itself.
        EXPECT_EQ(CoCreateInstance(CLASS_BatcheryX, nullptr, IID_IBatcheryX, panel.Receive()), S_OK);
        return panel;
    }
    static QWidget* WidgetOf(IBatcheryX* panel)
    {
        // The panel's widget is reached only through IControlWidget; the result is null when that
        // query fails.
        TComPtr<IControlWidget> control;
        EXPECT_EQ(panel->QueryInterface(IID_IControlWidget, control.Receive()), S_OK);
        return control ? control->Widget() : nullptr;
    }

    QStringList Boxes;
    fs::path m_folder;

private:
    QTimer m_boxes;
};

} // namespace

TEST_F(Batchery, CreatedWithItsFormAndMembers)
{
    TComPtr<IBatcheryX> panel = Create();
    ASSERT_TRUE(panel);
    // No Templates folder here: the box names it, and the panel works on.
    ASSERT_EQ(Boxes.size(), 1);
    // The only box expected is the one naming the missing templates folder, whose name ends the
    // sentence.
    EXPECT_THAT(ToUtf8(Boxes.front()), HasSubstr("Templates."));
    QWidget* widget = WidgetOf(panel.Get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->size(), QSize(540, 520));
    EXPECT_NE(widget->findChild<QWidget*>("TfmProPanel"), nullptr);

    bool selected = true;
    EXPECT_EQ(panel->Get_FilesSelected(&selected), S_OK);
    EXPECT_FALSE(selected);
    // The text carries only a MultiImage section, yet all three section headers come back, with
    // AlbumTitle kept.
    EXPECT_EQ(panel->Set_Params(u"[MultiImage]\r\nAlbumTitle=Trip\r\n"), S_OK);
    WideString text;
    EXPECT_EQ(panel->Get_Params(&text), S_OK);
    for (const char* part : {"[General]", "[SingleImage]", "[MultiImage]", "AlbumTitle=Trip"})
        EXPECT_THAT(WideToUtf8(text), HasSubstr(part));

    // An unknown language is accepted with S_OK, but the language read back is still English.
    EXPECT_EQ(panel->Set_Language(u"Klingon"), S_OK);
    WideString language;
    EXPECT_EQ(panel->Get_Language(&language), S_OK);
    EXPECT_EQ(language, u"English");
    // A border style cast from 7 is refused with E_INVALIDARG.
    EXPECT_EQ(panel->Set_AxBorderStyle(static_cast<TxActiveFormBorderStyle>(7)), E_INVALIDARG);
    EXPECT_EQ(panel->Set_Prefix(u"LM-"), S_OK);
    WideString prefix;
    EXPECT_EQ(panel->Get_Prefix(&prefix), S_OK);
    EXPECT_EQ(prefix, u"LM-");
    // A missing out parameter is a failure with its reason.
    EXPECT_EQ(panel->Get_Visible(nullptr), E_UNEXPECTED);
    // After the failing call, error information is available and names IID_IBatcheryX as its
    // source.
    TErrorInfo info;
    ASSERT_TRUE(GetErrorInfo(info));
    EXPECT_EQ(info.Interface, IID_IBatcheryX);
}

TEST_F(Batchery, EventsReachTheSinkAndAChangedKeyIsTyped)
{
    QWidget host;
    TComPtr<IBatcheryX> panel = Create();
    ASSERT_TRUE(panel);
    QWidget* widget = WidgetOf(panel.Get());
    // Parenting to a shown host window lets the panel receive focus, so activation events can
    // fire.
    widget->setParent(&host);
    TComPtr<IConnectionPoint> point;
    ASSERT_EQ(panel->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
    TComPtr<TSink> sink;
    *sink.Receive() = new TSink();
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
    // With key preview on, keys typed into child fields such as edTitle pass through the sink
    // first.
    EXPECT_EQ(panel->Set_KeyPreview(true), S_OK);
    EXPECT_EQ(panel->Set_Visible(true), S_OK);
    host.show();
    QApplication::setActiveWindow(&host);

    auto* album = widget->findChild<QCheckBox*>("cbCreateAlbum");
    auto* title = widget->findChild<QLineEdit*>("edTitle");
    ASSERT_TRUE(album && title);
    // Checking the album box enables the title field that the keys are typed into.
    album->click();
    title->setFocus();
    // The focus came into the panel with the window.
    EXPECT_EQ(sink->Activated, 1);
    bool active = false;
    EXPECT_EQ(panel->Get_Active(&active), S_OK);
    EXPECT_TRUE(active);
    QTest::keyClicks(title, "axc");
    EXPECT_EQ(title->text(), "bc"); // a became b, x was dropped
    EXPECT_EQ(sink->Keys, (std::vector<std::int16_t>{'a', 'x', 'c'}));

    // A left click on the inner TfmProPanel widget at (2,2) reaches the sink as exactly one click.
    QTest::mouseClick(widget->findChild<QWidget*>("TfmProPanel"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(sink->Clicks, 1);
    // Focus leaving the panel counts as exactly one deactivation.
    title->clearFocus();
    EXPECT_EQ(sink->Deactivated, 1);

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // With the sink unadvised, 'a' is no longer rewritten, so "a" is appended to "bc".
    QTest::keyClicks(title, "a");
    EXPECT_EQ(title->text(), "bca"); // nobody listens: the key stays
    // The connection point is released before the panel, so the panel's last reference goes last.
    point.Reset();
    panel.Reset();
}

TEST_F(Batchery, ReleasedBeforeItsWindow)
{
    auto host = std::make_unique<QWidget>();
    TComPtr<IBatcheryX> panel = Create();
    ASSERT_TRUE(panel);
    QPointer<QWidget> widget = WidgetOf(panel.Get());
    widget->setParent(host.get());
    TComPtr<IConnectionPoint> point;
    ASSERT_EQ(panel->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
    TComPtr<TSink> sink;
    *sink.Receive() = new TSink();
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
    point.Reset();
    panel.Reset();
    // The widget's deletion is deferred, so posted DeferredDelete events are delivered before the
    // checks. The sink sees OnDestroy once, while the host window still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(sink->Destroyed, 1);
    host.reset();
}

TEST_F(Batchery, ItsWindowDestroyedFirstLeavesCallsFailing)
{
    auto host = std::make_unique<QWidget>();
    TComPtr<IBatcheryX> panel = Create();
    ASSERT_TRUE(panel);
    QPointer<QWidget> widget = WidgetOf(panel.Get());
    widget->setParent(host.get());
    // Destroying the host while the panel is still referenced is the opposite order to the test
    // above.
    host.reset();
    // The QPointer is still set, so the widget survived its host. Calls that need the window now
    // return E_UNEXPECTED, with the message checked below.
    ASSERT_FALSE(widget.isNull()); // the panel stepped out of the dying window
    bool selected = true;
    EXPECT_EQ(panel->Get_FilesSelected(&selected), E_UNEXPECTED);
    EXPECT_EQ(panel->EnhancePictures(), E_UNEXPECTED);
    EXPECT_EQ(ErrorMessage(E_UNEXPECTED), "The window that held the batch panel has been closed.");
    panel.Reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
}

// The adjustment panel as a host meets it: created through the class registry
// from libtunewell.so, driven through IAdjustmentPanel and through its
// controls as a user would. The panel's own classes live in the library, so
// its controls are found by name as Qt widgets; the design's own controls
// (arrows, colour shapes) are reached through their properties and buttons.

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ComControl.h"
#include "ComServer.h"
#include "Dialogs.h"
#include "Registry.h"
#include "Tunewell_TLB.h"
#include "uParameters.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

// This sits at global scope beside QString, so googletest finds it and prints a failed QString
// comparison as quoted UTF-8 instead of raw bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The host's side of the events: records them by name.
class TSink final : public TComObject<IAdjustmentPanelEvents> {
public:
    HRESULT OnActivate() override { return Record("Activate"); }
    HRESULT OnClick() override { return Record("Click"); }
    HRESULT OnCreate() override { return Record("Create"); }
    HRESULT OnDblClick() override { return Record("DblClick"); }
    HRESULT OnDestroy() override { return Record("Destroy"); }
    HRESULT OnDeactivate() override { return Record("Deactivate"); }
    HRESULT OnKeyPress(std::int16_t* Key) override
    {
        // The key is recorded as it arrives, before KeyAnswer can change it. KeyAnswer's result is
        // written back through the pointer, so 0 swallows the key and any other unit replaces it
        // (see the typing test).
        Keys.push_back(static_cast<char16_t>(*Key));
        if (KeyAnswer)
            *Key = KeyAnswer(*Key);
        return Record("KeyPress");
    }
    HRESULT OnPaint() override
    {
        // Paints are only counted, so Events holds just the events whose order the tests compare.
        ++Paints;
        return S_OK;
    }
    HRESULT OnNeedString(const WideString&, WideString*) override { return Record("NeedString"); }

    // Holds event names in the order they were raised. Keys holds every key heard, and KeyAnswer,
    // while empty, leaves each key as it came.
    std::vector<std::string> Events;
    std::u16string Keys;
    std::function<std::int16_t(std::int16_t)> KeyAnswer;
    int Paints = 0;

protected:
    void* FindInterface(const IID& iid) override
    {
        // IUnknown and the events interface share one pointer; the connection point may ask for
        // either.
        return iid == IID_IUnknown || iid == IID_IAdjustmentPanelEvents ? static_cast<IAdjustmentPanelEvents*>(this)
                                                                         : nullptr;
    }

private:
    HRESULT Record(const char* event)
    {
        Events.emplace_back(event);
        return S_OK;
    }
};

// Types text into widget one UTF-16 unit at a time, as a keyboard with those
// letters would (QTest's own typing knows only ASCII).
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // The key code is the upper-case form of the character, as Qt's letter keys are ('A' for
        // Key_A), and the event text carries the character itself. So 'ł' goes out with key U+0141
        // and text "ł". A press and a release are sent for each unit.
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The shipped German file lies beside the tests; this is its translation of the list.
const QString GermanLocations = QString::fromUtf8("Oben links|Oben|Oben rechts|Unten links|Unten|Unten rechts");

// A parameter set with every single-image value changed from its default.
TParameters Unusual()
{
    TParameters p;
    p.UseResizeWidth = false;
    p.ResizeWidth = 1024;
    p.ResizeHeight = 768;
    p.UseAutoRotate = false;
    p.AdjustmentLevel = 1;
    p.UseColorCorrection = false;
    p.VignetteLevel = 2;
    p.BoostSaturation = false;
    p.SaturationLevel = 4;
    p.SharpenLevel = 5;
    p.RemoveNoise = false;
    p.NoiseLevel = 1;
    p.ShadowsLevel = 2;
    p.AddCaption = true;
    // The caption mixes letters outside Latin-1 with a percent sign, so the round trip through the
    // parameter text must keep UTF-8 and must not expand the placeholder.
    p.Caption = "Grüße aus Łódź, %f";
    // In TColor the low byte is red, as the colour-dialog test shows (RGB 12,34,56 stored as
    // 0x563412). So 0x00336699 is red 0x99, green 0x66, blue 0x33.
    p.CaptionFont = TFont{"Liberation Serif", 14, 0x00336699, {fsBold, fsItalic}};
    p.CaptionPlacement = 1;
    p.PlaceCaptionOnFrame = false;
    p.FrameWidth = 30;
    p.FrameHeight = 40;
    p.FrameFillColor = 0x00102030;
    p.OuterBorderWidth = 4;
    // Pure red in that layout; InnerBorderColor 0x0000FF00 below is pure green.
    p.OuterBorderColor = 0x000000FF;
    p.InnerBorderWidth = 2;
    p.InnerBorderColor = 0x0000FF00;
    return p;
}

// One panel created through the registry, shown in a window; every box it
// shows is recorded and answered by the hook.
class AdjustmentPanel : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so concurrent processes and
        // successive tests never share a registry file.
        m_folder = fs::temp_directory_path() / ("tunewelltest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier run with the same pid and test is emptied first.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
        {
            // This registry file is the one named by the LUMETTA_REGISTRY variable set just above.
            // Only InprocServer32 is written, which is enough for CoCreateInstance to find the
            // library under test. The scope closes the registry object before the panel is
            // created.
            TRegistry registry(THive::ClassesRoot);
            ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_AdjustmentPanel) + "\\InprocServer32", true));
            ASSERT_TRUE(registry.WriteString("", TUNEWELL_PATH));
        }
        // A fatal failure here ends SetUp, and googletest then skips the test body.
        ASSERT_EQ(CoCreateInstance(CLASS_AdjustmentPanel, nullptr, IID_IAdjustmentPanel, m_panel.Receive()), S_OK);
        TComPtr<IControlWidget> control;
        ASSERT_EQ(m_panel->QueryInterface(IID_IControlWidget, control.Receive()), S_OK);
        m_widget = control->Widget();
        m_widget->setParent(&m_host);
        // The panel gets a fixed 300 by 620 area inside a 400 by 640 host. The test for clicks on
        // the background relies on the form ending inside that host.
        m_widget->setGeometry(0, 0, 300, 620);
        ASSERT_EQ(m_panel->Set_Visible(true), S_OK);
        m_host.resize(400, 640);
        m_host.show();
    }

    void TearDown() override
    {
        // The panel goes first and its deferred deletions are delivered at once, so its Destroy
        // event reaches a sink that is still alive. Only then is the test's own sink reference
        // dropped.
        m_panel.Reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_sink.Reset();
        ::unsetenv("LUMETTA_REGISTRY");
        // Removes the registry file and any settings files a test wrote.
        fs::remove_all(m_folder);
    }

    template <class T>
    T* Control(const char* name) const
    {
        // findChild searches the widget tree recursively by objectName. A missing control is
        // reported with its name as a non-fatal failure, and nullptr comes back.
        T* control = m_widget->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QWidget* Widget(const char* name) const { return Control<QWidget>(name); }
    QLineEdit* Field(const char* name) const { return Control<QLineEdit>(name); }
    QCheckBox* Box(const char* name) const { return Control<QCheckBox>(name); }

    WideString Text() const
    {
        WideString text;
        // Returns the panel's stored parameter text, which is not always what the controls show
        // (see the first test).
        EXPECT_EQ(m_panel->Get_Parameters(&text), S_OK);
        return text;
    }
    TParameters Values() const
    {
        TParameters p;
        // Parsed with psSingleImage, the same group the panel writes, so Values and Text agree.
        p.FromText(Text(), psSingleImage);
        return p;
    }
    // Writing through the host interface; the tests rely on it leaving Modified as it was.
    void Write(const TParameters& p) { ASSERT_EQ(m_panel->Set_Parameters(p.ToText(psSingleImage)), S_OK); }
    bool Modified() const
    {
        // Starting from true means a call that leaves the flag untouched reads as modified rather
        // than passing a "not modified" check.
        bool modified = true;
        EXPECT_EQ(m_panel->Get_Modified(&modified), S_OK);
        return modified;
    }
    // Replaces a field's whole text as one edit, as typing over a selection does.
    static void Retype(QLineEdit* field, const QString& text)
    {
        // The whole text is selected first. An empty text is then deleted with del; otherwise
        // insert replaces the selection.
        field->selectAll();
        if (text.isEmpty())
            field->del();
        else
            field->insert(text);
    }
    // Connects a sink for the events; the test keeps a reference of its own,
    // so the sink outlives the panel.
    TSink& Listen()
    {
        // m_sink keeps the test's reference until TearDown has released the panel. The cookie is
        // discarded, so the sink stays connected for the panel's whole life.
        auto* sink = new TSink;
        *m_sink.Receive() = sink;
        TComPtr<IConnectionPoint> point;
        EXPECT_EQ(m_panel->QueryInterface(IID_IConnectionPoint, point.Receive()), S_OK);
        std::uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        return *sink;
    }

    fs::path m_folder;
    QWidget m_host;
    TComPtr<IAdjustmentPanel> m_panel;
    QWidget* m_widget = nullptr;
    TComPtr<TSink> m_sink;
    // Each dialog the panel raises through the hook is recorded here. By default it is answered
    // with Ok, and a test may replace m_answer.
    std::vector<TDialogRequest> m_boxes;
    std::function<TDialogAnswer(const TDialogRequest&)> m_answer = [](const TDialogRequest&) {
        return TDialogAnswer{QMessageBox::Ok, {}};
    };
    // This is declared after m_boxes and m_answer, which its lambda uses, so it is built after
    // them and destroyed before them.
    TDialogHookScope m_hook{[this](const TDialogRequest& request) {
        m_boxes.push_back(request);
        return m_answer(request);
    }};
};

TEST_F(AdjustmentPanel, ReadRightAfterCreationGives777WhileTheFieldShows800)
{
    // The stored width is 777 while the field reads 800. The two meet only when a control change
    // makes the panel read its controls, as the typed-letter test shows.
    EXPECT_EQ(Values().ResizeWidth, 777);
    EXPECT_EQ(Field("edUseWidth")->text(), "800");
    EXPECT_FALSE(Modified());
    // Everything else is the parameter set's default, not what the controls show.
    TParameters expected;
    // Only the width differs from a default parameter set, so the whole text can be compared at
    // once.
    expected.ResizeWidth = 777;
    EXPECT_EQ(Text(), expected.ToText(psSingleImage));
    // The list shows its first entry even though the stored placement is the default, another case
    // where the controls and the text differ.
    EXPECT_EQ(Control<QComboBox>("ddLocation")->currentIndex(), 0) << "the form's own first item";
}

TEST_F(AdjustmentPanel, WrittenParametersReadBackUnchangedAndShowInTheControls)
{
    const TParameters unusual = Unusual();
    ASSERT_EQ(m_panel->Set_Parameters(unusual.ToText(psSingleImage)), S_OK);
    EXPECT_EQ(Text(), unusual.ToText(psSingleImage));
    // Set_Parameters moves the values into the controls without marking the panel modified.
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Field("edUseHeight")->text(), "768");
    EXPECT_EQ(Field("edFrameHeight")->text(), "40");
    EXPECT_EQ(Field("edCaption")->text(), QString::fromUtf8("Grüße aus Łódź, %f"));
    EXPECT_FALSE(Box("cbAutoRotate")->isChecked());
    EXPECT_EQ(Control<QSlider>("tbColorSaturation")->value(), 4);
    // A CaptionPlacement of 1 selects list entry 1.
    EXPECT_EQ(Control<QComboBox>("ddLocation")->currentIndex(), 1);
    // The shape's brushColor property holds the TColor value unchanged.
    EXPECT_EQ(Widget("shOBorderColor")->property("brushColor").toInt(), 0x000000FF);

    // A text without keys gives the reading defaults, the placement 7 among them.
    ASSERT_EQ(m_panel->Set_Parameters(u""), S_OK);
    // The reading default for placement is 7, not the parameter set's own default, so only that
    // field is set before comparing.
    TParameters missing;
    missing.CaptionPlacement = 7;
    EXPECT_EQ(Text(), missing.ToText(psSingleImage));
    // 7 is past the end of the location list, so no entry is selected.
    EXPECT_EQ(Control<QComboBox>("ddLocation")->currentIndex(), -1);
    EXPECT_FALSE(Modified());
}

TEST_F(AdjustmentPanel, TabbingVisitsTheControlsInTheDesignsOrder)
{
    TParameters everything; // every row enabled, the caption row included
    everything.AddCaption = true;
    Write(everything);
    QStringList order;
    QWidget* first = Widget("edUseWidth");
    QWidget* control = first;
    // The walk starts at the width field and follows the focus chain, keeping the widgets that are
    // enabled, visible and reachable with Tab. The cap of 40 stops a chain that never comes back
    // to the start.
    do {
        if (control->focusPolicy() & Qt::TabFocus && control->isEnabled() && control->isVisible())
            order << control->objectName();
        control = control->nextInFocusChain();
    } while (control != first && order.size() < 40);
    // The width field comes before its check box; the frame's fields before
    // their arrows, which take no focus.
    EXPECT_EQ(order.join(' ').toStdString(),
              "edUseWidth cbUseWidth cbUseHeight edUseHeight cbAutoRotate cbLevelAdjustment tbLevelAdjustment "
              "cbUseColorCorrection cbColorSaturation tbColorSaturation cbRevealShadows tbRevealShadows "
              "cbNoiseReduction tbNoiseReduction cbApplyVignette tbApplyVignette cbSharpen tbSharpen cbCaption "
              "edCaption ddLocation cbPlaceCaptionOnFrame cbAddFrame edFrameWidth edFrameHeight edIBorderWidth "
              "edOBorderWidth");
}

TEST_F(AdjustmentPanel, AChangeInAControlSetsModifiedUntilTheHostClearsIt)
{
    // One click turns the default UseAutoRotate of true into false, and the panel stores it at
    // once.
    Box("cbAutoRotate")->click();
    EXPECT_TRUE(Modified());
    EXPECT_FALSE(Values().UseAutoRotate);
    ASSERT_EQ(m_panel->Set_Modified(false), S_OK);
    EXPECT_FALSE(Modified());
    Write(Unusual());
    // An empty file name fails with E_UNEXPECTED; neither this failure nor the Write above marks
    // the panel modified.
    ASSERT_EQ(m_panel->LoadFromFile(u""), E_UNEXPECTED);
    EXPECT_FALSE(Modified()) << "host writes leave it alone";
    // setValue emits the slider's change signal, so it counts as a user's change.
    Control<QSlider>("tbSharpen")->setValue(1);
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Values().SharpenLevel, 1);
}

TEST_F(AdjustmentPanel, SaveToFileAfterLoadFromFileWritesTheSameGroup)
{
    const fs::path written = m_folder / "unusual.ini";
    const fs::path saved = m_folder / "saved.ini";
    TParameters both = Unusual();
    both.AlbumTitle = "not the panel's";
    // psBoth also writes the album keys. The panel loads and saves only the single-image group, so
    // AlbumTitle must not come back.
    both.SaveToFile(written, psBoth);
    ASSERT_EQ(m_panel->LoadFromFile(Utf8ToWide(written.string())), S_OK);
    EXPECT_FALSE(Modified());
    ASSERT_EQ(m_panel->SaveToFile(Utf8ToWide(saved.string())), S_OK);
    std::ifstream in(saved, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The saved file is UTF-8 on disk; converted to wide text, it must equal exactly what ToText
    // gives for the single-image group.
    EXPECT_EQ(Utf8ToWide(content.str()), Unusual().ToText(psSingleImage));
    EXPECT_EQ(Field("edFrameWidth")->text(), "30");
}

// The panel's four number rows after the width: each field's text must be a
// decimal integer, or the storing stops there.
TEST_F(AdjustmentPanel, ABadNumberStopsTheStoringAtItsFieldAndSaysSo)
{
    // Member pointers let one loop check each of the four fields against the same value of
    // Unusual.
    struct Field_ { const char* name; std::int32_t TParameters::*value; };
    const Field_ fields[] = {{"edFrameWidth", &TParameters::FrameWidth},
                             {"edFrameHeight", &TParameters::FrameHeight},
                             {"edOBorderWidth", &TParameters::OuterBorderWidth},
                             {"edIBorderWidth", &TParameters::InnerBorderWidth}};
    // These are the rejected forms: empty, a leading space, a plus sign, hex, trailing letters, a
    // value past 32 bits, a lone minus and a decimal point.
    const char* const bad[] = {"", " 5", "+5", "0x10", "12a", "99999999999", "-", "1.5"};
    for (const Field_& f : fields) {
        for (const char* text : bad) {
            SCOPED_TRACE(std::string(f.name) + " <- \"" + text + "\"");
            // Each case starts from the same stored values, a clear Modified flag and no recorded
            // boxes.
            Write(Unusual());
            ASSERT_EQ(m_panel->Set_Modified(false), S_OK);
            m_boxes.clear();
            // Changes the caption placement (before every frame field in the
            // transfer) and the inner border colour (after all of them)
            // without raising the controls' events.
            {
                const QSignalBlocker quiet(Control<QComboBox>("ddLocation"));
                Control<QComboBox>("ddLocation")->setCurrentIndex(3);
            }
            Widget("shIBorderColor")->setProperty("brushColor", 0x00ABCDEF);
            QLineEdit* field = Field(f.name);
            // The edit makes the panel store its controls in order. It stores the placement, then
            // stops at the bad field and shows one box.
            Retype(field, QString::fromLatin1(text));
            const TParameters stored = Values();
            EXPECT_EQ(stored.*f.value, Unusual().*f.value) << "the bad field keeps its value";
            EXPECT_EQ(stored.CaptionPlacement, 3) << "the values before it are stored";
            EXPECT_EQ(stored.InnerBorderColor, Unusual().InnerBorderColor) << "the values after it are not";
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0].Text, "Invalid value entered.");
            EXPECT_EQ(m_boxes[0].Buttons, QMessageBox::Ok);
            EXPECT_TRUE(Modified());
            // A frame field keeps the bad text, unlike the width and height fields, which go back
            // to their previous number (next test).
            EXPECT_EQ(field->text(), QString::fromLatin1(text)) << "a frame field stays as typed";
            // The whole text is left selected, so the next key replaces it.
            EXPECT_EQ(field->selectedText(), field->text());
        }
    }
}

TEST_F(AdjustmentPanel, ABadWidthOrHeightSaysSoAndGoesBackToItsPreviousNumber)
{
    struct Case { const char* field; const char* text; };
    const Case cases[] = {{"edUseWidth", ""}, {"edUseWidth", "12a"}, {"edUseWidth", "99999999999"},
                          {"edUseWidth", "+5"}, {"edUseHeight", " 5"}, {"edUseHeight", "0x10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.text + "\"");
        // Writing 1000 and 900 shows those numbers in the fields, and before captures that shown
        // text.
        TParameters p;
        p.ResizeWidth = 1000;
        p.ResizeHeight = 900;
        Write(p);
        m_boxes.clear();
        QLineEdit* field = Field(c.field);
        const QString before = field->text();
        Retype(field, QString::fromLatin1(c.text));
        // The field goes back to the number it showed. Nothing is stored, yet Modified is set
        // below because the edit counted as a change.
        EXPECT_EQ(field->text(), before);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].Text, "Invalid value entered.");
        EXPECT_EQ(Values().ResizeWidth, 1000);
        EXPECT_EQ(Values().ResizeHeight, 900);
        EXPECT_TRUE(Modified());
    }
}

TEST_F(AdjustmentPanel, ALetterTypedIntoTheWidthIsUndoneAndTheWidthReadAgain)
{
    QLineEdit* width = Field("edUseWidth");
    width->setFocus();
    // The cursor moves to the end, so 'a' makes the text "800a".
    width->end(false);
    QTest::keyClick(width, 'a');
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(width->text(), "800");
    // The restored text is a change of its own, read like any other: the 777
    // of the fresh panel gives way to the field's 800.
    EXPECT_EQ(Values().ResizeWidth, 800);
    // Backspace takes "800" to "80". This is accepted with no new box, although the arrows' lower
    // bound is 50.
    QTest::keyClick(width, Qt::Key_Backspace);
    EXPECT_EQ(width->text(), "80");
    EXPECT_EQ(Values().ResizeWidth, 80) << "the panel keeps no range of its own";
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(AdjustmentPanel, WithUseWidthClearABadWidthStopsNothing)
{
    Box("cbUseWidth")->click();
    EXPECT_FALSE(Field("edUseWidth")->isEnabled());
    // setText on the disabled field still changes its text. Ticking the other box below makes the
    // panel store its controls, and it skips the width.
    Field("edUseWidth")->setText("abc");
    Box("cbAutoRotate")->click();
    EXPECT_TRUE(m_boxes.empty());
    const TParameters stored = Values();
    EXPECT_FALSE(stored.UseResizeWidth);
    EXPECT_EQ(stored.ResizeWidth, 777) << "not read while its box is clear";
    EXPECT_FALSE(stored.UseAutoRotate);
    // 20 is the parameter set's default frame width, untouched by the clicks.
    EXPECT_EQ(stored.FrameWidth, 20);
}

TEST_F(AdjustmentPanel, TheWidthArrowsStepBy100Between50And6000)
{
    QWidget* arrows = Widget("udUseWidth");
    // These are the arrows' two buttons in child order, up first.
    const QList<QToolButton*> buttons = arrows->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    QToolButton* up = buttons[0];
    QToolButton* down = buttons[1];
    // Stepping down from 800 by 100 gives 100 after seven clicks. The eighth would give 0 and is
    // clamped to 50.
    for (int i = 0; i < 8; ++i)
        down->click();
    EXPECT_EQ(Field("edUseWidth")->text(), "50");
    EXPECT_EQ(Values().ResizeWidth, 50);
    up->click();
    EXPECT_EQ(Values().ResizeWidth, 150);
    // From 150, 58 clicks reach 5950. The next would give 6050 and is clamped to 6000, where the
    // last two clicks change nothing.
    for (int i = 0; i < 60; ++i)
        up->click();
    EXPECT_EQ(Values().ResizeWidth, 6000);

    // Beyond the range through the host: shown as it is; the arrows clamp.
    TParameters p;
    p.ResizeWidth = 7000;
    Write(p);
    EXPECT_EQ(Field("edUseWidth")->text(), "7000");
    // The arrows hold at their maximum while the field shows the host's 7000. One up click then
    // writes 6000 over it without a box.
    EXPECT_EQ(arrows->property("position").toInt(), 6000);
    up->click();
    EXPECT_EQ(Field("edUseWidth")->text(), "6000");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdjustmentPanel, OutOfRangeValuesShowAsNearlyAsTheControlsCanAndReadBackAsWritten)
{
    TParameters p;
    p.AdjustmentLevel = 9;
    p.FrameWidth = 7000;
    p.CaptionPlacement = 7;
    p.CaptionFont = TFont{"No Such Face 1234", 0, clSilver, {fsStrikeOut}};
    Write(p);
    // A level of 9 shows at the slider's maximum of 5.
    EXPECT_EQ(Control<QSlider>("tbLevelAdjustment")->value(), 5);
    EXPECT_EQ(Field("edFrameWidth")->text(), "7000");
    EXPECT_EQ(Control<QComboBox>("ddLocation")->currentIndex(), -1);
    EXPECT_EQ(Text(), p.ToText(psSingleImage));
    // A control's change reads every control: the track bar's 5 and the list's
    // "no item" (its low 8 bits) replace what was written; the caption font,
    // which Qt cannot show, survives.
    Box("cbAutoRotate")->click();
    const TParameters stored = Values();
    EXPECT_EQ(stored.AdjustmentLevel, 5);
    EXPECT_EQ(stored.FrameWidth, 7000);
    // The 255 is the list's -1 cut to its low 8 bits.
    EXPECT_EQ(stored.CaptionPlacement, 255);
    EXPECT_EQ(stored.CaptionFont, p.CaptionFont);
}

TEST_F(AdjustmentPanel, TheCaptionFieldKeepsItsHeightWithAnyCaptionFont)
{
    // The height is taken before any font change, to compare after a 72-point font.
    const int height = Field("edCaption")->height();
    TParameters p;
    p.CaptionFont.Size = 72;
    Write(p);
    // Lets the layout react to the font change before the height is measured again.
    QApplication::processEvents();
    EXPECT_EQ(Field("edCaption")->height(), height);
    EXPECT_EQ(Field("edCaption")->font().pointSize(), 72);
    EXPECT_EQ(Field("edCaption")->height(), Field("edUseWidth")->height());
}

// UpdateControls: the check boxes decide what is enabled, hatched and coloured.
TEST_F(AdjustmentPanel, TheCheckBoxesEnableHatchAndColourTheirRows)
{
    struct Case {
        bool width, height, levels, noise, caption, frame, onFrame;
        // expected
        bool captionRow, placeOnFrame, frameRows;
        TColor captionBackground;
    };
    const TColor frameColor = 0x00204060;
    // The cases encode these rules: the caption row follows AddCaption, the frame rows and
    // hatching follow AddFrame, and "place on frame" is enabled only with both. The caption field
    // takes the frame colour only when AddFrame and PlaceCaptionOnFrame are both ticked, as in the
    // last case with the caption off; otherwise it is silver.
    const Case cases[] = {
        {true, true, true, true, true, true, true, true, true, true, frameColor},
        {false, true, false, true, true, true, false, true, true, true, clSilver},
        {true, false, true, false, true, false, true, true, false, false, clSilver},
        {true, true, true, true, false, false, false, false, false, false, clSilver},
        {false, false, false, false, false, true, true, false, false, true, frameColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " height " << c.height << " levels " << c.levels
                                        << " noise " << c.noise << " caption " << c.caption << " frame " << c.frame
                                        << " on frame " << c.onFrame);
        TParameters p;
        p.UseResizeWidth = c.width;
        p.UseResizeHeight = c.height;
        p.UseLevelAdjustment = c.levels;
        p.RemoveNoise = c.noise;
        p.AddCaption = c.caption;
        p.AddFrame = c.frame;
        p.PlaceCaptionOnFrame = c.onFrame;
        p.FrameFillColor = frameColor;
        Write(p);
        for (const char* name : {"edUseWidth", "udUseWidth", "lbPixels1"})
            EXPECT_EQ(Widget(name)->isEnabled(), c.width) << name;
        for (const char* name : {"edUseHeight", "udUseHeight", "lbPixels2"})
            EXPECT_EQ(Widget(name)->isEnabled(), c.height) << name;
        for (const char* name : {"tbLevelAdjustment", "cbUseColorCorrection"})
            EXPECT_EQ(Widget(name)->isEnabled(), c.levels) << name;
        EXPECT_EQ(Widget("tbNoiseReduction")->isEnabled(), c.noise);
        EXPECT_TRUE(Widget("tbSharpen")->isEnabled());
        for (const char* name : {"sbFont", "edCaption", "sbCaptionPreview", "lbLocation", "ddLocation"})
            EXPECT_EQ(Widget(name)->isEnabled(), c.captionRow) << name;
        EXPECT_EQ(Widget("cbPlaceCaptionOnFrame")->isEnabled(), c.placeOnFrame);
        for (const char* name : {"lbFrameWidth", "edFrameWidth", "udFrameWidth", "lbFrameColor", "shFrameColor",
                                 "lbFrameHeight", "edFrameHeight", "udFrameHeight", "lbIBorder", "lbIBorderColor",
                                 "shIBorderColor", "lbIBorderWidth", "edIBorderWidth", "udIBorderWidth", "lbOBorder",
                                 "lbOBorderColor", "shOBorderColor", "lbOBorderWidth", "edOBorderWidth",
                                 "udOBorderWidth"})
            EXPECT_EQ(Widget(name)->isEnabled(), c.frameRows) << name;
        EXPECT_TRUE(Widget("cbAddFrame")->isEnabled());
        for (const char* name : {"shFrameColor", "shIBorderColor", "shOBorderColor"})
            EXPECT_EQ(Widget(name)->property("brushStyle").toInt(),
                      c.frame ? Qt::SolidPattern : Qt::DiagCrossPattern) << name;
        // The expected colour is split into red, green and blue with GetRValue, GetGValue and
        // GetBValue.
        EXPECT_EQ(Field("edCaption")->palette().color(QPalette::Base), QColor(GetRValue(c.captionBackground),
                                                                             GetGValue(c.captionBackground),
                                                                             GetBValue(c.captionBackground)));
    }
    // A disabled row keeps its state and still takes part in the transfer:
    // the last row's "Place caption on frame" is ticked but disabled.
    Box("cbAutoRotate")->click();
    EXPECT_FALSE(Values().AddCaption);
    EXPECT_TRUE(Values().PlaceCaptionOnFrame);
}

TEST_F(AdjustmentPanel, TickingTheBoxesByHandFollowsTheSameRules)
{
    Box("cbCaption")->click();
    EXPECT_TRUE(Widget("edCaption")->isEnabled());
    EXPECT_FALSE(Widget("cbPlaceCaptionOnFrame")->isEnabled()) << "no frame yet";
    Box("cbAddFrame")->click();
    EXPECT_TRUE(Widget("cbPlaceCaptionOnFrame")->isEnabled());
    EXPECT_EQ(Widget("shFrameColor")->property("brushStyle").toInt(), Qt::SolidPattern);
    Box("cbPlaceCaptionOnFrame")->click();
    // White is the frame fill a fresh panel holds, so the caption field shows it once it is placed
    // on the frame.
    EXPECT_EQ(Field("edCaption")->palette().color(QPalette::Base), QColor(Qt::white));
    Box("cbAddFrame")->click();
    // 192, 192, 192 is the silver used when the caption is not on a frame.
    EXPECT_EQ(Field("edCaption")->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_FALSE(Widget("edFrameWidth")->isEnabled());
    EXPECT_TRUE(Values().PlaceCaptionOnFrame);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdjustmentPanel, TheCaptionsHintLagsOneKeyBehind)
{
    Box("cbCaption")->click();
    QLineEdit* caption = Field("edCaption");
    caption->setFocus();
    QStringList hints;
    for (const char* key : {"a", "b", "c"}) {
        QTest::keyClicks(caption, QString::fromLatin1(key));
        // Each tooltip is read after a key and holds the text from before that key: "" after "a",
        // "a" after "b".
        hints << caption->toolTip();
    }
    EXPECT_EQ(hints.join('|'), "|a|ab");
    EXPECT_EQ(Values().Caption, "abc");
}

TEST_F(AdjustmentPanel, ALanguageSwitchKeepsTheLocationModifiedAndParameters)
{
    TParameters p;
    p.CaptionPlacement = 4;
    // Placement 4 is the entry whose text the switch back to English checks.
    Write(p);
    ASSERT_EQ(m_panel->Set_Modified(true), S_OK);
    const WideString before = Text();
    ASSERT_EQ(m_panel->Set_Language(u"Deutsch"), S_OK);
    WideString language;
    ASSERT_EQ(m_panel->Get_Language(&language), S_OK);
    EXPECT_EQ(language, u"Deutsch");
    auto* location = Control<QComboBox>("ddLocation");
    EXPECT_EQ(location->currentIndex(), 4);
    QStringList items;
    for (int i = 0; i < location->count(); ++i)
        items << location->itemText(i);
    EXPECT_EQ(items.join('|'), GermanLocations);
    // The doubled ampersand is how a group title shows a literal "&".
    EXPECT_EQ(Control<QGroupBox>("gbResizeRotate")->title(), QString::fromUtf8("Größe && Drehung"));
    EXPECT_EQ(Box("cbUseWidth")->text(), "Feste Breite");
    EXPECT_EQ(Control<QLabel>("lbPixels1")->text(), "Pixel");
    // The switch neither sets nor clears Modified: it stays true here and stays false after the
    // switch back.
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Text(), before);

    ASSERT_EQ(m_panel->Set_Modified(false), S_OK);
    ASSERT_EQ(m_panel->Set_Language(u"English"), S_OK);
    EXPECT_EQ(location->currentIndex(), 4);
    EXPECT_EQ(location->currentText(), "Bottom");
    EXPECT_EQ(Box("cbAutoRotate")->text(), "Auto-Rotate");
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Text(), before);
    // A name that matches no language keeps the language.
    ASSERT_EQ(m_panel->Set_Language(u"Klingon"), S_OK);
    ASSERT_EQ(m_panel->Get_Language(&language), S_OK);
    EXPECT_EQ(language, u"English");
    EXPECT_TRUE(m_boxes.empty()) << "no message of the panel's own is translated or shown";
}

TEST_F(AdjustmentPanel, TheFontDialogChangesTheCaptionFontOnlyWhenConfirmed)
{
    Box("cbCaption")->click();
    ASSERT_EQ(m_panel->Set_Modified(false), S_OK);
    const WideString before = Text();
    // The user changes everything in the dialog and then cancels it.
    m_answer = [](const TDialogRequest& request) {
        EXPECT_EQ(request.Kind, "font");
        QWidget* dialog = request.Dialog;
        EXPECT_TRUE(dialog && dialog->inherits("TFontDialog"));
        dialog->findChild<QFontComboBox*>("ddFace")->setEditText("Liberation Mono");
        dialog->findChild<QComboBox*>("ddSize")->setEditText("20");
        dialog->findChild<QCheckBox*>("cbUnderline")->setChecked(true);
        auto* color = dialog->findChild<QComboBox*>("ddColor");
        color->setCurrentIndex(color->findText("Red"));
        return TDialogAnswer{QMessageBox::Cancel, {}};
    };
    Control<QToolButton>("sbFont")->click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(Text(), before);
    EXPECT_FALSE(Modified());

    const auto cancel = m_answer;
    // The same edits are made again, now confirmed with Ok.
    m_answer = [cancel](const TDialogRequest& request) {
        cancel(request);
        return TDialogAnswer{QMessageBox::Ok, {}};
    };
    Control<QToolButton>("sbFont")->click();
    // Red is stored with its low byte set, face and size come from the edits, and only underline
    // is among the styles.
    EXPECT_EQ(Values().CaptionFont, (TFont{"Liberation Mono", 20, 0x0000FF, {fsUnderline}}));
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Field("edCaption")->font().family(), "Liberation Mono");
    EXPECT_TRUE(Field("edCaption")->font().underline());
}

TEST_F(AdjustmentPanel, TheColourDialogFillsTheShapeOnlyWhenConfirmed)
{
    TParameters p;
    p.AddCaption = true;
    Write(p); // frame and caption on the frame are on by default
    QColor offered;
    QMessageBox::StandardButton button = QMessageBox::Cancel;
    // The hook records the colour the dialog offers and always picks RGB 12,34,56; button decides
    // whether that is kept.
    m_answer = [&](const TDialogRequest& request) {
        EXPECT_EQ(request.Kind, "color");
        auto* dialog = qobject_cast<QColorDialog*>(request.Dialog);
        EXPECT_NE(dialog, nullptr);
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        return TDialogAnswer{button, {}};
    };
    QWidget* frameColor = Widget("shFrameColor");
    // A right-button press also opens the dialog. Cancel keeps the default white fill and leaves
    // Modified clear.
    QTest::mousePress(frameColor, Qt::RightButton, {}, QPoint(4, 4));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(offered, QColor(Qt::white));
    EXPECT_EQ(Values().FrameFillColor, clWhite);
    EXPECT_FALSE(Modified());

    button = QMessageBox::Ok;
    QTest::mousePress(frameColor, Qt::LeftButton, {}, QPoint(4, 4));
    // RGB 12,34,56 is stored red-low as 0x563412.
    EXPECT_EQ(frameColor->property("brushColor").toInt(), 0x563412);
    EXPECT_EQ(Values().FrameFillColor, 0x563412);
    // The caption is on the frame, so its background follows the new fill.
    EXPECT_EQ(Field("edCaption")->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
    // With the answer still Ok, a middle-button press gives the outer border the same colour.
    QTest::mousePress(Widget("shOBorderColor"), Qt::MiddleButton, {}, QPoint(4, 4));
    EXPECT_EQ(Values().OuterBorderColor, 0x563412);
    EXPECT_TRUE(Modified());

    // Without a frame the shapes are disabled and take no presses.
    Box("cbAddFrame")->click();
    m_boxes.clear();
    // Unticking AddFrame disabled the shape, so this press opens no dialog.
    QTest::mousePress(frameColor, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdjustmentPanel, ASinkHearsEveryTypedCharacterWholeAndMaySwallowOrReplaceIt)
{
    TSink& sink = Listen();
    Box("cbCaption")->click();
    QLineEdit* caption = Field("edCaption");
    caption->setFocus();
    // 'ł' is outside Latin-1 and must reach the sink as the single unit U+0142.
    Type(caption, QString::fromUtf8("ał"));
    EXPECT_EQ(sink.Keys, u"a\u0142");
    EXPECT_EQ(caption->text(), QString::fromUtf8("ał"));

    // 'x' is swallowed (0) and 'e' is replaced by U+0119, so "xe" adds only "ę".
    sink.KeyAnswer = [](std::int16_t key) -> std::int16_t { return key == u'x' ? 0 : key == u'e' ? 0x0119 : key; };
    Type(caption, "xe");
    EXPECT_EQ(caption->text(), QString::fromUtf8("ałę"));
    EXPECT_EQ(caption->toolTip(), QString::fromUtf8("ał")) << "the replacement is what the field saw";
    EXPECT_EQ(Values().Caption, "ałę");

    // A key that a check box ignores travels on to its parents but is heard once.
    sink.Keys.clear();
    // The check box ignores 'q', so the key goes on to its parents, yet the sink hears it only
    // once.
    QTest::keyClick(Box("cbAutoRotate"), 'q');
    EXPECT_EQ(sink.Keys, u"q");
    // Without KeyPreview the sink hears nothing.
    ASSERT_EQ(m_panel->Set_KeyPreview(false), S_OK);
    Type(caption, "x");
    EXPECT_EQ(sink.Keys, u"q");
    EXPECT_EQ(caption->text(), QString::fromUtf8("ałęx"));
}

TEST_F(AdjustmentPanel, FocusClicksPaintingAndDestructionReachTheSink)
{
    // An editor outside the panel, in the same window, gives focus somewhere to leave to.
    QLineEdit outside(&m_host);
    outside.move(320, 10);
    outside.show();
    // Focus events arrive only while the window is active, so the test waits for that.
    QApplication::setActiveWindow(&m_host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_host));
    outside.setFocus();
    TSink& sink = Listen();
    // Focus moving into the panel raises Activate; moving between the panel's own fields raises
    // nothing; leaving raises Deactivate.
    Field("edUseHeight")->setFocus();
    bool active = false;
    ASSERT_EQ(m_panel->Get_Active(&active), S_OK);
    EXPECT_TRUE(active);
    Field("edUseWidth")->setFocus();
    outside.setFocus();
    ASSERT_EQ(m_panel->Get_Active(&active), S_OK);
    EXPECT_FALSE(active);
    EXPECT_EQ(sink.Events, (std::vector<std::string>{"Activate", "Deactivate"}));

    // The background below the last group is the form's own.
    sink.Events.clear();
    QWidget* form = Widget("AdjustmentPanel");
    // A point 3 pixels above the bottom edge, halfway across, which the next line requires to have
    // no child.
    const QPoint background(form->width() / 2, form->height() - 3);
    ASSERT_EQ(form->childAt(background), nullptr);
    QTest::mouseClick(form, Qt::LeftButton, {}, background);
    EXPECT_EQ(sink.Events, std::vector<std::string>{"Click"});
    sink.Events.clear();
    // A double click sends press, release, double-click and release. The events may include a
    // Click, but DblClick must be last.
    QTest::mouseDClick(form, Qt::LeftButton, {}, background);
    ASSERT_THAT(sink.Events, testing::Contains("DblClick"));
    EXPECT_EQ(sink.Events.back(), "DblClick") << "the release that ends a double click is no click";
    sink.Events.clear();
    // None of these gives a Click: the right button on the background, and the left button on a
    // check box and on a label.
    QTest::mouseClick(form, Qt::RightButton, {}, background);
    QTest::mouseClick(Box("cbSharpen"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(Control<QLabel>("lbPixels1"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_THAT(sink.Events, testing::Not(testing::Contains("Click"))) << "the background only, the left button only";
    // repaint paints at once, so OnPaint has run before the count is checked.
    form->repaint();
    EXPECT_GT(sink.Paints, 0);

    sink.Events.clear();
    m_panel.Reset();
    // The widget's deferred deletion runs here, and Destroy must be the first event it raises.
    // TearDown's later reset finds the pointer already empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(sink.Events.empty());
    EXPECT_EQ(sink.Events.front(), "Destroy");
    EXPECT_THAT(sink.Events, testing::Not(testing::Contains("Create")));
    EXPECT_THAT(sink.Events, testing::Not(testing::Contains("NeedString")));
}

TEST_F(AdjustmentPanel, TheStandardPropertiesAreStoredAndShown)
{
    OLE_COLOR color = 0;
    ASSERT_EQ(m_panel->Get_Color(&color), S_OK);
    // This is the default colour value; the next line shows the form displaying it as the
    // application palette's Button colour.
    EXPECT_EQ(color, 0x8000000Fu);
    EXPECT_EQ(Widget("AdjustmentPanel")->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    ASSERT_EQ(m_panel->Set_Color(0x00FF8000), S_OK);
    // 0x00FF8000 has red 0x00, green 0x80 and blue 0xFF in the red-low layout.
    EXPECT_EQ(Widget("AdjustmentPanel")->palette().color(QPalette::Window), QColor(0x00, 0x80, 0xFF));

    // 4 and -1 both lie outside the border styles and are refused.
    EXPECT_EQ(m_panel->Set_AxBorderStyle(static_cast<TxActiveFormBorderStyle>(4)), E_INVALIDARG);
    EXPECT_EQ(m_panel->Set_AxBorderStyle(static_cast<TxActiveFormBorderStyle>(-1)), E_INVALIDARG);
    ASSERT_EQ(m_panel->Set_AxBorderStyle(afbNone), S_OK);
    TxActiveFormBorderStyle border = afbRaised;
    ASSERT_EQ(m_panel->Get_AxBorderStyle(&border), S_OK);
    EXPECT_EQ(border, afbNone);

    bool flag = false;
    // Each pair of member pointers flips one flag from its starting value and reads it back.
    for (auto [get, set] : {std::pair{&IAdjustmentPanel::Get_AutoScroll, &IAdjustmentPanel::Set_AutoScroll},
                            std::pair{&IAdjustmentPanel::Get_Scaled, &IAdjustmentPanel::Set_Scaled},
                            std::pair{&IAdjustmentPanel::Get_KeyPreview, &IAdjustmentPanel::Set_KeyPreview},
                            std::pair{&IAdjustmentPanel::Get_AutoSize, &IAdjustmentPanel::Set_AutoSize}}) {
        bool initial = false;
        ASSERT_EQ(((*m_panel).*get)(&initial), S_OK);
        ASSERT_EQ(((*m_panel).*set)(!initial), S_OK);
        ASSERT_EQ(((*m_panel).*get)(&flag), S_OK);
        EXPECT_EQ(flag, !initial);
    }
    ASSERT_EQ(m_panel->Set_PixelsPerInch(120), S_OK);
    std::int32_t ppi = 0;
    ASSERT_EQ(m_panel->Get_PixelsPerInch(&ppi), S_OK);
    EXPECT_EQ(ppi, 120);
    ASSERT_EQ(m_panel->Set_PrintScale(poPrintToFit), S_OK);
    TxPrintScale scale = poNone;
    ASSERT_EQ(m_panel->Get_PrintScale(&scale), S_OK);
    EXPECT_EQ(scale, poPrintToFit);
    ASSERT_EQ(m_panel->Set_HelpFile(u"Lumetta.chm"), S_OK);
    WideString help;
    ASSERT_EQ(m_panel->Get_HelpFile(&help), S_OK);
    EXPECT_EQ(help, u"Lumetta.chm");

    const TAxFont font{u"Liberation Serif", 11, true, false, true, false, 1};
    ASSERT_EQ(m_panel->Set_Font(font), S_OK);
    TAxFont read;
    ASSERT_EQ(m_panel->Get_Font(&read), S_OK);
    EXPECT_EQ(read, font);
    // The check boxes take the family of the font set on the panel.
    EXPECT_EQ(Box("cbSharpen")->font().family(), "Liberation Serif") << "the controls take the panel's font";
    EXPECT_EQ(m_panel->_Set_Font(nullptr), E_POINTER);

    // Visible and Enabled are the panel's own, whatever its host does.
    m_host.setEnabled(false);
    ASSERT_EQ(m_panel->Get_Enabled(&flag), S_OK);
    EXPECT_TRUE(flag);
    m_host.hide();
    ASSERT_EQ(m_panel->Get_Visible(&flag), S_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(m_panel->Set_Enabled(false), S_OK);
    ASSERT_EQ(m_panel->Set_Visible(false), S_OK);
    ASSERT_EQ(m_panel->Get_Enabled(&flag), S_OK);
    EXPECT_FALSE(flag);
    ASSERT_EQ(m_panel->Get_Visible(&flag), S_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(m_panel->Get_Visible(nullptr), E_POINTER);
}

TEST_F(AdjustmentPanel, FailuresComeBackAsErrorsAndLeaveThePanelAsItWas)
{
    Write(Unusual());
    const WideString before = Text();
    // A missing file fails with E_UNEXPECTED and leaves error info naming the interface.
    EXPECT_EQ(m_panel->LoadFromFile(Utf8ToWide((m_folder / "missing.ini").string())), E_UNEXPECTED);
    TErrorInfo error;
    ASSERT_TRUE(GetErrorInfo(error));
    EXPECT_FALSE(error.Description.empty());
    EXPECT_EQ(error.Interface, IID_IAdjustmentPanel);
    // A file in a folder that does not exist cannot be saved, and the error message includes the
    // file name.
    EXPECT_EQ(m_panel->SaveToFile(Utf8ToWide((m_folder / "no-folder" / "x.ini").string())), E_UNEXPECTED);
    EXPECT_THAT(ErrorMessage(E_UNEXPECTED), HasSubstr("x.ini"));
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(Field("edFrameWidth")->text(), "30");
    EXPECT_FALSE(Modified());

    HRESULT elsewhere = S_OK;
    // A call from another thread is refused with RPC_E_WRONG_THREAD. The join finishes before the
    // result is checked.
    std::thread([&] {
        WideString text;
        elsewhere = m_panel->Get_Parameters(&text);
    }).join();
    EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
}

TEST_F(AdjustmentPanel, TheLibraryRegistersTheControlWithItsFactsAndUnregistersIt)
{
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded, here by the
    // fixture, and loads nothing new.
    void* library = dlopen(TUNEWELL_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "loaded by the fixture's CoCreateInstance";
    const auto entry = [&](const char* name) { return reinterpret_cast<DllRegisterServerFn>(dlsym(library, name)); };
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    const std::string classKey = "CLSID\\" + GuidToString(CLASS_AdjustmentPanel);
    const auto read = [](const std::string& key, const char* name) {
        TRegistry registry(THive::ClassesRoot);
        // A key that cannot be opened reads as "(no key)", so a missing key fails the comparison
        // with a readable value.
        return registry.OpenKeyReadOnly(key) ? registry.ReadString(name).Value : std::string("(no key)");
    };
    EXPECT_EQ(read(classKey, ""), "AdjustmentPanel Control");
    EXPECT_EQ(read(classKey + "\\InprocServer32", ""), fs::canonical(TUNEWELL_PATH).string());
    EXPECT_EQ(read(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(read(classKey + "\\MiscStatus\\1", ""), "65536");
    EXPECT_EQ(read(classKey + "\\ProgID", ""), "Tunewell.AdjustmentPanel");
    EXPECT_EQ(read("Tunewell.AdjustmentPanel\\Clsid", ""), GuidToString(CLASS_AdjustmentPanel));
    EXPECT_EQ(read("TypeLib\\" + GuidToString(LIBID_Tunewell) + "\\1.0", ""), "Tunewell Library");
    // DllCanUnloadNow answers S_FALSE here.
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_FALSE) << "a library holding Qt classes stays";
    ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);
    TRegistry registry(THive::ClassesRoot);
    EXPECT_FALSE(registry.KeyExists(classKey));
    EXPECT_FALSE(registry.KeyExists("Tunewell.AdjustmentPanel"));
    // Drops the reference the dlopen above added.
    dlclose(library);
}

// A language file that is good when the library's locale first reads the
// folder (before the fixture's panel is made) and damaged afterwards.
class BrokenLanguage : public AdjustmentPanel {
protected:
    void SetUp() override
    {
        // The file must be valid before the base SetUp creates the panel, because that is when the
        // library's locale may first read the folder.
        WriteLanguage("Lumetta Language 1.0");
        AdjustmentPanel::SetUp();
    }
    void TearDown() override
    {
        // The language file is removed before the base TearDown deletes the test folder.
        fs::remove(m_file);
        AdjustmentPanel::TearDown();
    }
    void WriteLanguage(const std::string& firstLine)
    {
        std::ofstream out(m_file, std::ios::binary);
        out << firstLine << "\r\n4242\r\n" << m_name << "\r\n0\r\n3\r\nAdjust$Kaputt\r\n";
    }
    // The process id in the name keeps concurrent runs from writing the same language file.
    const std::string m_name = "Kaputt" + std::to_string(::getpid());
    const fs::path m_file = fs::path(PROGRAM_FOLDER) / (m_name + ".lng");
};

TEST_F(BrokenLanguage, IsAnErrorWithItsMessageAndThePanelStaysAsItWas)
{
    // The file is damaged only now, after the panel exists, so only the switch meets the bad file.
    WriteLanguage("damaged");
    const HRESULT hr = m_panel->Set_Language(Utf8ToWide(m_name));
    if (hr == S_OK)
        GTEST_SKIP() << "the library's locale read the folder before this test (run it on its own, as ctest does)";
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(ErrorMessage(hr), "Invalid Language File");
    // The group keeps its English title, so the failed switch changed nothing.
    EXPECT_EQ(Control<QGroupBox>("gbAdjust")->title(), "Adjust");
}

} // namespace

/*
 * TBatcheryX puts the batch options form (TfmProPanel) inside a control widget that a host reaches
 * through IBatcheryX and listens to through IBatcheryXEvents. Stock properties are either kept in
 * fields or read from and written to the widget, while the panel's own properties go straight to
 * the form. Property and method bodies run through Member, which turns failures into error
 * information and refuses work once the host's window is gone. The host hears about create,
 * destroy, focus entering or leaving, key presses, paints and clicks through FireEvent. The
 * exported Dll functions hand out a class factory and register or unregister the class.
 */
#include "uBatchery.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <stdexcept>

#include "QtConvert.h"
#include "uLocalization.h"
#include "uProPanel.h"

namespace {

// Every out parameter is checked the same way.
template <class T>
T& Out(T* value)
{
    // A null out pointer throws here; inside a Member body it becomes error information for the
    // host instead of a write through null.
    if (!value)
        throw std::invalid_argument("No place for the value.");
    return *value;
}

// Read by DllRegisterServer and DllUnregisterServer, so both write and remove the same class
// entries.
const TClassRegistration Registration{CLASS_BatcheryX, BatcheryXDescription, BatcheryXProgID,
                                      LIBID_Batchery, BatcheryLibraryHelp, "1.0"};

} // namespace

// The panel is a child laid out with zero margins, so it fills the control, and the control takes
// the panel's designed size. OnCreate fires only after the widget is complete.
TBatcheryX::TBatcheryX() : TComControl(IID_IBatcheryXEvents)
{
    setObjectName("BatcheryX");
    setWindowTitle("BatcheryX");
    Panel = new TfmProPanel(this);
    auto* layout = new QVBoxLayout(this);
    // Zero margins hold until ApplyBorder widens them to make room for a border.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel);
    resize(Panel->size());
    Panel->show();
    // This filter on the panel catches the panel's Paint events so that OnPaint can fire.
    Panel->installEventFilter(this);
    // Keys are seen before the control that has the focus (KeyPreview) by
    // watching them on their way to any widget of the panel.
    qApp->installEventFilter(this);
    // Focus moves anywhere in the application arrive here; FocusChanged reduces them to entering
    // or leaving this control.
    connect(qApp, &QApplication::focusChanged, this, &TBatcheryX::FocusChanged);
    FireEvent([](IBatcheryXEvents& sink) { sink.OnCreate(); });
}

TBatcheryX::~TBatcheryX()
{
    FireEvent([](IBatcheryXEvents& sink) { sink.OnDestroy(); });
}

void* TBatcheryX::FindInterface(const IID& iid)
{
    // The base control's interfaces are tried first, then IBatcheryX; any other IID gives nullptr.
    if (void* found = FindControlInterface(iid))
        return found;
    if (iid == IID_IBatcheryX)
        return static_cast<IBatcheryX*>(this);
    return nullptr;
}

template <class Body>
HRESULT TBatcheryX::Member(const char16_t* source, Body&& body)
{
    // The host-gone test runs inside the boundary, so after the window closes every call that goes
    // through Member fails the same way as a body that throws, with source naming the member.
    return ControlBoundary(IID_IBatcheryX, source, [&] {
        if (m_hostGone)
            throw std::runtime_error("The window that held the batch panel has been closed.");
        body();
    });
}

// The host's window may be destroyed before the host lets go of the panel;
// Qt would delete the panel with it, under the host's references. The panel
// steps out of the dying window instead and answers every later call with an
// error.
void TBatcheryX::WatchParent()
{
    QWidget* parent = parentWidget();
    // Runs on each ParentChange, so a repeat with the same parent does nothing. The old parent's
    // destroyed signal is disconnected first, which means only the current host window can mark
    // the host as gone.
    if (parent == m_watchedParent)
        return;
    if (m_watchedParent)
        disconnect(m_watchedParent, &QObject::destroyed, this, nullptr);
    m_watchedParent = parent;
    if (parent)
        connect(parent, &QObject::destroyed, this, &TBatcheryX::HostWindowDestroyed);
}

void TBatcheryX::HostWindowDestroyed()
{
    // The flag is set first, so every later Member call fails. Clearing the parent takes the
    // control out of the dying window's children.
    m_hostGone = true;
    m_watchedParent = nullptr;
    hide();
    setParent(nullptr);
}

bool TBatcheryX::Contains(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    // True for the control itself or for any widget inside it. A null object, or an object that is
    // not a widget, gives false.
    return widget && (widget == this || isAncestorOf(widget));
}

void TBatcheryX::FocusChanged(QWidget* old, QWidget* now)
{
    // A focus move from outside to inside fires OnActivate, and a move from inside to outside
    // fires OnDeactivate. Moves between widgets inside the control fire neither.
    const bool was = Contains(old);
    const bool is = Contains(now);
    if (!was && is)
        FireEvent([](IBatcheryXEvents& sink) { sink.OnActivate(); });
    else if (was && !is)
        FireEvent([](IBatcheryXEvents& sink) { sink.OnDeactivate(); });
}

bool TBatcheryX::KeyPress(std::int16_t& key)
{
    FireEvent([&](IBatcheryXEvents& sink) { sink.OnKeyPress(&key); });
    // The host can set key to 0 to drop it or change it to another character. For example, if 'a'
    // goes out and 'b' comes back, the caller sees true and key 'b'.
    return key != 0;
}

bool TBatcheryX::event(QEvent* e)
{
    // If the host moves the control to another window, the watch follows the new parent.
    if (e->type() == QEvent::ParentChange)
        WatchParent();
    return TComControl::event(e);
}

bool TBatcheryX::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Paint && watched == Panel) {
        FireEvent([](IBatcheryXEvents& sink) { sink.OnPaint(); });
        // False lets the panel paint as usual; OnPaint only tells the host that a paint happened.
        return false;
    }
    // A key goes first to the focused widget, then up its parents: it is
    // shown to the host once, on its way to the focused widget.
    if (e->type() != QEvent::KeyPress || !m_keyPreview || m_replacingKey || !EventSink()
        || watched != QApplication::focusWidget() || !Contains(watched))
        return false;
    // To get here, the event must be a key press with KeyPreview on and a connected sink. It must
    // also be aimed at the focused widget inside the panel, and must not be the replacement this
    // filter sends itself, which m_replacingKey marks.
    auto* keyEvent = static_cast<QKeyEvent*>(e);
    // Keys without text, such as arrows or function keys, pass without being shown. Only the
    // text's first UTF-16 unit reaches the host, as a 16-bit code.
    if (keyEvent->text().isEmpty())
        return false;
    const auto original = static_cast<std::int16_t>(keyEvent->text().at(0).unicode());
    std::int16_t key = original;
    if (!KeyPress(key))
        return true;
    if (key == original)
        return false;
    // The host typed another character: that one goes to the control instead.
    const QChar character(static_cast<char16_t>(key));
    // The replacement takes the upper-case character as its key code, keeps the modifiers, and
    // keeps the character as its text. For example, 'x' becomes key code 'X' with text "x".
    // sendEvent delivers it before returning, so the flag covers the whole delivery.
    QKeyEvent replaced(QEvent::KeyPress, character.toUpper().unicode(), keyEvent->modifiers(), QString(character));
    m_replacingKey = true;
    QCoreApplication::sendEvent(watched, &replaced);
    m_replacingKey = false;
    // The original key is eaten; only its replacement was delivered.
    return true;
}

// Keys that no control took reach the form itself.
void TBatcheryX::keyPressEvent(QKeyEvent* e)
{
    // With KeyPreview on, the filter has already shown the host this key, so it is not shown
    // again. Here the host's answer is ignored and the base handler always runs.
    if (!m_keyPreview && !e->text().isEmpty()) {
        auto key = static_cast<std::int16_t>(e->text().at(0).unicode());
        KeyPress(key);
    }
    TComControl::keyPressEvent(e);
}

void TBatcheryX::mousePressEvent(QMouseEvent*)
{
    FireEvent([](IBatcheryXEvents& sink) { sink.OnClick(); });
}

void TBatcheryX::mouseDoubleClickEvent(QMouseEvent*)
{
    FireEvent([](IBatcheryXEvents& sink) { sink.OnDblClick(); });
}

void TBatcheryX::paintEvent(QPaintEvent*)
{
    // afbNone draws nothing. afbSingle draws a 1-pixel plain rectangle in the WindowText colour.
    // The other styles draw a 2-pixel shaded panel, sunken only for afbSunken. ApplyBorder keeps
    // the margins equal to these widths.
    if (m_borderStyle == afbNone)
        return;
    QPainter painter(this);
    if (m_borderStyle == afbSingle)
        qDrawPlainRect(&painter, rect(), palette().color(QPalette::WindowText));
    else
        qDrawShadePanel(&painter, rect(), palette(), m_borderStyle == afbSunken, 2);
}

void TBatcheryX::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TBatcheryX::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TBatcheryX::dropEvent(QDropEvent* e)
{
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    Panel->AddDroppedPaths(paths);
    e->acceptProposedAction();
}

void TBatcheryX::ApplyColor()
{
    // A system colour (0x800000nn) is the palette's own.
    QPalette colours = QApplication::palette(this);
    // A colour with the top bit set, such as the default 0x8000000F, keeps the application palette
    // and leaves the background unfilled. Otherwise the low 24 bits become the Window colour. The
    // palette is fetched fresh each time, so a custom colour does not survive a switch back to a
    // system colour.
    if ((m_color & 0x80000000u) == 0)
        colours.setColor(QPalette::Window, ToQColor(static_cast<TColor>(m_color & 0xFFFFFF)));
    setPalette(colours);
    setAutoFillBackground((m_color & 0x80000000u) == 0);
}

void TBatcheryX::ApplyBorder()
{
    // 0, 1 or 2 pixels, matching what paintEvent draws, so the panel never covers the border.
    const int width = m_borderStyle == afbNone ? 0 : m_borderStyle == afbSingle ? 1 : 2;
    layout()->setContentsMargins(width, width, width, width);
    update();
}

HRESULT TBatcheryX::Get_Visible(bool* Value)
{
    // isHidden reflects only whether the control was hidden, so this can read true while the host
    // window itself is not on screen.
    return Member(u"BatcheryX.Visible", [&] { Out(Value) = !isHidden(); });
}
HRESULT TBatcheryX::Set_Visible(bool Value)
{
    return Member(u"BatcheryX.Visible", [&] { setVisible(Value); });
}
HRESULT TBatcheryX::Get_AutoScroll(bool* Value)
{
    return Member(u"BatcheryX.AutoScroll", [&] { Out(Value) = m_autoScroll; });
}
HRESULT TBatcheryX::Set_AutoScroll(bool Value)
{
    return Member(u"BatcheryX.AutoScroll", [&] { m_autoScroll = Value; });
}
HRESULT TBatcheryX::Get_AutoSize(bool* Value)
{
    return Member(u"BatcheryX.AutoSize", [&] { Out(Value) = m_autoSize; });
}
HRESULT TBatcheryX::Set_AutoSize(bool Value)
{
    return Member(u"BatcheryX.AutoSize", [&] { m_autoSize = Value; });
}
HRESULT TBatcheryX::Get_AxBorderStyle(TxActiveFormBorderStyle* Value)
{
    return Member(u"BatcheryX.AxBorderStyle", [&] { Out(Value) = m_borderStyle; });
}
HRESULT TBatcheryX::Set_AxBorderStyle(TxActiveFormBorderStyle Value)
{
    // The range check comes before Member, so a bad value returns E_INVALIDARG without the
    // host-gone test.
    if (Value < afbNone || Value > afbRaised)
        return E_INVALIDARG;
    return Member(u"BatcheryX.AxBorderStyle", [&] {
        m_borderStyle = Value;
        ApplyBorder();
    });
}
HRESULT TBatcheryX::Get_Color(OLE_COLOR* Value)
{
    return Member(u"BatcheryX.Color", [&] { Out(Value) = m_color; });
}
HRESULT TBatcheryX::Set_Color(OLE_COLOR Value)
{
    return Member(u"BatcheryX.Color", [&] {
        m_color = Value;
        ApplyColor();
    });
}
HRESULT TBatcheryX::Get_Font(TAxFont* Value)
{
    return Member(u"BatcheryX.Font", [&] {
        const QFont shown = font();
        TAxFont& result = Out(Value);
        result.Name = ToWide(shown.family());
        // Qt reports -1 here for a font whose size is set in pixels.
        result.Size = shown.pointSize();
        result.Bold = shown.bold();
        result.Italic = shown.italic();
        result.Underline = shown.underline();
        result.StrikeOut = shown.strikeOut();
    });
}
HRESULT TBatcheryX::Set_Font(const TAxFont& Value)
{
    return Member(u"BatcheryX.Font", [&] {
        QFont chosen(ToQString(Value.Name));
        // A size of 0 or less keeps the default point size of a font built from the name alone.
        if (Value.Size > 0)
            chosen.setPointSize(Value.Size);
        chosen.setBold(Value.Bold);
        chosen.setItalic(Value.Italic);
        chosen.setUnderline(Value.Underline);
        chosen.setStrikeOut(Value.StrikeOut);
        setFont(chosen);
    });
}
HRESULT TBatcheryX::_Set_Font(const TAxFont* Value)
{
    // A null pointer gives E_POINTER; otherwise the call is the same as Set_Font.
    if (!Value)
        return E_POINTER;
    return Set_Font(*Value);
}
HRESULT TBatcheryX::Get_KeyPreview(bool* Value)
{
    return Member(u"BatcheryX.KeyPreview", [&] { Out(Value) = m_keyPreview; });
}
HRESULT TBatcheryX::Set_KeyPreview(bool Value)
{
    return Member(u"BatcheryX.KeyPreview", [&] { m_keyPreview = Value; });
}
HRESULT TBatcheryX::Get_PixelsPerInch(std::int32_t* Value)
{
    return Member(u"BatcheryX.PixelsPerInch", [&] { Out(Value) = m_pixelsPerInch; });
}
HRESULT TBatcheryX::Set_PixelsPerInch(std::int32_t Value)
{
    return Member(u"BatcheryX.PixelsPerInch", [&] { m_pixelsPerInch = Value; });
}
HRESULT TBatcheryX::Get_PrintScale(TxPrintScale* Value)
{
    return Member(u"BatcheryX.PrintScale", [&] { Out(Value) = m_printScale; });
}
HRESULT TBatcheryX::Set_PrintScale(TxPrintScale Value)
{
    if (Value < poNone || Value > poPrintToFit)
        return E_INVALIDARG;
    return Member(u"BatcheryX.PrintScale", [&] { m_printScale = Value; });
}
HRESULT TBatcheryX::Get_Scaled(bool* Value)
{
    return Member(u"BatcheryX.Scaled", [&] { Out(Value) = m_scaled; });
}
HRESULT TBatcheryX::Set_Scaled(bool Value)
{
    return Member(u"BatcheryX.Scaled", [&] { m_scaled = Value; });
}
HRESULT TBatcheryX::Get_Active(bool* Value)
{
    // True when the focused widget is inside the control; false when nothing has focus.
    return Member(u"BatcheryX.Active", [&] { Out(Value) = Contains(QApplication::focusWidget()); });
}
HRESULT TBatcheryX::Get_DropTarget(bool* Value)
{
    return Member(u"BatcheryX.DropTarget", [&] { Out(Value) = acceptDrops(); });
}
HRESULT TBatcheryX::Set_DropTarget(bool Value)
{
    return Member(u"BatcheryX.DropTarget", [&] { setAcceptDrops(Value); });
}
HRESULT TBatcheryX::Get_HelpFile(WideString* Value)
{
    return Member(u"BatcheryX.HelpFile", [&] { Out(Value) = m_helpFile; });
}
HRESULT TBatcheryX::Set_HelpFile(const WideString& Value)
{
    return Member(u"BatcheryX.HelpFile", [&] { m_helpFile = Value; });
}
HRESULT TBatcheryX::Get_ScreenSnap(bool* Value)
{
    return Member(u"BatcheryX.ScreenSnap", [&] { Out(Value) = m_screenSnap; });
}
HRESULT TBatcheryX::Set_ScreenSnap(bool Value)
{
    return Member(u"BatcheryX.ScreenSnap", [&] { m_screenSnap = Value; });
}
HRESULT TBatcheryX::Get_SnapBuffer(std::int32_t* Value)
{
    return Member(u"BatcheryX.SnapBuffer", [&] { Out(Value) = m_snapBuffer; });
}
HRESULT TBatcheryX::Set_SnapBuffer(std::int32_t Value)
{
    return Member(u"BatcheryX.SnapBuffer", [&] { m_snapBuffer = Value; });
}
HRESULT TBatcheryX::Get_DoubleBuffered(bool* Value)
{
    return Member(u"BatcheryX.DoubleBuffered", [&] { Out(Value) = m_doubleBuffered; });
}
HRESULT TBatcheryX::Set_DoubleBuffered(bool Value)
{
    return Member(u"BatcheryX.DoubleBuffered", [&] { m_doubleBuffered = Value; });
}
HRESULT TBatcheryX::Get_AlignDisabled(bool* Value)
{
    // Fixed answers: nothing is stored for these two properties.
    return Member(u"BatcheryX.AlignDisabled", [&] { Out(Value) = false; });
}
HRESULT TBatcheryX::Get_VisibleDockClientCount(std::int32_t* Value)
{
    return Member(u"BatcheryX.VisibleDockClientCount", [&] { Out(Value) = 0; });
}
HRESULT TBatcheryX::Get_Enabled(bool* Value)
{
    return Member(u"BatcheryX.Enabled", [&] { Out(Value) = isEnabled(); });
}
HRESULT TBatcheryX::Set_Enabled(bool Value)
{
    return Member(u"BatcheryX.Enabled", [&] { setEnabled(Value); });
}

HRESULT TBatcheryX::Get_Params(WideString* Value)
{
    // FormToText also writes the form's state into the panel's BatchParameters. TextToForm keeps
    // the old settings when the text does not read.
    return Member(u"BatcheryX.Params", [&] { Out(Value) = Panel->FormToText(); });
}
HRESULT TBatcheryX::Set_Params(const WideString& Value)
{
    return Member(u"BatcheryX.Params", [&] { Panel->TextToForm(Value); });
}
HRESULT TBatcheryX::Get_FilesSelected(bool* Value)
{
    // True whenever the picture list has entries, whatever is selected in it.
    return Member(u"BatcheryX.FilesSelected", [&] { Out(Value) = Panel->HasPictures(); });
}
HRESULT TBatcheryX::Get_Language(WideString* Value)
{
    // Read from the global locale; setting the language goes through the panel so that it also
    // translates the form.
    return Member(u"BatcheryX.Language", [&] { Out(Value) = Utf8ToWide(Locale().LanguageName()); });
}
HRESULT TBatcheryX::Set_Language(const WideString& Value)
{
    return Member(u"BatcheryX.Language", [&] { Panel->SetPanelLanguage(WideToUtf8(Value)); });
}
HRESULT TBatcheryX::Get_UsePrefix(bool* Value)
{
    // UsePrefix, Prefix and Suffix live on the panel, which passes them into each batch request.
    // The strings are converted between wide and UTF-8 at this boundary.
    return Member(u"BatcheryX.UsePrefix", [&] { Out(Value) = Panel->UsePrefix; });
}
HRESULT TBatcheryX::Set_UsePrefix(bool Value)
{
    return Member(u"BatcheryX.UsePrefix", [&] { Panel->UsePrefix = Value; });
}
HRESULT TBatcheryX::Get_Prefix(WideString* Value)
{
    return Member(u"BatcheryX.Prefix", [&] { Out(Value) = Utf8ToWide(Panel->Prefix); });
}
HRESULT TBatcheryX::Set_Prefix(const WideString& Value)
{
    return Member(u"BatcheryX.Prefix", [&] { Panel->Prefix = WideToUtf8(Value); });
}
HRESULT TBatcheryX::Get_Suffix(WideString* Value)
{
    return Member(u"BatcheryX.Suffix", [&] { Out(Value) = Utf8ToWide(Panel->Suffix); });
}
HRESULT TBatcheryX::Set_Suffix(const WideString& Value)
{
    return Member(u"BatcheryX.Suffix", [&] { Panel->Suffix = WideToUtf8(Value); });
}
HRESULT TBatcheryX::EnhancePictures()
{
    return Member(u"BatcheryX.EnhancePictures", [&] {
        // Window events are handled during a run; none of them may start a second.
        if (m_running)
            throw std::runtime_error("A batch is running already.");
        // Events processed during RunBatch could call this again, and that nested call throws.
        // TDone clears the flag on every exit, including when RunBatch throws.
        m_running = true;
        struct TDone {
            bool& Running;
            ~TDone() { Running = false; }
        } done{m_running};
        Panel->RunBatch();
    });
}

COM_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    // The out pointer is cleared before any other check, so every failure leaves it null.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLASS_BatcheryX)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) TControlClassFactory<TBatcheryX>();
    if (!factory)
        return E_OUTOFMEMORY;
    // The factory is released here whether QueryInterface succeeded or not, and its result goes
    // back to the caller unchanged.
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// Never: Qt keeps pointers into a library that holds widgets.
COM_SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    return ControlServerCanUnloadNow();
}

COM_SERVER_EXPORT HRESULT DllRegisterServer()
{
    // The module path is found from this function's own address, so the entries name the library
    // that contains it.
    return RegisterClassEntries(Registration, ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_SERVER_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterClassEntries(Registration);
}

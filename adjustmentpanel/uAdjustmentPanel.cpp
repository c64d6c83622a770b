/*
 * Hosts the adjustment form in a frameless-margin scroll area and exposes it through COM-style
 * property and method calls, each routed by Member to ControlBoundary with the interface id and
 * the member's name. The standard properties live in the panel's fields and are pushed to the
 * widgets by ShowAutoScroll, ShowBorder and ShowColor, while the panel's own members are forwarded
 * to the form. An event filter installed on the form and on qApp raises the sink's events:
 * OnKeyPress for keys typed anywhere inside the panel, which the sink may swallow or replace,
 * OnClick and OnDblClick for the form's background, and OnPaint. Focus moving into or out of the
 * panel raises OnActivate or OnDeactivate.
 */
#include "uAdjustmentPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "QtConvert.h"
#include "uAdjustmentPanelForm.h"

namespace {

// The high bit of an OLE_COLOR marks a system colour; ShowColor tests it and otherwise keeps only
// the low 24 bits.
constexpr OLE_COLOR SystemColorFlag = 0x80000000;

// The Qt key of a character that replaces a typed one: the controls act on
// the key for the control characters and insert the text otherwise.
int KeyOf(char16_t character)
{
    switch (character) {
    case 8:
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    case 13:
        return Qt::Key_Return;
    case 27:
        return Qt::Key_Escape;
    default:
        // Other characters map to their upper-case code, which is also Qt's key code for letters:
        // 'a' (97) gives 65, Qt::Key_A.
        return QChar(character).toUpper().unicode();
    }
}

} // namespace

TAdjustmentPanel::TAdjustmentPanel() : TComControl(IID_IAdjustmentPanelEvents)
{
    m_form = new TAdjustmentPanelForm;
    m_scroll = new QScrollArea(this);
    // With a resizable widget, the scroll area stretches the form to fill the viewport and scrolls
    // only when the viewport is smaller than the form.
    m_scroll->setWidgetResizable(true);
    // Tabbing and clicks move between the controls, never onto the scroll area.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(m_form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // The fields' defaults (scroll bars as needed, single border, button face) reach the widgets
    // only through these calls, and they need m_scroll and m_form to exist already.
    ShowAutoScroll();
    ShowBorder();
    ShowColor();

    // The form's own mouse and paint events feed OnClick, OnDblClick and OnPaint in eventFilter.
    m_form->installEventFilter(this);
    // The form previews every key typed in it, wherever the focus is.
    qApp->installEventFilter(this);
    // FocusChanged turns focus crossing the panel's edge into OnActivate or OnDeactivate.
    connect(qApp, &QApplication::focusChanged, this, &TAdjustmentPanel::FocusChanged);
    // Hosts connect after creation, so this is heard only by a sink that
    // somehow was connected already.
    if (const TComPtr<IAdjustmentPanelEvents> sink = EventSink())
        sink->OnCreate();
}

TAdjustmentPanel::~TAdjustmentPanel()
{
    if (const TComPtr<IAdjustmentPanelEvents> sink = EventSink())
        sink->OnDestroy();
    // The filter and the focus connection both live on qApp, which outlives the panel, so both are
    // undone here.
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
}

void* TAdjustmentPanel::FindInterface(const IID& iid)
{
    // The control's base interfaces are tried first; only IAdjustmentPanel is added, and any other
    // id gives null.
    if (void* base = FindControlInterface(iid))
        return base;
    if (iid == IID_IAdjustmentPanel)
        return static_cast<IAdjustmentPanel*>(this);
    return nullptr;
}

template <class Body>
HRESULT TAdjustmentPanel::Member(const char16_t* name, Body&& body)
{
    return ControlBoundary(IID_IAdjustmentPanel, name, std::forward<Body>(body));
}

template <class T, class Read>
HRESULT TAdjustmentPanel::Get(const char16_t* name, T* value, Read&& read)
{
    // The null check comes before Member, so a null pointer returns E_POINTER without the body
    // ever running.
    if (!value)
        return E_POINTER;
    return Member(name, [&] { *value = read(); });
}

QSize TAdjustmentPanel::sizeHint() const
{
    // The frame is drawn on both sides. Example: a single border (width 1), a form hint of 400 by
    // 300 and a 15-pixel bar give 417 by 302.
    const int frame = 2 * m_scroll->frameWidth();
    // Wide enough for the form beside a vertical scroll bar: a host shorter
    // than the form would otherwise get a sideways one too.
    const int bar = m_autoScroll ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    // The hint never falls below the form's minimum size.
    const QSize form = m_form->sizeHint().expandedTo(m_form->minimumSizeHint());
    return form + QSize(frame + bar, frame);
}

// ---------------------------------------------------------------- standard properties

HRESULT TAdjustmentPanel::Get_Visible(bool* Value)
{
    // The panel's own flag, not whether a host shows it.
    return Get(u"Visible", Value, [this] { return !isHidden(); });
}

HRESULT TAdjustmentPanel::Set_Visible(bool Value)
{
    return Member(u"Visible", [&] { setVisible(Value); });
}

HRESULT TAdjustmentPanel::Get_AutoScroll(bool* Value)
{
    return Get(u"AutoScroll", Value, [this] { return m_autoScroll; });
}

HRESULT TAdjustmentPanel::Set_AutoScroll(bool Value)
{
    return Member(u"AutoScroll", [&] {
        m_autoScroll = Value;
        ShowAutoScroll();
    });
}

HRESULT TAdjustmentPanel::Get_AutoSize(bool* Value)
{
    return Get(u"AutoSize", Value, [this] { return m_autoSize; });
}

HRESULT TAdjustmentPanel::Set_AutoSize(bool Value)
{
    return Member(u"AutoSize", [&] {
        m_autoSize = Value;
        // Only turning AutoSize on resizes, to sizeHint; turning it off keeps the current size.
        if (m_autoSize)
            adjustSize();
    });
}

HRESULT TAdjustmentPanel::Get_AxBorderStyle(TxActiveFormBorderStyle* Value)
{
    return Get(u"AxBorderStyle", Value, [this] { return m_borderStyle; });
}

HRESULT TAdjustmentPanel::Set_AxBorderStyle(TxActiveFormBorderStyle Value)
{
    // Out-of-range values are refused before the body runs, so the field and the frame stay
    // unchanged; ShowBorder's switch handles just these four styles.
    if (Value < afbNone || Value > afbRaised)
        return E_INVALIDARG;
    return Member(u"AxBorderStyle", [&] {
        m_borderStyle = Value;
        ShowBorder();
    });
}

HRESULT TAdjustmentPanel::Get_Color(OLE_COLOR* Value)
{
    return Get(u"Color", Value, [this] { return m_color; });
}

HRESULT TAdjustmentPanel::Set_Color(OLE_COLOR Value)
{
    return Member(u"Color", [&] {
        // The raw value is kept, system flag included, so the getter returns exactly what was set.
        m_color = Value;
        ShowColor();
    });
}

HRESULT TAdjustmentPanel::Get_Font(TAxFont* Value)
{
    return Get(u"Font", Value, [this] {
        const TFont shown = ToTFont(font());
        TAxFont result;
        result.Name = Utf8ToWide(shown.Name);
        result.Size = shown.Size;
        result.Bold = shown.Style.Contains(fsBold);
        result.Italic = shown.Style.Contains(fsItalic);
        result.Underline = shown.Style.Contains(fsUnderline);
        result.StrikeOut = shown.Style.Contains(fsStrikeOut);
        // QFont has no charset, so the charset is kept in its own field and only echoed back.
        result.Charset = m_fontCharset;
        return result;
    });
}

HRESULT TAdjustmentPanel::Set_Font(const TAxFont& Value)
{
    return Member(u"Font", [&] {
        // Styles start empty and are added one flag at a time; the colour is fixed to black.
        TFont chosen{WideToUtf8(Value.Name), Value.Size, clBlack, {}};
        if (Value.Bold)
            chosen.Style.Include(fsBold);
        if (Value.Italic)
            chosen.Style.Include(fsItalic);
        if (Value.Underline)
            chosen.Style.Include(fsUnderline);
        if (Value.StrikeOut)
            chosen.Style.Include(fsStrikeOut);
        // The controls inherit it; the caption field keeps the caption font.
        setFont(ToQFont(chosen));
        m_fontCharset = Value.Charset;
    });
}

HRESULT TAdjustmentPanel::_Set_Font(const TAxFont* Value)
{
    // The pointer form of Set_Font; a null pointer is E_POINTER.
    if (!Value)
        return E_POINTER;
    return Set_Font(*Value);
}

HRESULT TAdjustmentPanel::Get_KeyPreview(bool* Value)
{
    return Get(u"KeyPreview", Value, [this] { return m_keyPreview; });
}

HRESULT TAdjustmentPanel::Set_KeyPreview(bool Value)
{
    // eventFilter reads this flag; while it is false no key reaches PreviewKey.
    return Member(u"KeyPreview", [&] { m_keyPreview = Value; });
}

HRESULT TAdjustmentPanel::Get_PixelsPerInch(std::int32_t* Value)
{
    return Get(u"PixelsPerInch", Value, [this] { return m_pixelsPerInch; });
}

HRESULT TAdjustmentPanel::Set_PixelsPerInch(std::int32_t Value)
{
    // PixelsPerInch, PrintScale, Scaled and HelpFile are only stored here and read back by their
    // getters.
    return Member(u"PixelsPerInch", [&] { m_pixelsPerInch = Value; });
}

HRESULT TAdjustmentPanel::Get_PrintScale(TxPrintScale* Value)
{
    return Get(u"PrintScale", Value, [this] { return m_printScale; });
}

HRESULT TAdjustmentPanel::Set_PrintScale(TxPrintScale Value)
{
    return Member(u"PrintScale", [&] { m_printScale = Value; });
}

HRESULT TAdjustmentPanel::Get_Scaled(bool* Value)
{
    return Get(u"Scaled", Value, [this] { return m_scaled; });
}

HRESULT TAdjustmentPanel::Set_Scaled(bool Value)
{
    return Member(u"Scaled", [&] { m_scaled = Value; });
}

HRESULT TAdjustmentPanel::Get_Active(bool* Value)
{
    // True when the focus widget is the panel or lies inside it; no focus widget at all gives
    // false.
    return Get(u"Active", Value, [this] { return Contains(QApplication::focusWidget()); });
}

HRESULT TAdjustmentPanel::Get_HelpFile(WideString* Value)
{
    return Get(u"HelpFile", Value, [this] { return m_helpFile; });
}

HRESULT TAdjustmentPanel::Set_HelpFile(const WideString& Value)
{
    return Member(u"HelpFile", [&] { m_helpFile = Value; });
}

HRESULT TAdjustmentPanel::Get_Enabled(bool* Value)
{
    // The panel's own flag, not whether its host is enabled.
    return Get(u"Enabled", Value, [this] { return !testAttribute(Qt::WA_ForceDisabled); });
}

HRESULT TAdjustmentPanel::Set_Enabled(bool Value)
{
    return Member(u"Enabled", [&] { setEnabled(Value); });
}

// ---------------------------------------------------------------- the panel's members

HRESULT TAdjustmentPanel::Get_Parameters(WideString* Value)
{
    return Get(u"Parameters", Value, [this] { return m_form->Parameters(); });
}

HRESULT TAdjustmentPanel::Set_Parameters(const WideString& Value)
{
    return Member(u"Parameters", [&] { m_form->SetParameters(Value); });
}

HRESULT TAdjustmentPanel::SaveToFile(const WideString& FileName)
{
    // The form takes the file name in UTF-8.
    return Member(u"SaveToFile", [&] { m_form->SaveToFile(WideToUtf8(FileName)); });
}

HRESULT TAdjustmentPanel::LoadFromFile(const WideString& FileName)
{
    return Member(u"LoadFromFile", [&] { m_form->LoadFromFile(WideToUtf8(FileName)); });
}

HRESULT TAdjustmentPanel::Get_Modified(bool* Value)
{
    return Get(u"Modified", Value, [this] { return m_form->Modified(); });
}

HRESULT TAdjustmentPanel::Set_Modified(bool Value)
{
    return Member(u"Modified", [&] { m_form->SetModified(Value); });
}

HRESULT TAdjustmentPanel::Get_Language(WideString* Value)
{
    return Get(u"Language", Value, [this] { return Utf8ToWide(m_form->Language()); });
}

HRESULT TAdjustmentPanel::Set_Language(const WideString& Value)
{
    // Language names cross to the form as UTF-8.
    return Member(u"Language", [&] { m_form->SetLanguage(WideToUtf8(Value)); });
}

// ---------------------------------------------------------------- look

void TAdjustmentPanel::ShowAutoScroll()
{
    // Both bars share one policy: shown as needed, or never.
    const Qt::ScrollBarPolicy policy = m_autoScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scroll->setHorizontalScrollBarPolicy(policy);
    m_scroll->setVerticalScrollBarPolicy(policy);
}

void TAdjustmentPanel::ShowBorder()
{
    switch (m_borderStyle) {
    case afbNone:
        m_scroll->setFrameStyle(QFrame::NoFrame);
        break;
    case afbSingle:
        m_scroll->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_scroll->setLineWidth(1);
        break;
    case afbSunken:
        m_scroll->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_scroll->setLineWidth(2);
        break;
    case afbRaised:
        m_scroll->setFrameStyle(QFrame::Panel | QFrame::Raised);
        m_scroll->setLineWidth(2);
        break;
    }
}

void TAdjustmentPanel::ShowColor()
{
    // A system colour is the palette's; the button face is the design's.
    QPalette palette = m_form->palette();
    // Example: the default 0x8000000F carries the flag and takes the application palette's button
    // colour; 0x0000FF lacks it and its low 24 bits go to ToQColor.
    const QColor color = (m_color & SystemColorFlag) ? QApplication::palette().color(QPalette::Button)
                                                     : ToQColor(static_cast<TColor>(m_color & 0xFFFFFF));
    palette.setColor(QPalette::Window, color);
    m_form->setPalette(palette);
    // Without auto-fill the Window colour set above would not be painted behind the form.
    m_form->setAutoFillBackground(true);
}

// ---------------------------------------------------------------- events

bool TAdjustmentPanel::Contains(const QWidget* widget) const
{
    // A null widget is outside; the panel itself counts as inside.
    return widget && (widget == this || isAncestorOf(widget));
}

void TAdjustmentPanel::FocusChanged(QWidget* old, QWidget* now)
{
    const bool was = Contains(old);
    const bool is = Contains(now);
    // Only crossings raise events: focus moving between two controls in the panel raises nothing,
    // and focus arriving from outside raises OnActivate.
    if (was == is)
        return;
    if (const TComPtr<IAdjustmentPanelEvents> sink = EventSink())
        is ? sink->OnActivate() : sink->OnDeactivate();
}

bool TAdjustmentPanel::PreviewKey(QWidget* receiver, QKeyEvent* event)
{
    // The filter is application-wide, so keys for widgets outside the panel pass untouched.
    if (!Contains(receiver))
        return false;
    // The same event travelling on to an ancestor of its first receiver (same pointer, same
    // timestamp) was previewed already and passes through.
    if (event == m_previewed.Event && event->timestamp() == m_previewed.Timestamp && receiver != m_previewed.Receiver
        && receiver->isAncestorOf(m_previewed.Receiver))
        return false;
    m_previewed = {event, event->timestamp(), receiver};
    // A character typed, as one UTF-16 code unit; the whole unit travels, so
    // that letters beyond the 8-bit range arrive intact.
    const QString text = event->text();
    // Keys with no text, such as arrows, or with more than one code unit are not previewed.
    if (text.size() != 1)
        return false;
    const TComPtr<IAdjustmentPanelEvents> sink = EventSink();
    if (!sink)
        return false;
    const char16_t typed = text.at(0).unicode();
    // The sink may change the key through this pointer; units above 0x7FFF become negative here
    // and return to the same unit when cast back.
    std::int16_t key = static_cast<std::int16_t>(typed);
    sink->OnKeyPress(&key);
    const char16_t processed = static_cast<char16_t>(key);
    // An unchanged key is delivered as it came.
    if (processed == typed)
        return false;
    if (processed == 0)
        return true; // swallowed
    // The replacement keeps the modifiers and repeat state. Example: a sink returning 13 yields
    // Qt::Key_Return with the text "\r".
    QKeyEvent replacement(QEvent::KeyPress, KeyOf(processed), event->modifiers(), QString(QChar(processed)),
                          event->isAutoRepeat(), event->count());
    // sendEvent delivers synchronously, so this flag keeps the replacement from passing through
    // the preview a second time.
    m_resending = true;
    QCoreApplication::sendEvent(receiver, &replacement);
    m_resending = false;
    return true;
}

bool TAdjustmentPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // The cast to QWidget needs the widget check; non-widget receivers are never previewed.
        if (m_keyPreview && !m_resending && watched->isWidgetType())
            return PreviewKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (watched == m_form) {
            // Only the form's own background: presses on controls are theirs.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // No child under the pointer means the press hit the form's background.
            const bool background = !m_form->childAt(mouse->position().toPoint());
            const TComPtr<IAdjustmentPanelEvents> sink = EventSink();
            if (event->type() == QEvent::MouseButtonPress) {
                // A click needs a left press and a left release, both on the background; a press
                // anywhere else clears the pending click.
                m_backgroundPressed = background && mouse->button() == Qt::LeftButton;
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                if (background && sink)
                    sink->OnDblClick();
            } else if (m_backgroundPressed && background && mouse->button() == Qt::LeftButton) {
                // Cleared so a press gives at most one OnClick.
                m_backgroundPressed = false;
                if (sink)
                    sink->OnClick();
            }
        }
        break;
    case QEvent::Paint:
        if (watched == m_form)
            if (const TComPtr<IAdjustmentPanelEvents> sink = EventSink())
                sink->OnPaint();
        break;
    default:
        break;
    }
    // Every event, including the ones handled above, goes on to the base filter, and its answer is
    // returned.
    return TComControl::eventFilter(watched, event);
}

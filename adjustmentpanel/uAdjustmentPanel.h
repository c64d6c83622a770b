#pragma once
// The adjustment panel control: the form of the single-picture settings
// offered to hosts as the class AdjustmentPanel. The object is its interface
// IAdjustmentPanel and its widget at once; the form sits inside, in a scroll
// area. The panel raises its events to the sink a host connects.

#include <QKeyEvent>

#include <cstdint>

#include "ComControlWidget.h"
#include "Tunewell_TLB.h"

class QScrollArea;
class TAdjustmentPanelForm;

class TAdjustmentPanel final : public TComControl<IAdjustmentPanelEvents, IAdjustmentPanel> {
public:
    TAdjustmentPanel();
    ~TAdjustmentPanel() override;

    // The form's standard properties.
    HRESULT Get_Visible(bool* Value) override;
    HRESULT Set_Visible(bool Value) override;
    HRESULT Get_AutoScroll(bool* Value) override;
    HRESULT Set_AutoScroll(bool Value) override;
    HRESULT Get_AutoSize(bool* Value) override;
    HRESULT Set_AutoSize(bool Value) override;
    HRESULT Get_AxBorderStyle(TxActiveFormBorderStyle* Value) override;
    HRESULT Set_AxBorderStyle(TxActiveFormBorderStyle Value) override;
    HRESULT Get_Color(OLE_COLOR* Value) override;
    HRESULT Set_Color(OLE_COLOR Value) override;
    HRESULT Get_Font(TAxFont* Value) override;
    HRESULT Set_Font(const TAxFont& Value) override;
    HRESULT _Set_Font(const TAxFont* Value) override;
    HRESULT Get_KeyPreview(bool* Value) override;
    HRESULT Set_KeyPreview(bool Value) override;
    HRESULT Get_PixelsPerInch(std::int32_t* Value) override;
    HRESULT Set_PixelsPerInch(std::int32_t Value) override;
    HRESULT Get_PrintScale(TxPrintScale* Value) override;
    HRESULT Set_PrintScale(TxPrintScale Value) override;
    HRESULT Get_Scaled(bool* Value) override;
    HRESULT Set_Scaled(bool Value) override;
    HRESULT Get_Active(bool* Value) override;
    HRESULT Get_HelpFile(WideString* Value) override;
    HRESULT Set_HelpFile(const WideString& Value) override;
    HRESULT Get_Enabled(bool* Value) override;
    HRESULT Set_Enabled(bool Value) override;

    // The panel's own members.
    HRESULT Get_Parameters(WideString* Value) override;
    HRESULT Set_Parameters(const WideString& Value) override;
    HRESULT SaveToFile(const WideString& FileName) override;
    HRESULT LoadFromFile(const WideString& FileName) override;
    HRESULT Get_Modified(bool* Value) override;
    HRESULT Set_Modified(bool Value) override;
    HRESULT Get_Language(WideString* Value) override;
    HRESULT Set_Language(const WideString& Value) override;

    QSize sizeHint() const override;

protected:
    void* FindInterface(const IID& iid) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A member's body behind the thread check and the error boundary.
    template <class Body>
    HRESULT Member(const char16_t* name, Body&& body);
    // Reads a property into *value; a null pointer is E_POINTER.
    template <class T, class Read>
    HRESULT Get(const char16_t* name, T* value, Read&& read);

    bool Contains(const QWidget* widget) const;
    // OnKeyPress for a key typed somewhere in the panel; true when the
    // original key is not to be delivered (swallowed or replaced).
    bool PreviewKey(QWidget* receiver, QKeyEvent* event);
    void FocusChanged(QWidget* old, QWidget* now);
    void ShowColor();
    void ShowBorder();
    void ShowAutoScroll();

    QScrollArea* m_scroll = nullptr;
    TAdjustmentPanelForm* m_form = nullptr;

    bool m_autoScroll = true;
    bool m_autoSize = false;
    TxActiveFormBorderStyle m_borderStyle = afbSingle;
    OLE_COLOR m_color = 0x8000000F; // the button face
    bool m_keyPreview = true;
    std::int32_t m_pixelsPerInch = 96;
    TxPrintScale m_printScale = poProportional;
    bool m_scaled = true;
    WideString m_helpFile;
    std::int16_t m_fontCharset = 0;

    // The key event last previewed and where it arrived first: a key that a
    // control ignores travels on to its parents, and is previewed only once.
    struct TPreviewed {
        const QEvent* Event = nullptr;
        quint64 Timestamp = 0;
        const QWidget* Receiver = nullptr;
    } m_previewed;
    bool m_resending = false;
    bool m_backgroundPressed = false;
};

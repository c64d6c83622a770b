#pragma once
// TBatcheryX, the batch panel control: one object that is the panel's
// interface, its widget and the connection point of its events. It shows the
// batch options form over its whole area and passes its own members on to the
// form; it keeps no batch state of its own.

#include <QPointer>

#include <cstdint>

#include "Batchery_TLB.h"
#include "ComControlWidget.h"

class TfmProPanel;

class TBatcheryX final : public TComControl<IBatcheryXEvents, IBatcheryX> {
public:
    // ActiveFormCreate: the form without a border fills the control, which
    // takes the form's designed size.
    TBatcheryX();
    ~TBatcheryX() override;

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
    HRESULT Get_DropTarget(bool* Value) override;
    HRESULT Set_DropTarget(bool Value) override;
    HRESULT Get_HelpFile(WideString* Value) override;
    HRESULT Set_HelpFile(const WideString& Value) override;
    HRESULT Get_ScreenSnap(bool* Value) override;
    HRESULT Set_ScreenSnap(bool Value) override;
    HRESULT Get_SnapBuffer(std::int32_t* Value) override;
    HRESULT Set_SnapBuffer(std::int32_t Value) override;
    HRESULT Get_DoubleBuffered(bool* Value) override;
    HRESULT Set_DoubleBuffered(bool Value) override;
    HRESULT Get_AlignDisabled(bool* Value) override;
    HRESULT Get_VisibleDockClientCount(std::int32_t* Value) override;
    HRESULT Get_Enabled(bool* Value) override;
    HRESULT Set_Enabled(bool Value) override;

    HRESULT Get_Params(WideString* Value) override;
    HRESULT Set_Params(const WideString& Value) override;
    HRESULT Get_FilesSelected(bool* Value) override;
    HRESULT Get_Language(WideString* Value) override;
    HRESULT Set_Language(const WideString& Value) override;
    HRESULT Get_UsePrefix(bool* Value) override;
    HRESULT Set_UsePrefix(bool Value) override;
    HRESULT Get_Prefix(WideString* Value) override;
    HRESULT Set_Prefix(const WideString& Value) override;
    HRESULT Get_Suffix(WideString* Value) override;
    HRESULT Set_Suffix(const WideString& Value) override;
    HRESULT EnhancePictures() override;

protected:
    void* FindInterface(const IID& iid) override;

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // A member's body: on the panel's thread, while the host's window lives;
    // failures become error information.
    template <class Body>
    HRESULT Member(const char16_t* source, Body&& body);

    void WatchParent();
    void HostWindowDestroyed();
    void FocusChanged(QWidget* old, QWidget* now);
    bool Contains(const QObject* object) const;
    // Fires OnKeyPress; false when the host dropped the key. key may change.
    bool KeyPress(std::int16_t& key);
    void ApplyColor();
    void ApplyBorder();

    TfmProPanel* Panel = nullptr;
    QPointer<QWidget> m_watchedParent;
    bool m_hostGone = false;
    bool m_running = false;
    // A key the host replaced is on its way to the focused widget.
    bool m_replacingKey = false;

    // Stored stock properties; those the widget has are read from it.
    bool m_autoScroll = false;
    bool m_autoSize = false;
    TxActiveFormBorderStyle m_borderStyle = afbNone;
    OLE_COLOR m_color = 0x8000000F; // the button face
    bool m_keyPreview = false;
    std::int32_t m_pixelsPerInch = 96;
    TxPrintScale m_printScale = poProportional;
    bool m_scaled = true;
    WideString m_helpFile;
    bool m_screenSnap = false;
    std::int32_t m_snapBuffer = 10;
    bool m_doubleBuffered = false;
};

#pragma once
// What the batch panel's type library declares: the library, the control class
// BatcheryX, its interface IBatcheryX and its event interface IBatcheryXEvents.
// Hosts include this header and the component layer only, never the panel's
// own headers; the object a host creates is also the widget it parents into
// its window (IControlWidget).

#include <cstdint>

#include "ActiveForm_TLB.h"
#include "ComBase.h"

inline constexpr GUID LIBID_Batchery = MakeGuid("{D544EC10-E32F-4491-87ED-3B9036F3ADF2}");
inline constexpr IID IID_IBatcheryX = MakeGuid("{6F2445D5-4276-43A7-A33C-95764EA11ABC}");
inline constexpr IID IID_IBatcheryXEvents = MakeGuid("{99607044-6A93-45DF-8CC7-7D62DAAEBC5B}");
inline constexpr CLSID CLASS_BatcheryX = MakeGuid("{4313A112-8B99-408D-B172-13377A208390}");
// The enumerations of this library (declared in ActiveForm_TLB.h).
inline constexpr GUID Batchery_TxActiveFormBorderStyle = MakeGuid("{1F6805E7-65D0-4BA5-B148-38AC7C1F8A51}");
inline constexpr GUID Batchery_TxPrintScale = MakeGuid("{9EE91997-F48B-4938-9E1D-7391772F96F7}");
inline constexpr GUID Batchery_TxMouseButton = MakeGuid("{43938F4A-4AC0-469B-AABB-7A905EDF1678}");

inline constexpr int BatcheryMajorVersion = 1;
inline constexpr int BatcheryMinorVersion = 0;
inline constexpr char BatcheryLibraryHelp[] = "Batchery Library";
inline constexpr char BatcheryXProgID[] = "Batchery.BatcheryX";
inline constexpr char BatcheryXDescription[] = "BatcheryX Control";
inline constexpr char IBatcheryXHelp[] = "Dispatch interface for BatcheryX Control";
inline constexpr char IBatcheryXEventsHelp[] = "Events interface for BatcheryX Control";

// Registration facts of the control class. Nothing on this platform reads them;
// they are written so that the entries say what the control is.
inline constexpr char BatcheryXThreadingModel[] = "Apartment";
inline constexpr std::uint32_t BatcheryXMiscStatus = 0x12000; // OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL
inline constexpr int BatcheryXToolboxBitmap = 1;

// Dispatch ids of IBatcheryX, kept as facts of the interface, not used for calls.
namespace BatcheryXDispid {
inline constexpr int Visible = 201;
inline constexpr int AutoScroll = 202;
inline constexpr int AutoSize = 203;
inline constexpr int AxBorderStyle = 204;
inline constexpr int Color = DISPID_BACKCOLOR;
inline constexpr int Font = DISPID_FONT;
inline constexpr int KeyPreview = 205;
inline constexpr int PixelsPerInch = 206;
inline constexpr int PrintScale = 207;
inline constexpr int Scaled = 208;
inline constexpr int Active = 209;
inline constexpr int DropTarget = 210;
inline constexpr int HelpFile = 211;
inline constexpr int ScreenSnap = 212;
inline constexpr int SnapBuffer = 213;
inline constexpr int DoubleBuffered = 214;
inline constexpr int AlignDisabled = 215;
inline constexpr int VisibleDockClientCount = 216;
inline constexpr int Enabled = DISPID_ENABLED;
inline constexpr int Params = 217;
inline constexpr int FilesSelected = 218;
inline constexpr int Language = 219;
inline constexpr int UsePrefix = 220;
inline constexpr int Prefix = 221;
inline constexpr int Suffix = 222;
inline constexpr int EnhancePictures = 223;
} // namespace BatcheryXDispid

// Dispatch ids of IBatcheryXEvents.
namespace BatcheryXEventsDispid {
inline constexpr int OnActivate = 201;
inline constexpr int OnClick = 202;
inline constexpr int OnCreate = 203;
inline constexpr int OnDblClick = 204;
inline constexpr int OnDestroy = 205;
inline constexpr int OnDeactivate = 206;
inline constexpr int OnKeyPress = 207;
inline constexpr int OnPaint = 208;
} // namespace BatcheryXEventsDispid

// The batch panel. Members are in the order of the interface's table (slots
// follow the seven of IUnknown and IDispatch); a host calls EnhancePictures
// through this table, so the order is binding. Every member must be called on
// the thread that created the panel (else RPC_E_WRONG_THREAD); a failure
// returns an error code and leaves its message as error information.
class IBatcheryX : public IUnknown {
public:
    // The form's standard properties.
    virtual HRESULT Get_Visible(bool* Value) = 0;
    virtual HRESULT Set_Visible(bool Value) = 0;
    virtual HRESULT Get_AutoScroll(bool* Value) = 0;
    virtual HRESULT Set_AutoScroll(bool Value) = 0;
    virtual HRESULT Get_AutoSize(bool* Value) = 0;
    virtual HRESULT Set_AutoSize(bool Value) = 0;
    virtual HRESULT Get_AxBorderStyle(TxActiveFormBorderStyle* Value) = 0;
    // A value outside the enumeration gives E_INVALIDARG.
    virtual HRESULT Set_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
    virtual HRESULT Get_Color(OLE_COLOR* Value) = 0;
    virtual HRESULT Set_Color(OLE_COLOR Value) = 0;
    virtual HRESULT Get_Font(TAxFont* Value) = 0;
    virtual HRESULT Set_Font(const TAxFont& Value) = 0;
    virtual HRESULT _Set_Font(const TAxFont* Value) = 0;
    // Keys go to the panel's OnKeyPress before the control that has the focus.
    virtual HRESULT Get_KeyPreview(bool* Value) = 0;
    virtual HRESULT Set_KeyPreview(bool Value) = 0;
    virtual HRESULT Get_PixelsPerInch(std::int32_t* Value) = 0;
    virtual HRESULT Set_PixelsPerInch(std::int32_t Value) = 0;
    virtual HRESULT Get_PrintScale(TxPrintScale* Value) = 0;
    virtual HRESULT Set_PrintScale(TxPrintScale Value) = 0;
    virtual HRESULT Get_Scaled(bool* Value) = 0;
    virtual HRESULT Set_Scaled(bool Value) = 0;
    // The keyboard focus is inside the panel.
    virtual HRESULT Get_Active(bool* Value) = 0;
    // Files and folders dropped from a file manager are added to the selection.
    virtual HRESULT Get_DropTarget(bool* Value) = 0;
    virtual HRESULT Set_DropTarget(bool Value) = 0;
    virtual HRESULT Get_HelpFile(WideString* Value) = 0;
    virtual HRESULT Set_HelpFile(const WideString& Value) = 0;
    virtual HRESULT Get_ScreenSnap(bool* Value) = 0;
    virtual HRESULT Set_ScreenSnap(bool Value) = 0;
    virtual HRESULT Get_SnapBuffer(std::int32_t* Value) = 0;
    virtual HRESULT Set_SnapBuffer(std::int32_t Value) = 0;
    virtual HRESULT Get_DoubleBuffered(bool* Value) = 0;
    virtual HRESULT Set_DoubleBuffered(bool Value) = 0;
    virtual HRESULT Get_AlignDisabled(bool* Value) = 0;
    virtual HRESULT Get_VisibleDockClientCount(std::int32_t* Value) = 0;
    virtual HRESULT Get_Enabled(bool* Value) = 0;
    virtual HRESULT Set_Enabled(bool Value) = 0;

    // The panel's own members.
    // The parameter text of both groups: the single-image group as last
    // written, the multi-image group from the panel's controls.
    virtual HRESULT Get_Params(WideString* Value) = 0;
    // Reads a parameter text (both groups) and shows its multi-image group.
    virtual HRESULT Set_Params(const WideString& Value) = 0;
    // At least one picture is selected.
    virtual HRESULT Get_FilesSelected(bool* Value) = 0;
    // The name of the panel's language; writing one retranslates the panel.
    virtual HRESULT Get_Language(WideString* Value) = 0;
    virtual HRESULT Set_Language(const WideString& Value) = 0;
    // The rename of taken output names for the next EnhancePictures: the prefix
    // put in front (UsePrefix) or the suffix put before the extension.
    virtual HRESULT Get_UsePrefix(bool* Value) = 0;
    virtual HRESULT Set_UsePrefix(bool Value) = 0;
    virtual HRESULT Get_Prefix(WideString* Value) = 0;
    virtual HRESULT Set_Prefix(const WideString& Value) = 0;
    virtual HRESULT Get_Suffix(WideString* Value) = 0;
    virtual HRESULT Set_Suffix(const WideString& Value) = 0;
    // Runs the batch of the selected pictures with the parameters last written;
    // returns when it is over, refused or cancelled, handling window events
    // meanwhile.
    virtual HRESULT EnhancePictures() = 0;

protected:
    ~IBatcheryX() = default;
};

// What a host implements to hear the panel; connected through the panel's
// connection point. Only OnKeyPress expects something back.
class IBatcheryXEvents : public IUnknown {
public:
    // The keyboard focus came into the panel.
    virtual HRESULT OnActivate() = 0;
    // The panel's background was clicked.
    virtual HRESULT OnClick() = 0;
    // Raised during creation, before a host could connect: never heard in practice.
    virtual HRESULT OnCreate() = 0;
    virtual HRESULT OnDblClick() = 0;
    // The panel is being destroyed; the first step of its destruction.
    virtual HRESULT OnDestroy() = 0;
    // The keyboard focus left the panel.
    virtual HRESULT OnDeactivate() = 0;
    // A character typed anywhere in the panel, before it takes effect. Key is
    // its UTF-16 code unit; set it to 0 to swallow the key, or to another
    // character to type that one instead.
    virtual HRESULT OnKeyPress(std::int16_t* Key) = 0;
    virtual HRESULT OnPaint() = 0;

protected:
    ~IBatcheryXEvents() = default;
};

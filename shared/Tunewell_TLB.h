#pragma once
// What the adjustment panel's type library declares: the library, the control
// class AdjustmentPanel, its interface IAdjustmentPanel and its event interface
// IAdjustmentPanelEvents. Hosts include this header and the component layer
// only, never the panel's own headers; the object a host creates is also the
// widget it parents into its window (IControlWidget).

#include <cstdint>

#include "ActiveForm_TLB.h"
#include "ComBase.h"

inline constexpr GUID LIBID_Tunewell = MakeGuid("{8DEE6C09-3FCF-468E-BB37-270CBCFB6EC7}");
inline constexpr IID IID_IAdjustmentPanel = MakeGuid("{FFB417C2-F540-46C9-8CA5-F46B40ABFF35}");
inline constexpr IID IID_IAdjustmentPanelEvents = MakeGuid("{91374506-D7FF-46F4-BAB8-4367528040D4}");
inline constexpr CLSID CLASS_AdjustmentPanel = MakeGuid("{B1705EB4-52F5-416F-9745-D88442E38D49}");
// The enumerations of this library (declared in ActiveForm_TLB.h).
inline constexpr GUID Tunewell_TxActiveFormBorderStyle = MakeGuid("{314E4F42-081E-41FB-AA02-B27B2B816D8C}");
inline constexpr GUID Tunewell_TxPrintScale = MakeGuid("{4F936B8C-2FBE-4B09-9FA8-EDC18984E8B2}");
inline constexpr GUID Tunewell_TxMouseButton = MakeGuid("{A3C679EA-2379-43CE-A68A-CAF57E8F620E}");

inline constexpr int TunewellMajorVersion = 1;
inline constexpr int TunewellMinorVersion = 0;
inline constexpr char TunewellLibraryHelp[] = "Tunewell Library";
inline constexpr char AdjustmentPanelProgID[] = "Tunewell.AdjustmentPanel";
inline constexpr char AdjustmentPanelDescription[] = "AdjustmentPanel Control";
inline constexpr char IAdjustmentPanelHelp[] = "Dispatch interface for AdjustmentPanel Control";
inline constexpr char IAdjustmentPanelEventsHelp[] = "Events interface for AdjustmentPanel Control";

// Registration facts of the control class. Nothing on this platform reads them;
// they are written so that the entries say what the control is.
inline constexpr char AdjustmentPanelThreadingModel[] = "Apartment";
inline constexpr std::uint32_t AdjustmentPanelMiscStatus = 0x10000; // OLEMISC_SIMPLEFRAME
inline constexpr int AdjustmentPanelToolboxBitmap = 1;

// Dispatch ids of IAdjustmentPanel, kept as facts of the interface, not used for calls.
namespace AdjustmentPanelDispid {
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
inline constexpr int HelpFile = 211;
inline constexpr int Enabled = DISPID_ENABLED;
inline constexpr int Parameters = 217;
inline constexpr int SaveToFile = 212;
inline constexpr int LoadFromFile = 213;
inline constexpr int Modified = 214;
inline constexpr int Language = 215;
} // namespace AdjustmentPanelDispid

// Dispatch ids of IAdjustmentPanelEvents.
namespace AdjustmentPanelEventsDispid {
inline constexpr int OnActivate = 201;
inline constexpr int OnClick = 202;
inline constexpr int OnCreate = 203;
inline constexpr int OnDblClick = 204;
inline constexpr int OnDestroy = 205;
inline constexpr int OnDeactivate = 206;
inline constexpr int OnKeyPress = 207;
inline constexpr int OnPaint = 208;
inline constexpr int OnNeedString = 209;
} // namespace AdjustmentPanelEventsDispid

// The editor of the single-picture settings. Members are in the order of the
// interface's table (not of their dispatch ids). Every member must be called on
// the thread that created the panel (else RPC_E_WRONG_THREAD); a failure
// returns an error code and leaves its message as error information.
class IAdjustmentPanel : public IUnknown {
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
    virtual HRESULT Get_HelpFile(WideString* Value) = 0;
    virtual HRESULT Set_HelpFile(const WideString& Value) = 0;
    virtual HRESULT Get_Enabled(bool* Value) = 0;
    virtual HRESULT Set_Enabled(bool Value) = 0;

    // The panel's own members.
    // The parameter text of the single-image group, as the panel holds it.
    virtual HRESULT Get_Parameters(WideString* Value) = 0;
    // Applies a parameter text's single-image group and shows it; Modified is
    // left as it was.
    virtual HRESULT Set_Parameters(const WideString& Value) = 0;
    // Writes the single-image group to a settings file.
    virtual HRESULT SaveToFile(const WideString& FileName) = 0;
    // Reads a settings file's single-image group and shows it; Modified is left
    // as it was.
    virtual HRESULT LoadFromFile(const WideString& FileName) = 0;
    // The settings were changed in the panel since the host last wrote false.
    virtual HRESULT Get_Modified(bool* Value) = 0;
    virtual HRESULT Set_Modified(bool Value) = 0;
    // The name of the panel's language; writing one retranslates the panel.
    virtual HRESULT Get_Language(WideString* Value) = 0;
    virtual HRESULT Set_Language(const WideString& Value) = 0;

protected:
    ~IAdjustmentPanel() = default;
};

// What a host implements to hear the panel; connected through the panel's
// connection point. Only OnKeyPress expects something back.
class IAdjustmentPanelEvents : public IUnknown {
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
    // Part of the interface; the panel translates itself and never raises it.
    virtual HRESULT OnNeedString(const WideString& English, WideString* Translation) = 0;

protected:
    ~IAdjustmentPanelEvents() = default;
};

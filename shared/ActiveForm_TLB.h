#pragma once
// What the type library of every panel (a form offered as a control) declares
// alike: the enumerations of the form's standard properties and the font record
// that stands in for the font object of its Font property. Each panel's
// library header includes this one, so a host that includes several of them
// sees one declaration of each.

#include <cstdint>

#include "WideString.h"

// A colour as the standard Color property carries it: 0x00BBGGRR, or a system
// colour 0x800000nn (0x8000000F is the button face).
using OLE_COLOR = std::uint32_t;

// The border drawn around the panel (AxBorderStyle).
enum TxActiveFormBorderStyle : std::int32_t {
    afbNone = 0,
    afbSingle = 1,
    afbSunken = 2,
    afbRaised = 3,
};

// How the panel would be scaled when printed (PrintScale); stored, not used.
enum TxPrintScale : std::int32_t {
    poNone = 0,
    poProportional = 1,
    poPrintToFit = 2,
};

// Declared by the type libraries; used by no member.
enum TxMouseButton : std::int32_t {
    mbLeft = 0,
    mbRight = 1,
    mbMiddle = 2,
};

// The panel's font (the standard Font property), as a plain record.
struct TAxFont {
    WideString Name;
    std::int32_t Size = 8; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    std::int16_t Charset = 0; // 0 ANSI, 1 default; kept for the host, unused on this platform
    friend bool operator==(const TAxFont&, const TAxFont&) = default;
};

// The standard dispatch ids of the stock properties.
inline constexpr int DISPID_BACKCOLOR = -501;
inline constexpr int DISPID_FONT = -512;
inline constexpr int DISPID_ENABLED = -514;

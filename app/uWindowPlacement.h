#pragma once
// The main window's placement as the settings keep it ("Window state"): the
// 44-byte window-placement record, little-endian, as the design's platform
// fills it, and the translation between that record and a Qt window.

#include <QList>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class QWidget;

// The record, field by field. The normal rectangle is the restored window's
// frame (title bar and borders included) in Qt's logical pixels; right and
// bottom are exclusive, as in the record's own platform.
struct TWindowPlacement {
    static constexpr std::size_t Size = 44;

    std::uint32_t Length = 0;
    std::uint32_t Flags = 0;   // 2: restore to maximised (after a minimised state)
    std::uint32_t ShowCmd = 0; // 1 normal, 3 maximised, 2/6/7/11 minimised ...
    std::int32_t MinPositionX = 0;
    std::int32_t MinPositionY = 0;
    std::int32_t MaxPositionX = 0;
    std::int32_t MaxPositionY = 0;
    std::int32_t NormalLeft = 0;
    std::int32_t NormalTop = 0;
    std::int32_t NormalRight = 0;
    std::int32_t NormalBottom = 0;

    bool operator==(const TWindowPlacement&) const = default;
};

constexpr std::uint32_t WPF_RESTORETOMAXIMIZED = 2;
constexpr std::uint32_t SW_SHOWNORMAL = 1;
constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;

// The record's 44 bytes, each field little-endian in the order above.
std::array<std::uint8_t, TWindowPlacement::Size> WindowPlacementBytes(const TWindowPlacement& placement);

// Lays bytes over the first bytes of placement's record, as a read of a
// shorter value does: the fields not reached keep what they held. Bytes past
// the 44th are ignored (the settings refuse such a value before this).
void OverlayWindowPlacement(std::span<const std::uint8_t> bytes, TWindowPlacement& placement);

// Where and how the main window appears. NormalFrame is the restored frame
// (title bar and borders included), in logical pixels.
struct TWindowGeometry {
    QRect NormalFrame;
    bool Maximized = false;

    bool operator==(const TWindowGeometry&) const = default;
};

// The window's smallest size and the size it starts with when no usable
// placement is stored.
constexpr int MainWindowMinWidth = 806;
constexpr int MainWindowMinHeight = 680;

// The geometry a stored record asks for. Show command 3 is maximised; a
// minimised record (2, 6, 7, 11) starts normal, or maximised when flag 2 says
// it was maximised before; anything else is normal. A normal rectangle
// smaller than 806 x 680 (an all-zero record among them) or one that meets
// none of the screens is replaced by 806 x 680 centred on the primary screen
// (kept inside it at the top left when the screen is smaller). screens are
// the screens' available rectangles, the primary one first; with none the
// window goes to (0, 0).
TWindowGeometry GeometryFromPlacement(const TWindowPlacement& placement, const QList<QRect>& screens);

// The record to store for a geometry: length 44, flags 0, show 1 or 3, both
// points -1, the normal rectangle from NormalFrame.
TWindowPlacement PlacementFromGeometry(const TWindowGeometry& geometry);

// The width of the left panel (the adjustment panel). A stored width of 0 or
// less means 2.45 times the window's logical pixels per inch, rounded half to
// even (235 at 96). Any width is then cut so that the right side keeps at
// least minimumRightWidth of windowWidth; never below 0.
int LeftPanelWidthFor(std::int32_t stored, int logicalDpiX, int windowWidth, int minimumRightWidth);

// Places a top-level window as the record asks, on the application's current
// screens. Call it BEFORE the window is first shown: it sets the geometry and
// the maximised state, and the window's show() then shows it that way (no
// jump from a default place). The frame's size becomes exact once the window
// system has framed the window: until then Qt knows no frame margins, so the
// size is corrected on the first show or restore that reports them.
void ApplyPlacement(QWidget& window, const TWindowPlacement& placement);

// The record for the window's current placement: its restored frame, also
// while it is maximised or minimised (Qt's normalGeometry() is the client
// area, so the frame margins are added), show 3 when maximised, else 1.
TWindowPlacement CurrentPlacement(const QWidget& window);

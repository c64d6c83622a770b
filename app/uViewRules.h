#pragma once
// The rules of the main window's two picture views that need no view: the
// zoom steps, the synchronised zoom of Original and Result, and the colour of
// a crop frame while it is drawn. Zooms are percentages (100 = one picture
// pixel per screen pixel), scroll positions pixels of the zoomed picture.

#include <optional>

// Zoom In: a zoom of at most 1000 grows by a tenth, a larger one stays.
double ZoomedIn(double zoom);
// Zoom Out: a zoom above 1 shrinks by a tenth, 1 or less stays.
double ZoomedOut(double zoom);

struct TViewPlace {
    double Zoom = 100;
    int X = 0; // scroll position
    int Y = 0;
};

// What SyncZoom needs to know of the two views.
struct TZoomSync {
    bool ResultShown = false; // the Result page is being shown, else the Original page
    int OriginalWidth = 0;    // Wo, pixels of the Original picture
    int ResultWidth = 0;      // Wr, pixels of the Result picture
    int FrameWidth = 0;       // F and G: what the frame adds to the Result (0 without a frame)
    int FrameHeight = 0;
    int OriginalViewWidth = 0; // widths of the two view controls: B = original / result
    int ResultViewWidth = 0;
    TViewPlace Original;
    TViewPlace Result;
};

// The new place of the view being shown, so that it shows the same part of
// the scene at the same size as the view just left, even when the Result was
// resized and framed. With B = OriginalViewWidth / ResultViewWidth:
//   Result shown:   Zr = Wo Zo / (Wr - F), Xr = round((Xo + F/2) / B), Yr = round((Yo + G/2) / B)
//   Original shown: Zo = (Wr - F) Zr / Wo, Xo = round(B (Xr - F/2)),   Yo = round(B (Yr - G/2))
// rounded half to even. Nothing (the view stays as it is) when Wr - F <= 0,
// Wo = 0, or a view control has no width yet.
std::optional<TViewPlace> SyncedPlace(const TZoomSync& sync);

// The crop frame is drawn red and yellow while its sides keep the ratio 0.68
// (within 0.01, either way up), else black and white. Nothing (the colours
// stay as they are) while the selection has no height.
std::optional<bool> IsPrintRatio(int x1, int y1, int x2, int y2);

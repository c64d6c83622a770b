/*
 * Pure arithmetic for the two picture views: the zoom steps, the place a view takes when the other
 * view's zoom and scroll are carried over, and the crop-frame ratio test.
 */
#include "uViewRules.h"

#include <cmath>
#include <limits>

namespace {

// Round as the design does: halves to the even neighbour. A position beyond
// int's range cannot be scrolled to; the view clamps what it gets.
int RoundPosition(double value)
{
    constexpr double Limit = std::numeric_limits<int>::max();
    const double rounded = std::nearbyint(value);
    // The negated test sends NaN, like any value at or below -INT_MAX, to -INT_MAX.
    if (!(rounded > -Limit))
        return -std::numeric_limits<int>::max();
    if (rounded > Limit)
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

} // namespace

double ZoomedIn(double zoom)
{
    // Stepping in from 1000 gives 1100, after which the zoom no longer grows.
    return zoom <= 1000 ? zoom * 1.1 : zoom;
}

double ZoomedOut(double zoom)
{
    return zoom > 1 ? zoom * 0.9 : zoom;
}

std::optional<TViewPlace> SyncedPlace(const TZoomSync& sync)
{
    const int shownWidth = sync.ResultWidth - sync.FrameWidth;
    if (shownWidth <= 0 || sync.OriginalWidth == 0 || sync.OriginalViewWidth <= 0 || sync.ResultViewWidth <= 0)
        return std::nullopt;
    const double b = static_cast<double>(sync.OriginalViewWidth) / sync.ResultViewWidth;
    const double halfF = sync.FrameWidth / 2.0;
    const double halfG = sync.FrameHeight / 2.0;
    TViewPlace place;
    if (sync.ResultShown) {
        // Example: Wo = 1000, Wr = 520 and F = 20 give 500 shown pixels, so an Original zoom of
        // 100 becomes a Result zoom of 200.
        place.Zoom = sync.OriginalWidth * sync.Original.Zoom / shownWidth;
        place.X = RoundPosition((sync.Original.X + halfF) / b);
        place.Y = RoundPosition((sync.Original.Y + halfG) / b);
    } else {
        place.Zoom = shownWidth * sync.Result.Zoom / sync.OriginalWidth;
        place.X = RoundPosition(b * (sync.Result.X - halfF));
        place.Y = RoundPosition(b * (sync.Result.Y - halfG));
    }
    return place;
}

std::optional<bool> IsPrintRatio(int x1, int y1, int x2, int y2)
{
    if (y2 == y1)
        return std::nullopt;
    double r = std::abs(static_cast<double>(x2 - x1) / (y2 - y1));
    // Folding r to at most 1 makes both 68 by 100 and 100 by 68 read as 0.68.
    if (r > 1)
        r = 1 / r;
    return std::abs(r - 0.68) < 0.01;
}

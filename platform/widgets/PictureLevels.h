#pragma once
// The picture as a view draws it: the full-size picture (shared with the
// bitmap, not copied) and halved copies made on first use, so a view that
// shows a large picture small scales a copy near the shown size instead of
// the whole picture.

#include <QImage>

#include <vector>

#include "TBitmap.h"

class TPictureLevels {
public:
    // picture must be 24-bit and outlive this object (or the next Reset).
    void Reset(const TBitmap* picture);
    bool Empty() const { return !m_picture || m_picture->Empty(); }

    // The level whose copy is the smallest one at least as large as the
    // picture shown at scale (1 is full size): 0 above 0.5, 1 down to 0.25...
    int LevelFor(double scale) const;
    // Level 0 is rows top..bottom-1, columns left..right-1 of the picture
    // itself (no copy; 24-bit); level k > 0 is the picture halved k times
    // (32-bit, made on first use), whole.
    QImage Part(int left, int top, int right, int bottom) const;
    const QImage& Level(int level);

private:
    const TBitmap* m_picture = nullptr;
    std::vector<QImage> m_halved; // m_halved[k - 1] is level k
};

// A picture's width and height halved (rounded down, at least 1), each pixel
// the mean of the 2 x 2 pixels it covers (halves rounded up). 24-bit source
// rows (blue, green, red), 32-bit result. Exposed for tests.
QImage HalvePicture(const TBitmap& picture);
QImage HalveImage(const QImage& image);

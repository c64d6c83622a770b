#pragma once
// The picture as a view draws it: the full-size picture (shared with the
// bitmap, not copied) and reduced copies made on first use, so a view that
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
    // itself (no copy; 24-bit); level k > 0 is ReducePicture(picture, k),
    // whole, made on first use straight from the picture: a view at fit needs
    // only its own level, and one pass over the picture makes it. Null when
    // the memory for it cannot be had.
    QImage Part(int left, int top, int right, int bottom) const;
    const QImage& Level(int level);

private:
    const TBitmap* m_picture = nullptr;
    std::vector<QImage> m_reduced; // m_reduced[k - 1] is level k, null until made
};

// A 24-bit picture (rows blue, green, red) reduced 2^level times across and
// down (level >= 1), as a 32-bit image: width and height are the picture's
// shifted right by level, at least 1, and each pixel is the mean of the
// picture pixels in its 2^level x 2^level block, halves rounded up. The
// picture's last columns and rows that fill no block are left out; a picture
// narrower or lower than a block has one block across or down, not whole.
// Both cores share a large picture. A null image when the memory cannot be had.
QImage ReducePicture(const TBitmap& picture, int level);

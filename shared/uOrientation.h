#pragma once
// How a host hands a picture with an EXIF orientation code to the engine, and
// which code it saves with the result. The engine turns codes 3, 6 and 8 only;
// a mirrored code (2, 4, 5, 7) becomes one of those, or 1, once the host has
// mirrored the picture left-right. Every host asks this one rule.

#include <cstdint>

struct TOrientationPlan {
    bool MirrorFirst = false;  // mirror the picture left-right before the run
    std::int8_t EngineCode = 1; // the orientation code for StartCleaning
    int SaveOrientation = 0;    // the tag to save: 1..8, or 0 to keep the picture's own
};

// code: the picture's EXIF orientation (0 when it has none; any value).
// autoRotate: the parameters' UseAutoRotate.
// With auto-rotation on, a code 1..8 ends upright and the result is saved with
// 1 (so is a picture with no or an unknown code: it is shown as stored). With
// it off, nothing is mirrored or turned and the code stays with the picture.
// The engine code is the low byte of code, as a signed byte, when nothing is
// mirrored.
TOrientationPlan PlanOrientation(int code, bool autoRotate);

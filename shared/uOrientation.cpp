#include "uOrientation.h"

TOrientationPlan PlanOrientation(int code, bool autoRotate)
{
    TOrientationPlan plan;
    // The engine takes the orientation as a signed byte, the low byte of the tag.
    plan.EngineCode = static_cast<std::int8_t>(code & 0xFF);
    if (!autoRotate) {
        plan.SaveOrientation = code >= 1 && code <= 8 ? code : 0;
        return plan;
    }
    plan.SaveOrientation = 1;
    // A viewer shows a mirrored code c as R_c(stored). With M the left-right
    // mirror (M∘M = identity), R_c(stored) = R_c∘M(M(stored)), and R_c∘M is a
    // pure turn: 2 = M gives 1; 4 = 180°∘M gives 3; 5 (transpose) after M
    // takes (x, y) to (y, w-1-x), a quarter turn counter-clockwise, 8; 7
    // (transverse) after M takes (x, y) to (h-1-y, x), clockwise, 6.
    switch (code) {
    case 2: plan.EngineCode = 1; break;
    case 4: plan.EngineCode = 3; break;
    case 5: plan.EngineCode = 8; break;
    case 7: plan.EngineCode = 6; break;
    default: return plan;
    }
    plan.MirrorFirst = true;
    return plan;
}

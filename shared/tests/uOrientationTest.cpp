#include "uOrientation.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A 3 x 2 picture as its pixels' labels, row by row.
using TGrid = std::vector<std::vector<char>>;

int Width(const TGrid& grid) { return static_cast<int>(grid[0].size()); }
int Height(const TGrid& grid) { return static_cast<int>(grid.size()); }

TGrid MirrorLeftRight(const TGrid& grid)
{
    TGrid out = grid;
    for (auto& row : out)
        std::reverse(row.begin(), row.end());
    return out;
}

// What the engine does for its three codes.
TGrid EngineTurn(const TGrid& grid, int code)
{
    const int w = Width(grid), h = Height(grid);
    if (code == 3) {
        TGrid out(h, std::vector<char>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[h - 1 - y][w - 1 - x] = grid[y][x];
        return out;
    }
    if (code == 6 || code == 8) {
        TGrid out(w, std::vector<char>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (code == 6)
                    out[x][h - 1 - y] = grid[y][x]; // clockwise
                else
                    out[w - 1 - x][y] = grid[y][x]; // counter-clockwise
            }
        return out;
    }
    return grid;
}

// How a viewer shows a picture stored with each EXIF code, from the tag's
// definition: where the stored 0th row and 0th column go.
TGrid Shown(const TGrid& stored, int code)
{
    const int w = Width(stored), h = Height(stored);
    const bool swapped = code >= 5;
    TGrid out(swapped ? w : h, std::vector<char>(swapped ? h : w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int u = x, v = y; // column and row in the shown picture
            switch (code) {
            case 2: u = w - 1 - x; break;
            case 3: u = w - 1 - x; v = h - 1 - y; break;
            case 4: v = h - 1 - y; break;
            case 5: u = y; v = x; break;                 // transpose
            case 6: u = h - 1 - y; v = x; break;         // stored top row on the right
            case 7: u = h - 1 - y; v = w - 1 - x; break; // transverse
            case 8: u = y; v = w - 1 - x; break;         // stored top row on the left
            default: break;
            }
            out[v][u] = stored[y][x];
        }
    return out;
}

} // namespace

TEST(PlanOrientation, EveryCodeEndsAsAViewerWouldShowItWithTagOne)
{
    const TGrid upright = {{'a', 'b', 'c'}, {'d', 'e', 'f'}};
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(code);
        // The stored picture a camera writes with this code: the one a viewer
        // turns into upright. Every code's transform is undone by its inverse;
        // find the stored picture by trying the eight.
        TGrid stored;
        for (const TGrid& candidate : {upright, MirrorLeftRight(upright)})
            for (int turn : {1, 3, 6, 8})
                if (Shown(EngineTurn(candidate, turn), code) == upright)
                    stored = EngineTurn(candidate, turn);
        ASSERT_FALSE(stored.empty());

        const TOrientationPlan plan = PlanOrientation(code, true);
        const TGrid given = plan.MirrorFirst ? MirrorLeftRight(stored) : stored;
        EXPECT_EQ(EngineTurn(given, plan.EngineCode), upright);
        EXPECT_EQ(plan.SaveOrientation, 1);
        EXPECT_EQ(plan.MirrorFirst, code == 2 || code == 4 || code == 5 || code == 7);
    }
}

TEST(PlanOrientation, CodesOutsideOneToEightAndAutoRotationOff)
{
    struct Case {
        int code;
        bool autoRotate;
        bool mirror;
        int engineCode;
        int save;
    };
    const Case cases[] = {
        {0, true, false, 0, 1},     // no tag: shown as stored, saved upright
        {9, true, false, 9, 1},
        {-1, true, false, -1, 1},
        {0x103, true, false, 3, 1}, // the engine gets the low byte
        {200, true, false, -56, 1},
        {0, false, false, 0, 0},    // keeps whatever the picture had
        {2, false, false, 2, 2},    // nothing mirrored or turned: the tag stays
        {5, false, false, 5, 5},
        {6, false, false, 6, 6},
        {9, false, false, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.autoRotate ? " on" : " off"));
        const TOrientationPlan plan = PlanOrientation(c.code, c.autoRotate);
        EXPECT_EQ(plan.MirrorFirst, c.mirror);
        EXPECT_EQ(plan.EngineCode, c.engineCode);
        EXPECT_EQ(plan.SaveOrientation, c.save);
    }
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "TPictureView.h"

namespace {

// A 24-bit picture whose pixel (x, y) is blue x, green y, red 7 (modulo 256).
TBitmap Gradient(int width, int height)
{
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    return picture;
}

// A view whose viewport is exactly width x height logical pixels.
class PictureView : public testing::Test {
protected:
    void Show(int width, int height, TBitmap picture, double zoom = 100)
    {
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.resize(width, height);
        m_view.show();
        m_view.SetPicture(std::move(picture));
        m_view.SetZoom(zoom);
        ASSERT_EQ(m_view.viewport()->size(), QSize(width, height));
    }
    void Send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, m_view.viewport()->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(m_view.viewport(), &event);
    }
    void Drag(QPointF from, QPointF to, int steps = 3)
    {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            Send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    std::vector<int> Selection() const
    {
        return {m_view.SelX1(), m_view.SelY1(), m_view.SelX2(), m_view.SelY2()};
    }
    QColor Shown(int x, int y)
    {
        return m_view.viewport()->grab().toImage().pixelColor(x, y);
    }

    TPictureView m_view;
};

} // namespace

TEST_F(PictureView, FitShowsTheWholePictureCentred)
{
    m_view.resize(800, 600);
    m_view.show();
    QSignalSpy zoomed(&m_view, &TPictureView::ZoomChanged);
    m_view.SetPicture(TBitmap(4000, 3000));
    m_view.SetZoom(400); // scroll bars appear; a fit must not count them
    m_view.SetViewXY(5000, 3000);
    m_view.Fit();
    EXPECT_DOUBLE_EQ(m_view.Zoom(), 20);
    EXPECT_EQ(zoomed.count(), 2);
    EXPECT_EQ(m_view.viewport()->size(), QSize(800, 600));
    EXPECT_EQ(m_view.ViewX(), 0);
    EXPECT_EQ(m_view.ViewY(), 0);
    EXPECT_EQ(m_view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(m_view.PictureToScreen({0, 0}), QPoint(0, 0));
    EXPECT_EQ(m_view.PictureToScreen({4000, 3000}), QPoint(800, 600));

    // Upright: 15 %, centred across.
    m_view.SetPicture(TBitmap(3000, 4000));
    m_view.Fit();
    EXPECT_DOUBLE_EQ(m_view.Zoom(), 15);
    EXPECT_EQ(m_view.PictureToScreen({0, 0}), QPoint(175, 0));
    EXPECT_EQ(m_view.ScreenToPicture({174, 0}), QPoint(-7, 0)); // rounded down, not clamped
}

TEST_F(PictureView, ScreenToPictureAtSeveralZooms)
{
    struct Case { double zoom; int viewX, viewY; QPoint screen, picture; };
    const Case cases[] = {
        {100, 100, 50, {0, 0}, {100, 50}},  {100, 100, 50, {10, 3}, {110, 53}},
        {400, 402, 8, {0, 0}, {100, 2}},    {400, 402, 8, {1, 0}, {100, 2}},  {400, 402, 8, {2, 3}, {101, 2}},
        {400, 402, 8, {2, 4}, {101, 3}},    {50, 10, 0, {0, 0}, {20, 0}},     {50, 10, 0, {3, 1}, {26, 2}},
        {50, 10, 0, {199, 199}, {418, 398}},
    };
    Show(200, 200, TBitmap(1000, 1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << "% at " << c.viewX << "," << c.viewY << " point " << c.screen.x()
                                        << "," << c.screen.y());
        m_view.SetZoom(c.zoom);
        m_view.SetViewXY(c.viewX, c.viewY);
        EXPECT_EQ(m_view.ScreenToPicture(c.screen), c.picture);
        if (c.zoom >= 100) { // each picture pixel has a screen pixel of its own
            EXPECT_EQ(m_view.ScreenToPicture(m_view.PictureToScreen(c.picture)), c.picture);
        }
    }
    // A small picture is centred: 100 x 100 at 100 % leaves 50 pixels each side.
    m_view.SetPicture(TBitmap(100, 100));
    m_view.SetZoom(100);
    EXPECT_EQ(m_view.ScreenToPicture({49, 49}), QPoint(-1, -1));
    EXPECT_EQ(m_view.ScreenToPicture({50, 50}), QPoint(0, 0));
    EXPECT_EQ(m_view.ScreenToPicture({150, 150}), QPoint(100, 100));
}

// Run again by CTest with QT_SCALE_FACTOR=2 (see CMakeLists.txt): 100 % is one
// picture pixel per device pixel, two per logical pixel.
TEST_F(PictureView, HiDpiScreensShowOnePicturePixelPerDevicePixel)
{
    Show(200, 200, TBitmap(1000, 1000));
    const double ratio = m_view.viewport()->devicePixelRatioF();
    if (ratio != 2)
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2; the ratio is " << ratio;
    m_view.SetViewXY(10, 0);
    EXPECT_EQ(m_view.ScreenToPicture({0, 0}), QPoint(10, 0));
    EXPECT_EQ(m_view.ScreenToPicture({5, 7}), QPoint(20, 14));
    EXPECT_EQ(m_view.PictureToScreen({20, 14}), QPoint(5, 7));
    m_view.SetZoom(50);
    m_view.SetViewXY(0, 0);
    EXPECT_EQ(m_view.ScreenToPicture({5, 7}), QPoint(20, 28));
    // Fit counts device pixels: 400 of them across for 1000 picture pixels.
    m_view.Fit();
    EXPECT_DOUBLE_EQ(m_view.Zoom(), 40);
    // Dragging scrolls by device pixels.
    m_view.SetZoom(100);
    m_view.SetViewXY(100, 100);
    Drag({100, 100}, {90, 95});
    EXPECT_EQ(m_view.ViewX(), 120);
    EXPECT_EQ(m_view.ViewY(), 110);
}

TEST_F(PictureView, DraggingScrollsAndStopsAtTheEdges)
{
    Show(200, 200, TBitmap(1000, 1000));
    QSignalSpy selection(&m_view, &TPictureView::SelectionChanged);
    m_view.SetViewXY(100, 100);
    Drag({100, 100}, {60, 70});
    EXPECT_EQ(m_view.ViewX(), 140);
    EXPECT_EQ(m_view.ViewY(), 130);
    Drag({10, 10}, {190, 190});
    EXPECT_EQ(m_view.ViewX(), 0);
    EXPECT_EQ(m_view.ViewY(), 0);
    m_view.SetViewXY(5000, -3);
    EXPECT_EQ(m_view.ViewX(), 800);
    EXPECT_EQ(m_view.ViewY(), 0);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_FALSE(m_view.HasSelection());
}

TEST_F(PictureView, ASelectionIsDrawnMovedAndClampedToThePicture)
{
    Show(400, 300, TBitmap(400, 300));
    m_view.SetMouseInteract(miSelect);
    QSignalSpy changing(&m_view, &TPictureView::SelectionChanging);
    QSignalSpy changed(&m_view, &TPictureView::SelectionChanged);

    Drag({110, 70}, {10, 20}); // drawn backwards
    EXPECT_THAT(Selection(), testing::ElementsAre(10, 20, 110, 70));
    EXPECT_EQ(changing.count(), 3);
    EXPECT_EQ(changed.count(), 1);

    Drag({50, 40}, {80, 50}); // from inside: moved
    EXPECT_THAT(Selection(), testing::ElementsAre(40, 30, 140, 80));
    Drag({50, 40}, {-500, 1000}); // held inside the picture
    EXPECT_THAT(Selection(), testing::ElementsAre(0, 250, 100, 300));
    EXPECT_EQ(changed.count(), 3);

    Drag({300, 100}, {900, -50}); // drawn past the edges
    EXPECT_THAT(Selection(), testing::ElementsAre(300, 0, 400, 100));

    // A click alone makes none, and removes the one there was.
    Drag({200, 200}, {200, 200}, 0);
    EXPECT_FALSE(m_view.HasSelection());
    EXPECT_EQ(changed.count(), 5);
    Drag({200, 200}, {200, 200}, 1);
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(PictureView, EachGripResizesItsEdges)
{
    struct Case { const char* grip; QPointF at; std::vector<int> expected; };
    // The selection 100,100 - 200,160; every grip is dragged by (+7, +5).
    const Case cases[] = {
        {"top left", {100, 100}, {107, 105, 200, 160}},   {"top", {150, 100}, {100, 105, 200, 160}},
        {"top right", {200, 100}, {100, 105, 207, 160}},  {"right", {200, 130}, {100, 100, 207, 160}},
        {"bottom right", {200, 160}, {100, 100, 207, 165}}, {"bottom", {150, 160}, {100, 100, 200, 165}},
        {"bottom left", {100, 160}, {107, 100, 200, 165}}, {"left", {100, 130}, {107, 100, 200, 160}},
    };
    Show(400, 300, TBitmap(400, 300));
    m_view.SetMouseInteract(miSelect);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grip);
        m_view.SetSelection(100, 100, 200, 160);
        Drag(c.at, c.at + QPointF(7, 5));
        EXPECT_EQ(Selection(), c.expected);
    }
    // Dragged over the opposite edge, the rectangle turns over.
    m_view.SetSelection(100, 100, 200, 160);
    Drag({100, 130}, {250, 130});
    EXPECT_THAT(Selection(), testing::ElementsAre(200, 100, 250, 160));
}

TEST_F(PictureView, SelectionAtOtherZoomsCountsPicturePixels)
{
    Show(400, 300, TBitmap(1000, 1000), 50);
    m_view.SetMouseInteract(miSelect);
    Drag({10, 10}, {350, 260});
    EXPECT_THAT(Selection(), testing::ElementsAre(20, 20, 700, 520)); // 680 wide
    m_view.SetZoom(400);
    m_view.SetViewXY(0, 0);
    Drag({1, 1}, {13, 11});
    EXPECT_THAT(Selection(), testing::ElementsAre(0, 0, 3, 3)); // nearest pixel edges
}

TEST_F(PictureView, IsNearSelectionGripCountsPicturePixels)
{
    struct Case { QPoint screen; bool near; };
    // Selection 11,21 - 70,98 at 200 %: grips at x 11, 40, 70 and y 21, 59, 98
    // (the middles of odd sums divided toward zero: 40, not 41).
    const Case cases[] = {
        {{2 * 11, 2 * 21}, true},          {{2 * -3, 2 * 21}, true},   {{2 * -4, 2 * 21}, false},
        {{2 * -3 + 1, 2 * 7 + 1}, true},   {{2 * -3, 2 * 6}, false},   {{2 * 40, 2 * 7}, true},
        {{2 * 40, 2 * 6}, false},          {{2 * 54, 2 * 21}, true},   {{2 * 55, 2 * 21}, false},
        {{2 * 54, 2 * 98}, true},          {{2 * 55, 2 * 59}, false},  {{2 * 40, 2 * 59}, false},
        {{2 * 84, 2 * 59}, true},          {{2 * 85, 2 * 59}, false},  {{2 * 70 + 1, 2 * 112 + 1}, true},
        {{2 * 70, 2 * 113}, false},
    };
    Show(400, 400, TBitmap(200, 200), 200);
    EXPECT_FALSE(m_view.IsNearSelectionGrip({22, 42})); // no selection
    m_view.SetSelection(11, 21, 70, 98);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x() << "," << c.screen.y());
        EXPECT_EQ(m_view.IsNearSelectionGrip(c.screen), c.near);
    }
    EXPECT_TRUE(m_view.IsNearSelectionGrip({2 * -8, 2 * 21}, 20));
    EXPECT_FALSE(m_view.IsNearSelectionGrip({2 * -8, 2 * 21}));
}

// At 10 % a grip is drawn over many more than 15 picture pixels: a point
// the view takes as the grip is near it too.
TEST_F(PictureView, IsNearSelectionGripAlsoCountsADrawnGrip)
{
    Show(400, 400, TBitmap(4000, 4000), 10);
    m_view.SetSelection(1000, 1000, 2000, 2000); // top-left grip drawn at 100, 100
    EXPECT_TRUE(m_view.IsNearSelectionGrip({101, 100}));  // 10 picture pixels off
    EXPECT_TRUE(m_view.IsNearSelectionGrip({105, 104}));  // 50 and 40 off, on the drawn grip
    EXPECT_TRUE(m_view.IsNearSelectionGrip({150, 105}));  // the top middle grip, 50 off
    EXPECT_FALSE(m_view.IsNearSelectionGrip({108, 100})); // beside the drawn grip
    EXPECT_FALSE(m_view.IsNearSelectionGrip({150, 150})); // inside, far from every grip
}

TEST_F(PictureView, AMouseDownHandlerRunsFirstAndItsModeIsHonoured)
{
    Show(200, 200, TBitmap(1000, 1000));
    m_view.SetMouseInteract(miSelect);
    m_view.SetSelection(10, 10, 50, 50);
    std::vector<QPoint> downs;
    // The host's crop mode: a click outside the selection ends it.
    QObject::connect(&m_view, &TPictureView::MouseDown, [&](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos) {
        EXPECT_EQ(button, Qt::LeftButton);
        downs.push_back(pos);
        if (!m_view.IsNearSelectionGrip(pos) && !(pos.x() >= 10 && pos.x() < 50 && pos.y() >= 10 && pos.y() < 50)) {
            m_view.Deselect();
            m_view.SetMouseInteract(miScroll);
        }
    });
    Drag({150, 150}, {100, 120});
    EXPECT_THAT(downs, testing::ElementsAre(QPoint(150, 150)));
    EXPECT_FALSE(m_view.HasSelection());
    EXPECT_EQ(m_view.MouseInteract(), miScroll);
    EXPECT_EQ(m_view.ViewX(), 50); // scrolled, not drawn
    EXPECT_EQ(m_view.ViewY(), 30);
}

TEST_F(PictureView, DrawsTheVisiblePartSharpAboveAndFilteredBelowFullSize)
{
    Show(40, 20, Gradient(40, 20));
    EXPECT_EQ(Shown(0, 0), QColor(7, 0, 0));
    EXPECT_EQ(Shown(39, 19), QColor(7, 19, 39));
    EXPECT_EQ(Shown(13, 5), QColor(7, 5, 13));

    m_view.SetZoom(400);
    m_view.SetViewXY(8, 4); // picture pixel (2, 1) at the top left
    for (int y : {0, 3})
        for (int x : {0, 3})
            EXPECT_EQ(Shown(x, y), QColor(7, 1, 2)) << x << "," << y;
    EXPECT_EQ(Shown(4, 4), QColor(7, 2, 3));

    // 2 x 2 blocks of one colour halve exactly; the small copy is drawn 1:1.
    TBitmap blocks(80, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            std::uint8_t* p = blocks.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(3 * (x / 2));
            p[1] = static_cast<std::uint8_t>(5 * (y / 2));
            p[2] = 200;
        }
    m_view.SetPicture(blocks);
    m_view.SetZoom(50);
    EXPECT_EQ(Shown(0, 0), QColor(200, 0, 0));
    EXPECT_EQ(Shown(11, 7), QColor(200, 35, 33));

    // A small picture sits centred on the palette's background.
    m_view.SetPicture(Gradient(10, 10));
    m_view.SetZoom(100);
    const QColor background = m_view.palette().color(m_view.viewport()->backgroundRole());
    EXPECT_EQ(Shown(0, 0), background);
    EXPECT_EQ(Shown(15, 5), QColor(7, 0, 0));
    EXPECT_EQ(Shown(24, 14), QColor(7, 9, 9));
    EXPECT_EQ(Shown(25, 5), background);
}

TEST_F(PictureView, TheSelectionFrameHasItsTwoColours)
{
    Show(100, 100, TBitmap(100, 100));
    m_view.SetSelectionColors(Qt::red, Qt::yellow);
    m_view.SetSelection(10, 10, 60, 60);
    const QImage shown = m_view.viewport()->grab().toImage();
    int red = 0, yellow = 0;
    for (int x = 10; x < 60; ++x) {
        red += shown.pixelColor(x, 10) == QColor(Qt::red);
        yellow += shown.pixelColor(x, 10) == QColor(Qt::yellow);
    }
    EXPECT_GT(red, 5);
    EXPECT_GT(yellow, 5);
    EXPECT_EQ(red + yellow, 50);
    EXPECT_EQ(shown.pixelColor(30, 30), QColor(Qt::black)); // inside: the picture
}

TEST_F(PictureView, OtherPixelFormatsAreShownAndEditsFollowPictureChanged)
{
    TBitmap grey(4, 4, pf8bit);
    std::vector<TRGBQuad> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    grey.SetPalette(palette);
    grey.ScanLine(0)[0] = 90;
    Show(4, 4, grey);
    EXPECT_EQ(Shown(0, 0), QColor(90, 90, 90));
    EXPECT_EQ(m_view.Picture().PixelFormat(), pf8bit); // the host's picture as it gave it

    m_view.SetPicture(Gradient(300, 300));
    m_view.SetViewXY(200, 200);
    m_view.SetSelection(100, 100, 250, 250);
    m_view.Picture().SetSize(120, 110); // an edit that shrinks it
    m_view.PictureChanged();
    EXPECT_THAT(Selection(), testing::ElementsAre(100, 100, 120, 110));
    EXPECT_EQ(m_view.ViewX(), 116);
    EXPECT_EQ(m_view.ViewY(), 106);
    m_view.Picture().SetSize(50, 50);
    m_view.PictureChanged();
    EXPECT_FALSE(m_view.HasSelection());
}

TEST_F(PictureView, BadInputIsIgnoredOrClamped)
{
    Show(100, 100, TBitmap());
    // An empty picture: nothing to fit, select or scroll, and drawing still works.
    m_view.Fit();
    EXPECT_DOUBLE_EQ(m_view.Zoom(), 100);
    m_view.SetSelection(0, 0, 10, 10);
    EXPECT_FALSE(m_view.HasSelection());
    m_view.SetMouseInteract(miSelect);
    Drag({10, 10}, {50, 50});
    EXPECT_FALSE(m_view.HasSelection());
    m_view.viewport()->grab();
    EXPECT_FALSE(m_view.IsNearSelectionGrip({0, 0}));

    m_view.SetPicture(TBitmap(50, 50));
    for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()})
        m_view.SetZoom(bad);
    EXPECT_DOUBLE_EQ(m_view.Zoom(), 100);
    m_view.SetZoom(1e12);
    EXPECT_DOUBLE_EQ(m_view.Zoom(), TPictureView::MaxZoom);
    m_view.SetViewXY(INT_MAX, INT_MAX);
    m_view.viewport()->grab();
    m_view.SetZoom(1e-9);
    EXPECT_DOUBLE_EQ(m_view.Zoom(), TPictureView::MinZoom);
    m_view.viewport()->grab();

    m_view.SetZoom(100);
    m_view.SetSelection(60, -5, 20, 30); // corners in any order, clamped
    EXPECT_THAT(Selection(), testing::ElementsAre(20, 0, 50, 30));
    m_view.SetSelection(10, 10, 10, 40); // no width
    EXPECT_FALSE(m_view.HasSelection());
    m_view.Clear();
    EXPECT_TRUE(m_view.Picture().Empty());
}

TEST_F(PictureView, KeysDoubleClicksAndCtrlWheelReachTheHost)
{
    Show(200, 200, TBitmap(1000, 1000));
    QSignalSpy keys(&m_view, &TPictureView::KeyPress);
    QSignalSpy doubles(&m_view, &TPictureView::DblClick);
    QTest::keyClick(&m_view, Qt::Key_Space);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0][0].value<QChar>(), QChar(' '));
    QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(doubles.count(), 1);

    // Ctrl and the wheel zoom about the pointer: the picture point under it stays.
    m_view.SetViewXY(300, 300);
    const QPoint pointer(40, 60);
    const QPoint before = m_view.ScreenToPicture(pointer);
    QWheelEvent wheel(pointer, m_view.viewport()->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.viewport(), &wheel);
    EXPECT_NEAR(m_view.Zoom(), 110, 1e-9);
    EXPECT_EQ(m_view.ScreenToPicture(pointer), before);
    // Without Ctrl the wheel scrolls.
    const int y = m_view.ViewY();
    QWheelEvent plain(pointer, m_view.viewport()->mapToGlobal(pointer), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.viewport(), &plain);
    EXPECT_GT(m_view.ViewY(), y);
}

namespace {

// A picture whose pixel (x, y) has blue, green and red value(x, y, channel).
template <class Value>
TBitmap Painted(int width, int height, Value value)
{
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(value(x, y, c));
    return picture;
}

} // namespace

TEST(PictureLevels, EachPixelIsItsBlocksMeanWithHalvesUp)
{
    const int small[3][3] = {{10, 20, 99}, {30, 41, 99}, {99, 99, 99}};
    const TBitmap nine = Painted(3, 3, [&](int x, int y, int c) { return c == 2 ? 0 : small[y][x] + c; });
    const TBitmap blocks = Painted(9, 5, [](int x, int y, int c) { return c == 0 ? 10 * x + y : c == 1 ? 200 : 3 * y; });
    const int strip[5] = {10, 21, 30, 41, 99};
    const TBitmap row = Painted(5, 1, [&](int x, int, int c) { return c == 0 ? strip[x] : 0; });
    const TBitmap column = Painted(1, 600, [](int, int, int c) { return c == 0 ? 255 : 0; });
    struct Case {
        const char* name;
        const TBitmap& picture;
        int level;
        std::vector<QColor> shown; // left to right, top to bottom
    };
    const Case cases[] = {
        // (101 + 2) / 4 = 25 and (105 + 2) / 4 = 26; the odd last row and column fill no block.
        {"3 x 3 halved", nine, 1, {QColor(0, 26, 25)}},
        // Narrower and lower than a block: the mean of all nine, (596 + 4) / 9 and (605 + 4) / 9.
        {"3 x 3 quartered", nine, 2, {QColor(0, 67, 66)}},
        // Blue 264 / 16 and 904 / 16, red 72 / 16: halves go up.
        {"9 x 5 quartered", blocks, 2, {QColor(5, 200, 17), QColor(5, 200, 57)}},
        // One row: two pixels a block.
        {"a row halved", row, 1, {QColor(0, 0, 16), QColor(0, 0, 36)}},
        // 512 rows of 255 overflow 16 bits.
        {"a column at 1/512", column, 9, {QColor(0, 0, 255)}},
    };
    for (const Case& c : cases) {
        const QImage reduced = ReducePicture(c.picture, c.level);
        ASSERT_EQ(reduced.width() * reduced.height(), int(c.shown.size())) << c.name;
        for (int i = 0; i < int(c.shown.size()); ++i)
            EXPECT_EQ(reduced.pixelColor(i % reduced.width(), i / reduced.width()), c.shown[i]) << c.name << " " << i;
    }
}

TEST(PictureLevels, ALargePictureIsReducedWhole)
{
    // Shared by both cores: every row of each half comes out. Blue and green
    // count 0, 1, 2... across and down (modulo 256), so a halved pixel is
    // 2x + 1 and 2y + 1 (modulo 256).
    const TBitmap large = Painted(1200, 1000, [](int x, int y, int c) { return c == 0 ? x % 256 : c == 1 ? y % 256 : 7; });
    const QImage half = ReducePicture(large, 1);
    ASSERT_EQ(half.size(), QSize(600, 500));
    int wrong = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 600; ++x)
            wrong += half.pixelColor(x, y) != QColor(7, (2 * y) % 256 + 1, (2 * x) % 256 + 1);
    EXPECT_EQ(wrong, 0);
}

TEST_F(PictureView, CursorsFollowTheGripsAndTheHostsMenuOpens)
{
    Show(400, 300, TBitmap(400, 300));
    m_view.SetViewCursor(Qt::PointingHandCursor);
    m_view.SetSelection(100, 100, 200, 160);
    struct Case { QPointF at; Qt::CursorShape shape; };
    const Case selecting[] = {{{100, 100}, Qt::SizeFDiagCursor}, {{200, 160}, Qt::SizeFDiagCursor},
                              {{200, 100}, Qt::SizeBDiagCursor}, {{100, 160}, Qt::SizeBDiagCursor},
                              {{150, 100}, Qt::SizeVerCursor},   {{100, 130}, Qt::SizeHorCursor},
                              {{150, 130}, Qt::SizeAllCursor},   {{300, 250}, Qt::PointingHandCursor}};
    m_view.SetMouseInteract(miSelect);
    for (const Case& c : selecting) {
        Send(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(m_view.viewport()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    // Scrolling: the host's cursor everywhere.
    m_view.SetMouseInteract(miScroll);
    Send(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(m_view.viewport()->cursor().shape(), Qt::PointingHandCursor);

    QMenu menu;
    menu.addAction("Zoom In");
    m_view.SetPopupMenu(&menu);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), m_view.viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(m_view.viewport(), &click);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

// The design's small controls that Qt lacks: up-down arrows beside a number
// field, the colour shape and the font dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "TFontDialog.h"
#include "TShape.h"
#include "TUpDown.h"

// Readable messages for texts that differ.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

TEST(ReadDecimalInteger, TakesAnOptionalMinusAndDigitsWithin32Bits)
{
    struct Case { const char16_t* text; std::optional<std::int32_t> value; };
    // The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in int, so negating it would give a wider type. A nullopt entry means the text must be
    // refused.
    const Case cases[] = {
        {u"0", 0}, {u"800", 800}, {u"-5", -5}, {u"-0", 0}, {u"007", 7},
        {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1},
        {u"", std::nullopt}, {u"-", std::nullopt}, {u" 5", std::nullopt}, {u"5 ", std::nullopt},
        {u"+5", std::nullopt}, {u"0x10", std::nullopt}, {u"12a", std::nullopt}, {u"1.5", std::nullopt},
        {u"2147483648", std::nullopt}, {u"99999999999", std::nullopt}, {u"--5", std::nullopt},
        {u"\u0663", std::nullopt}, // an Arabic-Indic three: a digit to Qt, not to the field
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // SCOPED_TRACE attaches the input text to every failure, so a failing entry can be found
        // in the list.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ReadDecimalInteger(text), c.value);
    }
}

namespace {

// window is declared first because field and arrows are built with &window as their parent, so it
// must already exist. Qt then deletes both children when the window goes.
struct TNumberField {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    TUpDown* arrows = new TUpDown(&window);

    // The range is set before the position, and the position is kept within the range.
    // SetAssociate comes last, and it writes the current position into the field, which then reads
    // "800".
    TNumberField(int min, int max, int increment, int position, bool thousands = false)
    {
        arrows->SetThousands(thousands);
        arrows->SetMin(min);
        arrows->SetMax(max);
        arrows->SetIncrement(increment);
        arrows->SetPosition(position);
        arrows->SetAssociate(field);
    }
};

} // namespace

// The width field's arrows: 50 to 6000 in steps of 100, from 800.
TEST(TUpDown, StepsByTheIncrementAndStopsAtTheLimits)
{
    TNumberField width(50, 6000, 100, 800);
    EXPECT_EQ(width.field->text(), "800");
    QStringList down;
    // Nine steps down from 800: the eighth would reach 0 and is clamped to the minimum 50, and the
    // ninth stays at 50.
    for (int i = 0; i < 9; ++i) {
        width.arrows->Step(-1);
        down << width.field->text();
    }
    EXPECT_EQ(down.join(' '), "700 600 500 400 300 200 100 50 50");
    // Up from 50 gives 150, not 100: a step adds the increment to the current value rather than
    // snapping to multiples of 100.
    width.arrows->Step(1);
    EXPECT_EQ(width.field->text(), "150");
    // 58 more steps give 150 + 5800 = 5950, one step short of the maximum.
    for (int i = 0; i < 58; ++i)
        width.arrows->Step(1);
    EXPECT_EQ(width.field->text(), "5950");
    // 5950 + 100 = 6050 is clamped to 6000. A further step changes nothing, and Position reports
    // the clamped value as well.
    width.arrows->Step(1);
    EXPECT_EQ(width.field->text(), "6000");
    width.arrows->Step(1);
    EXPECT_EQ(width.field->text(), "6000");
    EXPECT_EQ(width.arrows->Position(), 6000);
}

// The field may hold what the arrows would never give; a step starts from it.
TEST(TUpDown, AStepStartsFromTheFieldsNumberOrElseFromThePosition)
{
    struct Case { const char* text; int direction; const char* after; };
    const Case cases[] = {
        {"7000", 1, "6000"},     // above the range: clamped, not stepped from 6000
        {"7000", -1, "6000"},
        {"20", -1, "50"},        // below the range
        {"1234", 1, "1334"},     // not on the step grid: stays off it
        {"abc", 1, "900"},       // no number: from the position, 800
        {"", -1, "700"},
        {" 900", 1, "900"},      // a blank makes it no number
        {"2147483647", 1, "6000"}, // no overflow on the way
        {"-2147483648", -1, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.direction > 0 ? " up" : " down"));
        // Each case builds a fresh field at position 800, so no case depends on text an earlier
        // one left behind.
        TNumberField width(50, 6000, 100, 800);
        width.field->setText(QString::fromLatin1(c.text));
        width.arrows->Step(c.direction);
        EXPECT_EQ(width.field->text(), c.after);
    }
}

TEST(TUpDown, WithThousandsSeparatorsTheFieldIsReadAndWrittenWithThem)
{
    // QLocale::setDefault changes the locale for the whole process, so the old default is saved
    // and put back; otherwise later tests would read and write other separators.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TNumberField width(50, 6000, 100, 800, true);
    // Under US English "1,234" reads as 1234, and the step writes 1334 back with its comma.
    width.field->setText("1,234");
    width.arrows->Step(1);
    EXPECT_EQ(width.field->text(), "1,334");
    QLocale::setDefault(before);
}

TEST(TUpDown, ThePositionKeepsToTheRangeAndTheFieldFollowsIt)
{
    TNumberField frame(0, 500, 1, 20);
    // Out-of-range positions are clamped both ways, 7000 to 500 and -3 to 0, and the field text
    // follows.
    frame.arrows->SetPosition(7000);
    EXPECT_EQ(frame.arrows->Position(), 500);
    EXPECT_EQ(frame.field->text(), "500");
    frame.arrows->SetPosition(-3);
    EXPECT_EQ(frame.field->text(), "0");
}

TEST(TUpDown, ArrowClicksAndUpDownKeysInTheFieldStep)
{
    TNumberField width(50, 6000, 100, 800);
    QSignalSpy changed(width.arrows, &TUpDown::Changed);
    const QList<QToolButton*> buttons = width.arrows->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The first button found steps up (800 to 900) and the second steps down.
    buttons[0]->click();
    EXPECT_EQ(width.field->text(), "900");
    buttons[1]->click();
    buttons[1]->click();
    EXPECT_EQ(width.field->text(), "700");
    // Up and Down pressed inside the associated field are taken as steps rather than edits.
    QTest::keyClick(width.field, Qt::Key_Up);
    EXPECT_EQ(width.field->text(), "800");
    QTest::keyClick(width.field, Qt::Key_Down);
    EXPECT_EQ(width.field->text(), "700");
    QTest::keyClick(width.field, Qt::Key_5);
    EXPECT_EQ(width.field->text(), "7005") << "other keys reach the field";
    // The five steps emit Changed five times, while typing the 5 emits nothing. The last signal
    // carries 700, the stepped value, not the typed 7005.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(changed.last().at(0).toInt(), 800 - 100);
}

TEST(TShape, KeepsItsColourBitForBitAndPaintsSolidOrHatched)
{
    TShape shape;
    shape.resize(33, 17);
    // Every value, including one with its high bit set, must come back unchanged from BrushColor.
    for (TColor color : {TColor(0x00123456), TColor(0x000000FF), clWhite, TColor(0x8000000F)}) {
        shape.SetBrushColor(color);
        EXPECT_EQ(shape.BrushColor(), color);
    }
    // The low byte of a TColor is red, so 0x0000FF paints QColor(255, 0, 0).
    shape.SetBrushColor(0x0000FF); // red
    const QImage solid = shape.grab().toImage();
    EXPECT_EQ(solid.pixelColor(16, 8), QColor(255, 0, 0));
    EXPECT_EQ(solid.pixelColor(0, 0), QColor(0, 0, 0)) << "the outline";

    shape.SetBrushStyle(Qt::DiagCrossPattern);
    const QImage hatched = shape.grab().toImage();
    int red = 0;
    int other = 0;
    // Only the inner 29 x 13 = 377 pixels are counted, two in from each edge, so the outline is
    // left out.
    for (int y = 2; y < 15; ++y)
        for (int x = 2; x < 31; ++x)
            (hatched.pixelColor(x, y) == QColor(255, 0, 0) ? red : other) += 1;
    EXPECT_GT(red, 40) << "the hatch is drawn in the shape's colour";
    EXPECT_GT(other, 150) << "the background shows between the lines";
}

TEST(TShape, ReportsPressesOfEveryButtonWhileEnabled)
{
    QWidget window;
    TShape* shape = new TShape(&window);
    shape->resize(33, 17);
    // The window is shown so that the synthetic presses are delivered to the shape.
    window.show();
    QSignalSpy pressed(shape, &TShape::MouseDown);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        QTest::mousePress(shape, button, Qt::ShiftModifier, QPoint(5, 6));
    ASSERT_EQ(pressed.count(), 3);
    EXPECT_EQ(pressed[1].at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(pressed[2].at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(pressed[2].at(2).toPoint(), QPoint(5, 6));
    // A disabled shape emits no MouseDown, and the count stays at 3.
    shape->setEnabled(false);
    QTest::mousePress(shape, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(pressed.count(), 3);
}

// What Qt cannot show (a face that is not installed, size 0, a colour outside
// the list) comes back unchanged when the user changes nothing.
TEST(TFontDialog, GivesBackWhatItWasGivenWhenNothingChanged)
{
    TFont fonts[4];
    fonts[0] = TFont{"Arial", 8, clSilver, {}};
    fonts[1] = TFont{"No Such Face 1234", 0, 0x123456, {fsBold, fsStrikeOut}};
    fonts[2] = TFont{"Liberation Serif", 72, clBlack, {fsItalic, fsUnderline}};
    fonts[3] = TFont{"Arial", -3, 0x0000FF, {fsBold, fsItalic, fsUnderline, fsStrikeOut}};
    for (const TFont& font : fonts) {
        SCOPED_TRACE(font.Name + " " + std::to_string(font.Size));
        // A fresh dialog for each font, so nothing carries over from the previous one.
        TFontDialog dialog;
        dialog.SetFont(font);
        EXPECT_EQ(dialog.Font(), font);
    }
}

TEST(TFontDialog, TheControlsChangeTheFont)
{
    TFontDialog dialog;
    dialog.SetFont(TFont{"Arial", 8, clSilver, {}});
    // Controls are found by object name, so these names must match the dialog's. Setting the edit
    // text stands in for the user typing.
    dialog.findChild<QFontComboBox*>("ddFace")->setEditText("Liberation Mono");
    dialog.findChild<QComboBox*>("ddSize")->setEditText("14");
    dialog.findChild<QCheckBox*>("cbBold")->setChecked(true);
    dialog.findChild<QCheckBox*>("cbUnderline")->setChecked(true);
    QComboBox* color = dialog.findChild<QComboBox*>("ddColor");
    // The colour is picked by its shown name, and "Red" must map to TColor 0x0000FF.
    color->setCurrentIndex(color->findText("Red"));
    EXPECT_EQ(dialog.Font(), (TFont{"Liberation Mono", 14, 0x0000FF, {fsBold, fsUnderline}}));
}

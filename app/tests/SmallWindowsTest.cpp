// The photo information and about windows: what they show, in which
// language, and how they close.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "QtConvert.h"
#include "uAbout.h"
#include "uAppVersion.h"
#include "uExif.h"
#include "uLocalization.h"
#include "uPhotoInformation.h"

namespace {

// Each test starts in English and leaves the program in English.
class SmallWindows : public testing::Test {
protected:
    // Each test resets the language in both SetUp and TearDown, so a test that switches to German
    // and then fails before switching back cannot leave German captions for the next test's
    // English expectations.
    void SetUp() override { Locale().SetLanguage("English"); }
    void TearDown() override { Locale().SetLanguage("English"); }
};

// The version text converted to a QString, used to build the expected caption "Version: " plus
// this text.
QString Version()
{
    return ToQString(GetFileVersionText());
}

} // namespace

// The window is opened twice because every showing appends the version to the caption; if the
// caption were not restored first, the second opening would read "Version: x: x".
TEST_F(SmallWindows, AboutShowsTheVersionOnceHoweverOftenItOpens)
{
    TfmAbout about;
    for (int opening = 0; opening < 2; ++opening) {
        about.show();
        EXPECT_EQ(about.lVersion->text(), "Version: " + Version());
        EXPECT_EQ(about.windowTitle(), "About Lumetta");
        about.close();
    }
    // A non-empty version keeps the equality above meaningful, since "Version: " plus an empty
    // text could otherwise match a label that never received a version.
    EXPECT_FALSE(Version().isEmpty());
}

TEST_F(SmallWindows, AboutFollowsALanguageChangeBetweenOpenings)
{
    // Stop here unless the switch really took effect, because every German value below depends on
    // it.
    ASSERT_NO_THROW(Locale().SetLanguage("Deutsch"));
    ASSERT_EQ(Locale().LanguageName(), "Deutsch") << "Deutsch.lng belongs beside the test program";
    TfmAbout about;
    about.show();
    // The German captions are read while the window is shown, then compared after the same window
    // is reopened in English, so one object must follow both languages.
    const QString germanTitle = about.windowTitle();
    const QString germanVersion = about.lVersion->text();
    const QString germanDescription = about.lDescription->text();
    about.close();
    Locale().SetLanguage("English");
    about.show();
    EXPECT_EQ(about.windowTitle(), "About Lumetta");
    EXPECT_EQ(about.lVersion->text(), "Version: " + Version());
    EXPECT_EQ(germanTitle, "Über Lumetta");
    EXPECT_EQ(germanVersion, "Version: " + Version());
    // The description must change with the language, but its German wording is not pinned down
    // here.
    EXPECT_NE(germanDescription, about.lDescription->text());
    about.close();
}

TEST_F(SmallWindows, AboutClosesOnAClickAnywhereOrAnyKey)
{
    TfmAbout about;
    // Shows the window, performs one action and reports whether it is still visible, so each
    // action starts from a shown window.
    const auto shownThen = [&about](const auto& act) {
        about.show();
        act();
        return about.isVisible();
    };
    // These clicks land on child widgets, not on the dialog itself, yet they must still close it.
    EXPECT_FALSE(shownThen([&] { QTest::mouseClick(about.lVersion, Qt::LeftButton); }));
    EXPECT_FALSE(shownThen([&] { QTest::mouseClick(about.Image1, Qt::LeftButton); }));
    EXPECT_FALSE(shownThen([&] { QTest::mouseClick(about.lDescription, Qt::LeftButton); }));
    // A right click on the dialog's own surface near its top right corner, away from the labels
    // and the artwork.
    EXPECT_FALSE(shownThen([&] { QTest::mouseClick(&about, Qt::RightButton, {}, QPoint(480, 5)); }));
    EXPECT_FALSE(shownThen([&] { QTest::keyClick(&about, Qt::Key_A); }));
    EXPECT_FALSE(shownThen([&] { QTest::keyClick(&about, Qt::Key_Return); }));
    // Shift alone types nothing, so the window must stay open.
    EXPECT_TRUE(shownThen([&] { QTest::keyClick(&about, Qt::Key_Shift); }));
    about.close();
}

TEST_F(SmallWindows, PhotoInformationShowsAndCopiesTheLongSummary)
{
    TIOParams params;
    params.Width = 3000;
    params.Height = 2000;
    params.Exif.HasEXIFData = true;
    params.Exif.Make = "Lumetta Camera Works";
    params.Exif.Model = "LC-1";
    // Line breaks are reduced to a plain newline because the memo's plain text is compared with
    // it.
    const QString expected = ToQString(ExifLongSummary(params)).replace("\r\n", "\n");
    ASSERT_TRUE(expected.contains("Lumetta Camera Works"));

    TfmPhotoInformation information;
    information.ShowPhotoInformation(params);
    information.show();
    EXPECT_EQ(information.Memo1->toPlainText(), expected);
    // Clearing first means that a copy left over from an earlier run cannot satisfy the check.
    QApplication::clipboard()->clear();
    information.Button2->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // Escape pressed inside the memo must still close the whole window.
    QTest::keyClick(information.Memo1, Qt::Key_Escape);
    EXPECT_FALSE(information.isVisible());

    // Showing new parameters replaces the earlier summary rather than adding to it.
    information.ShowPhotoInformation(TIOParams{}); // no camera data: nothing to show
    EXPECT_EQ(information.Memo1->toPlainText(), "");
}

// Camera data to read, not to edit: the text stands on the window's colour,
// not on an edit field's white.
TEST_F(SmallWindows, PhotoInformationTextIsOnTheWindowsColour)
{
    TfmPhotoInformation information;
    information.ShowPhotoInformation(TIOParams{});
    information.show();
    // Waiting until the window is exposed makes the grab below paint the viewport as it really
    // appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&information));
    QWidget* const viewport = information.Memo1->viewport();
    const QImage painted = viewport->grab().toImage();
    ASSERT_FALSE(painted.isNull());
    const QColor face = information.palette().color(QPalette::Window);
    // If the style used one colour for both roles, the pixel check below could not tell them
    // apart.
    ASSERT_NE(face, information.palette().color(QPalette::Base)) << "the style tells the two colours apart";
    // The centre pixel of the empty viewport is compared as colour names, so a failure prints
    // readable values.
    EXPECT_EQ(QColor(painted.pixel(painted.width() / 2, painted.height() / 2)).name().toStdString(),
              face.name().toStdString());
    information.close();
}

// The program's icons as a tool bar shows them: every command icon and the
// program icon render from the resource, in the sizes of menus and tool bars,
// and stay visible on a light and on a dark palette.

#include "uIcons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The command icons of the tool bar and the menus, and the program icon.
const char* const IconNames[] = {
    "FileOpen", "FileSave", "FileLoadSettings", "FileSaveSettings", "FilePrint",
    "EditCopy", "EditRotateClockwise", "EditRotateCounterClockwise", "EditCrop", "EditRedEye",
    "ViewOriginal", "ViewResult", "ViewZoomIn", "ViewZoomOut", "ViewZoom100", "ViewZoomToFit",
    "ViewPhotoInformation", "HelpContents", "Enhance", "lumetta",
};

// No icon theme has this name, so CommandIcon falls back to our own picture.
const char* const AbsentThemeName = "x-lumetta-test-no-such-icon";

struct TInk {
    int Opaque = 0; // pixels at least half opaque
    int Dark = 0;   // of those, dark enough to show on a light background
    int Light = 0;  // of those, light enough to show on a dark background
};

TInk InkOf(const QImage& image)
{
    TInk ink;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) < 128)
                continue;
            ++ink.Opaque;
            const int grey = qGray(pixel);
            if (grey < 100)
                ++ink.Dark;
            if (grey > 130)
                ++ink.Light;
        }
    }
    return ink;
}

class IconsTest : public ::testing::TestWithParam<const char*> {};

TEST(Icons, SvgImagesCanBeReadAtRunTime)
{
    // Without Qt's SVG plugins every icon would be silently empty.
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("svg"))
        << "Qt's SVG image plugin is missing (scripts/install-deps.sh installs it)";
}

TEST_P(IconsTest, RendersVisiblyOnLightAndDarkPalettes)
{
    const QIcon icon = CommandIcon(AbsentThemeName, GetParam());
    ASSERT_FALSE(icon.isNull()) << GetParam();
    for (const int size : {16, 24, 48}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size)) << GetParam() << " at " << size << " px";
        const TInk ink = InkOf(image);
        const int area = size * size;
        // A drawing covers a good part of its square, and both its outline
        // and its fill show: the dark parts on light palettes, the light
        // ones on dark palettes.
        EXPECT_GE(ink.Opaque, area / 5) << GetParam() << " at " << size << " px is nearly blank";
        EXPECT_GE(ink.Dark, area / 20) << GetParam() << " at " << size << " px has too little dark ink";
        EXPECT_GE(ink.Light, area / 20) << GetParam() << " at " << size << " px has too little light ink";
    }
}

INSTANTIATE_TEST_SUITE_P(Every, IconsTest, ::testing::ValuesIn(IconNames));

TEST(Icons, EveryDrawingIsInTheResourceAndNamedHere)
{
    // A new drawing that the resource file forgets would be missing from
    // the program, one the table forgets would go untested.
    (void)CommandIcon(AbsentThemeName, "FileOpen");
    const QDir folder(QString::fromLocal8Bit(qgetenv("LUMETTA_SOURCE_DIR")) + QStringLiteral("/app/icons"));
    const QStringList drawings = folder.entryList({QStringLiteral("*.svg")}, QDir::Files);
    ASSERT_FALSE(drawings.isEmpty()) << folder.path().toStdString();
    QStringList named;
    for (const char* name : IconNames)
        named << QString::fromLatin1(name) + QStringLiteral(".svg");
    for (const QString& drawing : drawings) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/") + drawing)) << drawing.toStdString();
        EXPECT_TRUE(named.contains(drawing)) << drawing.toStdString();
    }
    EXPECT_EQ(drawings.size(), named.size());
}

TEST(Icons, AMissingDrawingGivesAnEmptyIcon)
{
    // What the rendering test relies on to notice a name without a drawing.
    EXPECT_TRUE(CommandIcon(AbsentThemeName, "NoSuchCommand").pixmap(24, 24).isNull());
}

} // namespace

// Shows one of the main program's small windows for looking at it on a
// screen: SmallWindowsDemo about|photo|preferences|news [LANGUAGE] [PICTURE].
// The language files are read beside this program. news runs the start-up
// news check against the settings' "News Site" (LUMETTA_REGISTRY names the store).

#include <QApplication>

#include <cstdio>
#include <string>

#include "ImageIO.h"
#include "uAbout.h"
#include "uLocalization.h"
#include "uNews.h"
#include "uPhotoInformation.h"
#include "uPreferences.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetta"));
    const std::string window = argc > 1 ? argv[1] : "";
    if (argc > 2)
        Locale().SetLanguage(argv[2]);
    if (window == "about")
        return TfmAbout().exec();
    if (window == "preferences")
        return TfmPreferences().exec();
    if (window == "news") {
        InitNews();
        bool newsShown = false;
        RunStartupNewsCheck(nullptr, true, true, newsShown);
        return 0;
    }
    if (window == "photo") {
        TIOParams params;
        if (argc > 3)
            LoadPictureMetadata(argv[3], params);
        TfmPhotoInformation information;
        information.ShowPhotoInformation(params);
        return information.exec();
    }
    std::fprintf(stderr, "usage: SmallWindowsDemo about|photo|preferences|news [LANGUAGE] [PICTURE]\n");
    return 2;
}

// lumetta: the main window. Everything of it lives in the application library;
// this only starts it.

#include <QApplication>

#include "uAppMessageFix.h"
#include "uButtonTexts.h"
#include "uIcons.h"
#include "uMainWindow.h"
#include "uNews.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The name, not the display name: Qt would append a display name to
    // every window title.
    QApplication::setApplicationName(QStringLiteral("Lumetta"));
    // The desktop entry lumetta.desktop: Wayland docks match the window to
    // it, and every window shows the program icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumetta"));
    QApplication::setWindowIcon(ProgramIcon());
    // The news address and the HTTP library, once, before any window.
    InitNews();
    // TAB and the arrow keys through the hosted panels, for the whole run.
    TNAppMessageFix messageFix;
    // The standard buttons of every box and dialog in the program's language.
    TButtonTexts buttonTexts;
    QApplication::installTranslator(&buttonTexts);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    int exitCode = 0;
    {
        TfmMain fmMain(arguments);
        if (!fmMain.Created())
            return 1;
        fmMain.show();
        exitCode = QApplication::exec();
    }
    return exitCode;
}

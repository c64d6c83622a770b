// lumetta: the main window. Everything of it lives in the application library;
// this only starts it.

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The name, not the display name: Qt would append a display name to
    // every window title.
    QApplication::setApplicationName(QStringLiteral("Lumetta"));
    return 0;
}

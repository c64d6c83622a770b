// MainWindowDemo: the main window as the program starts it, put on a chosen
// page as a user would choose it (the Result page enhances), in a chosen
// language, for looking at it and for screenshots. It sits in the program
// folder (the servers' class list, the language files) but is not installed.
//
//   MainWindowDemo [--language NAME] [--page 0|1|2] [--grab FILE.png] [PICTURE]

#include <QApplication>
#include <QCommandLineParser>
#include <QTabWidget>
#include <QTimer>

#include "uMainWindow.h"
#include "ui_uMainWindow.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetta"));
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("language"), QStringLiteral("The language to switch to."), QStringLiteral("NAME")});
    options.addOption({QStringLiteral("page"), QStringLiteral("The page the user chooses."), QStringLiteral("N")});
    options.addOption({QStringLiteral("grab"), QStringLiteral("Saves the window and quits."), QStringLiteral("FILE")});
    options.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("The picture to open."));
    options.process(application);

    TfmMain window(options.positionalArguments());
    if (!window.Created())
        return 1;
    window.show();
    QTimer::singleShot(300, &window, [&] {
        if (options.isSet(QStringLiteral("language")))
            window.SetLanguage(options.value(QStringLiteral("language")).toStdString());
        if (options.isSet(QStringLiteral("page")))
            window.ui->PageControl->setCurrentIndex(options.value(QStringLiteral("page")).toInt());
        if (options.isSet(QStringLiteral("grab"))) {
            QTimer::singleShot(500, &window, [&] {
                window.grab().save(options.value(QStringLiteral("grab")));
                // Nothing to ask about on the way out.
                window.ResultUnsaved = false;
                window.close();
            });
        }
    });
    return QApplication::exec();
}

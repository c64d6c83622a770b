// Shows a picture in the picture view, for looking at the view on a real
// screen (scripts/screenshot.sh):
//   PictureViewDemo FILE [--fit | --zoom Z] [--select x1,y1,x2,y2]
// A selection puts the view in selecting mode, with its grips.

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <string>

#include "ImageIO.h"
#include "TPictureView.h"

namespace {

int Usage()
{
    std::fputs("usage: PictureViewDemo FILE [--fit | --zoom Z] [--select x1,y1,x2,y2]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return Usage();
    bool fit = false;
    double zoom = 100;
    QList<int> select;
    for (int i = 2; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == "--fit") {
            fit = true;
        } else if (args[i] == "--zoom" && i + 1 < args.size()) {
            zoom = args[++i].toDouble(&ok);
        } else if (args[i] == "--select" && i + 1 < args.size()) {
            for (const QString& part : args[++i].split(','))
                select << part.toInt(&ok);
            ok = ok && select.size() == 4;
        } else {
            ok = false;
        }
        if (!ok)
            return Usage();
    }

    TBitmap picture;
    try {
        TIOParams params;
        LoadPicture(args[1].toStdString(), picture, params);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PictureViewDemo: %s\n", e.what());
        return 1;
    }

    QWidget window;
    window.setWindowTitle("Picture view");
    auto* view = new TPictureView(&window);
    view->setObjectName("ivOriginal");
    (new QVBoxLayout(&window))->addWidget(view);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(1024, 768);
    view->SetPicture(std::move(picture));
    window.show();
    // The view has its size once shown.
    fit ? view->Fit() : view->SetZoom(zoom);
    if (select.size() == 4) {
        view->SetMouseInteract(miSelect);
        view->SetSelection(select[0], select[1], select[2], select[3]);
    }
    return QApplication::exec();
}

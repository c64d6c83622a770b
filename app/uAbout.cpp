/*
 * Builds the about dialog: artwork painted in code, a grey title, a version label and a boxed
 * description, laid out at a fixed size. The constructor registers the form with the string
 * storage and the destructor removes it again. Each showing runs FormActivate, which has the
 * storage translate the form back to its captions, then appends the version and builds the title
 * from translated words, so a language change between openings takes effect. Execute may take its
 * answer from a hook instead of running modally. A mouse press or any key other than a modifier
 * closes the window.
 */
#include "uAbout.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "FormProperties.h"
#include "QtConvert.h"
#include "uAppVersion.h"
#include "uLocalization.h"
#include "uStringStorage.h"

namespace {

// The English caption of the description label, which translation may replace.
constexpr const char* Description =
    "Lumetta is a simple tool that improves your digital photographs in a single step. It resizes "
    "pictures, removes red eyes, crops and rotates, corrects brightness and color, raises the contrast, "
    "reduces noise, sharpens, and adds a frame and a caption. Each step can be tuned or switched off, and "
    "pictures can be enhanced one at a time or many at once.";

// One scene, drawn dull or enhanced: sky, sun, two hills and a lake.
void DrawScene(QPainter& painter, const QRectF& area, bool enhanced)
{
    // In the dull half each channel is mixed one part colour to two parts grey, then scaled by
    // 4/5; pure red (grey 87) gives (255 + 174) / 3 * 4 / 5 = 114 for red and 174 / 3 * 4 / 5 = 46
    // for green and blue.
    const auto tone = [enhanced](QColor color) {
        // The dull half: colours pulled towards a flat grey and darkened.
        if (enhanced)
            return color;
        const int grey = qGray(color.rgb());
        return QColor((color.red() + 2 * grey) / 3 * 4 / 5, (color.green() + 2 * grey) / 3 * 4 / 5,
                      (color.blue() + 2 * grey) / 3 * 4 / 5);
    };
    // All positions are fractions of the area, so the scene scales to any size.
    const qreal w = area.width();
    const qreal h = area.height();
    const QPointF o = area.topLeft();

    // The sky runs from blue at the top to warm orange at 65% of the height, where the far hill
    // begins.
    QLinearGradient sky(o, o + QPointF(0, h * 0.65));
    sky.setColorAt(0, tone(QColor(38, 110, 200)));
    sky.setColorAt(1, tone(QColor(250, 196, 120)));
    painter.fillRect(area, sky);

    // The sun is centred at 70% across and 34% down, with a radius of 16% of the height, and fades
    // to transparent at its rim.
    QRadialGradient sun(o + QPointF(w * 0.70, h * 0.34), h * 0.16);
    sun.setColorAt(0, tone(QColor(255, 246, 200)));
    sun.setColorAt(0.6, tone(QColor(255, 214, 90)));
    sun.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sun);
    painter.drawEllipse(o + QPointF(w * 0.70, h * 0.34), h * 0.16, h * 0.16);

    // The far hill's outline is closed along the bottom corners, so the path fills down to the
    // lower edge.
    QPainterPath far;
    far.moveTo(o + QPointF(0, h * 0.62));
    far.cubicTo(o + QPointF(w * 0.25, h * 0.30), o + QPointF(w * 0.45, h * 0.40), o + QPointF(w * 0.62, h * 0.58));
    far.cubicTo(o + QPointF(w * 0.78, h * 0.46), o + QPointF(w * 0.90, h * 0.44), o + QPointF(w, h * 0.52));
    far.lineTo(o + QPointF(w, h));
    far.lineTo(o + QPointF(0, h));
    painter.setBrush(tone(QColor(70, 120, 150)));
    painter.drawPath(far);

    QPainterPath near;
    near.moveTo(o + QPointF(0, h * 0.78));
    near.cubicTo(o + QPointF(w * 0.35, h * 0.60), o + QPointF(w * 0.65, h * 0.66), o + QPointF(w, h * 0.74));
    near.lineTo(o + QPointF(w, h));
    near.lineTo(o + QPointF(0, h));
    // The grass gradient starts at 62%, above the near hill's highest point, so the hill never
    // shows the gradient's top colour.
    QLinearGradient grass(o + QPointF(0, h * 0.62), o + QPointF(0, h));
    grass.setColorAt(0, tone(QColor(96, 170, 64)));
    grass.setColorAt(1, tone(QColor(36, 96, 40)));
    painter.setBrush(grass);
    painter.drawPath(near);

    painter.setBrush(tone(QColor(120, 190, 230, 200)));
    painter.drawEllipse(QRectF(o + QPointF(w * 0.12, h * 0.84), QSizeF(w * 0.42, h * 0.08)));
}

// A four-pointed spark: the one click that enhances.
void DrawSpark(QPainter& painter, QPointF centre, qreal radius)
{
    // With the control points at the centre, each curve is pulled inward, giving four concave
    // sides between the points.
    QPainterPath spark;
    spark.moveTo(centre + QPointF(0, -radius));
    spark.quadTo(centre, centre + QPointF(radius, 0));
    spark.quadTo(centre, centre + QPointF(0, radius));
    spark.quadTo(centre, centre + QPointF(-radius, 0));
    spark.quadTo(centre, centre + QPointF(0, -radius));
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
    painter.setBrush(QColor(255, 250, 225));
    painter.drawPath(spark);
}

QLabel* NewLabel(const char* name, const char* caption, QWidget* parent)
{
    // The object name is set separately from the caption, and both are read as UTF-8.
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

} // namespace

QPixmap AboutArtwork(QSize size, qreal devicePixelRatio)
{
    // The pixmap holds size times ratio device pixels while painting uses logical coordinates; at
    // ratio 2 a 211 x 163 picture has 422 x 326 pixels.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));

    // The dull original on the left, the enhanced picture on the right of a
    // slanted edge.
    DrawScene(painter, area, false);
    // The region right of the slanted edge runs from 58% across at the top to 38% at the bottom.
    QPainterPath right;
    right.moveTo(area.width() * 0.58, 0);
    right.lineTo(area.width(), 0);
    right.lineTo(area.width(), area.height());
    right.lineTo(area.width() * 0.38, area.height());
    right.closeSubpath();
    // The clip is saved and restored, so the edge line and the spark are drawn over both halves.
    painter.save();
    painter.setClipPath(right);
    DrawScene(painter, area, true);
    painter.restore();
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(area.width() * 0.58, 0), QPointF(area.width() * 0.38, area.height()));
    // The spark sits at the edge's midpoint, (0.58 + 0.38) / 2 = 0.48 across and halfway down.
    DrawSpark(painter, QPointF(area.width() * 0.48, area.height() * 0.5), area.height() * 0.11);
    return picture;
}

TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About Lumetta"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Auto fill paints the white Window colour behind the whole dialog.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The panel is exactly the size of the artwork painted for the label below.
    Panel1->setFixedSize(211, 163);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 211, 163);
    // The ratio is read once, at construction.
    Image1->setPixmap(AboutArtwork(QSize(211, 163), devicePixelRatioF()));

    lbLumetta = NewLabel("lbLumetta", "Lumetta", this);
    QFont title(QStringLiteral("Tahoma"), 14, QFont::Bold);
    lbLumetta->setFont(title);
    QPalette grey = lbLumetta->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    lbLumetta->setPalette(grey);
    // "Version" is only the caption; FormActivate appends the version number to it each time the
    // window is shown.
    lVersion = NewLabel("lVersion", "Version", this);
    lVersion->setFont(QFont(QStringLiteral("Tahoma"), 10));

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Box);
    Panel2->setFixedWidth(473);
    Panel2->setMinimumHeight(145);
    lDescription = NewLabel("lDescription", Description, Panel2);
    lDescription->setFont(QFont(QStringLiteral("Tahoma"), 8));
    lDescription->setWordWrap(true);
    lDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->addWidget(lDescription);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(29, 16, 0, 0);
    text->setSpacing(24);
    text->addWidget(lbLumetta);
    text->addWidget(lVersion);
    text->addStretch();
    // The artwork goes top left and the text column top right, and the description spans both
    // columns below.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 7, 11);
    layout->setVerticalSpacing(13);
    layout->addWidget(Panel1, 0, 0);
    layout->addLayout(text, 0, 1);
    layout->addWidget(Panel2, 1, 0, 1, 2);
    // The window takes the size its contents ask for: 488 x 340 in English,
    // taller where a translation's description needs it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The window translates itself when it comes up; the main window, its
    // parent, leaves it alone.
    MarkSelfTranslating(this);
    // Registered here and forgotten in the destructor, so the storage can retranslate the form on
    // every showing.
    StringStorage().StoreForm(this);
}

TfmAbout::~TfmAbout()
{
    StringStorage().ForgetForm(this);
}

void TfmAbout::Execute()
{
    // Activating first gives the hook the translated title and the version text; when the hook
    // gives no answer, exec shows the dialog modally, and showEvent then activates it once more.
    FormActivate();
    TDialogAnswer answer;
    if (!AnswerFromHook({QStringLiteral("about"), windowTitle(), lVersion->text(), QMessageBox::NoIcon,
                         QMessageBox::Ok, this},
                        answer))
        exec();
}

void TfmAbout::FormActivate()
{
    // Translating puts back the label's own caption, so the version is added
    // to it once however often the window is shown.
    StringStorage().TranslateForm(this);
    lVersion->setText(lVersion->text() + QStringLiteral(": ") + ToQString(GetFileVersionText()));
    // The title is built from two separately translated words.
    setWindowTitle(ToQString(Locale().Translate("About") + " " + Locale().Translate("Lumetta")));
}

void TfmAbout::showEvent(QShowEvent* event)
{
    // The captions are updated before the base class shows the window, so they are current when it
    // appears.
    FormActivate();
    QDialog::showEvent(event);
}

void TfmAbout::mousePressEvent(QMouseEvent*)
{
    // Any button, anywhere on the dialog or on a child that passes the press up, closes it.
    close();
}

void TfmAbout::keyPressEvent(QKeyEvent* event)
{
    // Keys that type nothing by themselves (Shift, Ctrl ...) do not count.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        QDialog::keyPressEvent(event);
        return;
    default:
        // Every other key closes the window, Escape and Return included.
        close();
    }
}

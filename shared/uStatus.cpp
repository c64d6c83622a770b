/*
 * Builds the fixed-size progress window, registers its English strings with the string storage
 * when constructed and forgets them when destroyed. Cancel, Esc without modifiers and closing all
 * set Cancelled for the caller to poll. A show() call clears Cancelled, resets the status line and
 * bar, centres the window on the caller and translates it.
 */
#include "uStatus.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

namespace {

// The designed client area and the places of its controls, in pixels.
constexpr int ClientWidth = 242;
constexpr int ClientHeight = 129;

} // namespace

TfmStatus::TfmStatus(QWidget* caller, TStringStorage& storage)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_storage(storage),
      m_caller(caller ? caller->window() : nullptr)
{
    setObjectName("fmStatus");
    setWindowTitle("Processing...");
    setFixedSize(ClientWidth, ClientHeight);

    Label1 = new QLabel("Status", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 8, 225, 15);
    pnStatus = new QLabel("Initializing", this);
    pnStatus->setObjectName("pnStatus");
    pnStatus->setGeometry(8, 24, 225, 17);
    pnStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2 = new QLabel("Progress", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 48, 225, 15);
    pgStatus = new QProgressBar(this);
    pgStatus->setObjectName("pgStatus");
    pgStatus->setGeometry(8, 64, 225, 17);
    pgStatus->setRange(0, 100);
    pgStatus->setValue(0);
    Button1 = new QPushButton("Cancel", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(83, 96, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TfmStatus::Button1Click);

    if (m_caller) {
        // Above the caller's window without being its child.
        winId();
        m_caller->winId();
        windowHandle()->setTransientParent(m_caller->windowHandle());
    }
    // Runs last, once every named control exists, because StoreForm records only the children it
    // finds at this moment.
    FormCreate();
}

TfmStatus::~TfmStatus()
{
    m_storage.ForgetForm(this);
}

void TfmStatus::FormCreate()
{
    m_storage.StoreForm(this);
}

void TfmStatus::FormShow()
{
    Cancelled = false;
    pnStatus->setText(" ");
    pgStatus->setValue(0);
}

void TfmStatus::FormActivate()
{
    m_storage.TranslateForm(this);
}

void TfmStatus::Button1Click()
{
    Cancelled = true;
}

void TfmStatus::FormCloseQuery()
{
    Cancelled = true;
}

void TfmStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system rather than from show(). It leaves
    // Cancelled, the bar and the position as they are.
    if (event->spontaneous())
        return;
    if (m_caller) {
        const QRect area = m_caller->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
    // Also translated here: a window manager may not activate the window.
    FormActivate();
}

void TfmStatus::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfmStatus::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc goes through the button, so Esc and Cancel share the one path to Button1Click.
        Button1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfmStatus::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    // Accepting only hides the window. It is not destroyed here, so the caller can still read
    // Cancelled.
    event->accept();
}

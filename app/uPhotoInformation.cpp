#include "uPhotoInformation.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Dialogs.h"
#include "FormProperties.h"
#include "QtConvert.h"
#include "uExif.h"
#include "uStringStorage.h"

TfmPhotoInformation::TfmPhotoInformation(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPhotoInformation"));
    setWindowTitle(QStringLiteral("Photo Information"));
    // Only the system menu's close, no help or size buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(393, 287);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Camera data to read and copy, not to edit; the window's colour says so.
    Memo1->setReadOnly(true);
    // The text is painted on the viewport, which fills itself with the
    // colour of its own role, not the edit's.
    Memo1->setBackgroundRole(QPalette::Window);
    Memo1->viewport()->setBackgroundRole(QPalette::Window);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    Button2 = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // The two buttons share the width (170 pixels each in English) and grow
    // with a longer translation.
    Button2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Button2->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Button1->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setVerticalSpacing(15);
    layout->addWidget(Memo1, 0, 0, 1, 2);
    layout->setHorizontalSpacing(14);
    layout->addWidget(Button2, 1, 0);
    layout->addWidget(Button1, 1, 1);

    connect(Button2, &QPushButton::clicked, this, &TfmPhotoInformation::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    // The window translates itself when it comes up; the main window, its
    // parent, leaves it alone.
    MarkSelfTranslating(this);
    StringStorage().StoreForm(this);
}

TfmPhotoInformation::~TfmPhotoInformation()
{
    StringStorage().ForgetForm(this);
}

void TfmPhotoInformation::ShowPhotoInformation(const TIOParams& params)
{
    // The summary's lines end with CR LF; the text edit wants plain line feeds.
    QString text = ToQString(ExifLongSummary(params));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo1->setPlainText(text);
}

void TfmPhotoInformation::Execute()
{
    StringStorage().TranslateForm(this);
    TDialogAnswer answer;
    if (!AnswerFromHook({QStringLiteral("photo information"), windowTitle(), Memo1->toPlainText(),
                         QMessageBox::NoIcon, QMessageBox::Ok, this},
                        answer))
        exec();
}

void TfmPhotoInformation::showEvent(QShowEvent* event)
{
    StringStorage().TranslateForm(this);
    QDialog::showEvent(event);
}

void TfmPhotoInformation::Button2Click()
{
    Memo1->selectAll();
    Memo1->copy();
}

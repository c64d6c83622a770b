/*
 * THourglass pushes Qt's wait override cursor on construction and pops it on destruction, so
 * nested instances stack.
 */
#include "Application.h"

#include <QApplication>
#include <QCursor>

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

THourglass::THourglass()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

THourglass::~THourglass()
{
    QApplication::restoreOverrideCursor();
}

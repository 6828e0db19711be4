#include "run/qt_handoff.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillon::app {

TQtHandoff::TQtHandoff() : waker_(std::make_unique<QObject>()) {}

std::shared_ptr<TQtHandoff> TQtHandoff::Instance()
{
    static const std::shared_ptr<TQtHandoff> instance = std::make_shared<TQtHandoff>();
    return instance;
}

void TQtHandoff::Pending()
{
    QMetaObject::invokeMethod(waker_.get(), [this] { Serve(); }, Qt::QueuedConnection);
}

} // namespace quillon::app

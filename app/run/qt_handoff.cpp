/*
 * Wakes the UI thread for handed-over calls: Pending posts a queued call to waker_, and that
 * object's thread then runs Serve.
 */
#include "run/qt_handoff.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillon::app {

QtHandoff::QtHandoff() : waker_(std::make_unique<QObject>()) {}

std::shared_ptr<QtHandoff> QtHandoff::Instance()
{
    static const std::shared_ptr<QtHandoff> instance = std::make_shared<QtHandoff>();
    return instance;
}

void QtHandoff::Pending()
{
    QMetaObject::invokeMethod(waker_.get(), [this] { Serve(); }, Qt::QueuedConnection);
}

} // namespace quillon::app

#include "main/application.h"

#include "run/error_boxes.h"

namespace quillon::app {

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowAppException(std::current_exception());
        return false;
    }
}

} // namespace quillon::app

#include "main/application.h"

#include <malloc.h>

#include "run/error_boxes.h"

namespace quillon::app {

// The C library raises its threshold for mapping large blocks each time one
// is freed; after that every conversion's large buffers come from the heap,
// where the rows of a long list pin them, and the window grows by about
// 0.12 MiB with each converted file. A fixed threshold keeps large blocks
// mapped, and they go back to the system when freed.
QuillonApplication::QuillonApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool QuillonApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowAppException(std::current_exception());
        return false;
    }
}

} // namespace quillon::app

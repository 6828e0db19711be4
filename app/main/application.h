// The program's application object: an exception that escapes any event
// handler (a slot, a paint, a click) is caught where Qt delivers the event
// and shown by ShowAppException, and the program goes on. It also keeps the
// memory of a long run flat (see the constructor).
#pragma once

#include <QApplication>

namespace quillon::app {

class QuillonApplication : public QApplication {
public:
    QuillonApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace quillon::app

// The main-thread hand-off for the window program: calls handed over by
// workers wait in a queue that the Qt event loop serves (a posted call wakes
// it), and that the component serves itself while the main thread waits for
// a worker, so a stop never blocks on a worker that is handing a call over.
#pragma once

#include <memory>

#include <QObject>

#include "Component/main_thread_handoff.h"

namespace quillon::app {

class QtHandoff : public QueuedHandoff {
public:
    // Create it on the UI thread.
    QtHandoff();

    // The one hand-off of the program, shared by the component and the preview windows.
    static std::shared_ptr<QtHandoff> Instance();

protected:
    void Pending() override;

private:
    std::unique_ptr<QObject> waker_; // lives on the UI thread; posted calls die with it
};

} // namespace quillon::app

// The component as the window uses it: its log, progress and termination
// events also say which task raised them, so the window can tell rows apart by
// task even after a removal has renumbered the tasks.
#pragma once

#include "Component/conversion_component.h"

namespace quillon::app {

// Identifies a task for as long as it exists; nullptr for events of no task.
using TaskKey = const void*;

class TRunComponent : public TConversionComponent {
public:
    TRunComponent() = default;
    ~TRunComponent() override { Shutdown(); }

    // The task whose event is being delivered on this thread (inside an event handler).
    static TaskKey CurrentTask();
    // The task at an index (UI thread, between runs or while its row exists).
    TaskKey KeyOf(int index) { return &Task(index); }

protected:
    void DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text) override;
    void DoProgress(TCustomFFmpeg& sender, const ProgressFigures& figures) override;
    void DoTerminate(TCustomFFmpeg& sender) override;
};

} // namespace quillon::app

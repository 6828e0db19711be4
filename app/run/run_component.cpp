/*
 * Records which task raised the event being dispatched. Each overridden handler sets a
 * thread-local key for the length of the base dispatch, and CurrentTask reads that key.
 */
#include "run/run_component.h"

namespace quillon::app {

namespace {

thread_local TaskKey current_task = nullptr;

// Names the sender for the handlers that run inside the dispatch.
class SenderScope {
public:
    explicit SenderScope(const TCustomFFmpeg* sender) : saved_(current_task)
    {
        current_task = static_cast<const TFFmpeg*>(sender);
    }
    // Restoring the saved key, rather than clearing it, lets an outer dispatch on the same thread
    // keep naming its own task after a nested one returns.
    ~SenderScope() { current_task = saved_; }
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;

private:
    TaskKey saved_;
};

} // namespace

TaskKey TRunComponent::CurrentTask()
{
    return current_task;
}

void TRunComponent::DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text)
{
    SenderScope scope(sender);
    TConversionComponent::DoLog(sender, level, severity, text);
}

void TRunComponent::DoProgress(TCustomFFmpeg& sender, const ProgressFigures& figures)
{
    SenderScope scope(&sender);
    TConversionComponent::DoProgress(sender, figures);
}

void TRunComponent::DoTerminate(TCustomFFmpeg& sender)
{
    SenderScope scope(&sender);
    TConversionComponent::DoTerminate(sender);
}

} // namespace quillon::app

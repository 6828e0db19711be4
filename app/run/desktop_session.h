// The desktop around a run, over D-Bus: keeping the machine from sleeping while files
// convert, and a notification at the end. Where no such service answers,
// nothing happens.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

namespace quillon::app {

class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor() { Release(); }
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks the login manager and the session's power manager not to let the
    // machine sleep; the screen saver and the screen lock are left alone.
    void Acquire(const QString& reason);
    void Release();
    // Whether any service took the request.
    bool Held() const { return power_cookie_ != 0 || login_lock_.isValid(); }

private:
    uint power_cookie_ = 0;
    QDBusUnixFileDescriptor login_lock_; // the inhibition lasts while it is open
};

// A desktop notification (does not wait for an answer); false when the
// session bus has no notification service.
bool NotifyDesktop(const QString& summary, const QString& body);

// How the files of a run ended.
struct RunCounts {
    int converted = 0, failed = 0, stopped = 0, not_started = 0;
};

// "3 files converted, 1 failed."; after Stop it names the files that were
// stopped and those never started: "1 file converted, 1 stopped, 2 not started."
QString RunSummaryText(const RunCounts& counts);

} // namespace quillon::app

/*
 * Loads and saves AppSettings through the stored QSettings, each field under its stored item name.
 * On load, every number is range-checked, so a stored value outside what the dialog offers falls
 * back to that field's default.
 */
#include "settings/app_settings.h"

#include <QThread>
#include <algorithm>

#include "settings/stored_settings.h"

namespace quillon::app {

// The floor of 1 keeps the range [1, max] non-empty for both the dialog and the load check.
int MaxConversionsAtOnce() { return std::max(1, QThread::idealThreadCount()); }

AppSettings LoadAppSettings()
{
    const auto stored_values = OpenStoredSettings();
    const AppSettings defaults;
    AppSettings settings;
    // Ranges match the dialog's buttons: five log levels (0 to 4), four priorities (0 to 3); a
    // stored log level of 7 gives the default 2.
    settings.log_level = ReadIndex(*stored_values, stored::LogLevel, 0, 4, defaults.log_level);
    settings.priority = ReadIndex(*stored_values, stored::Priority, 0, 3, defaults.priority);
    settings.suppress_error_dialogs = ReadBool(*stored_values, stored::Errors, defaults.suppress_error_dialogs);
    // A stored count above this machine's maximum (say 8 saved, 4 processors now) reverts to the
    // default 1 rather than being clamped to 4.
    settings.conversions_at_once =
        ReadIndex(*stored_values, stored::ConversionsAtOnce, 1, MaxConversionsAtOnce(), defaults.conversions_at_once);
    return settings;
}

void SaveAppSettings(const AppSettings& settings)
{
    const auto stored_values = OpenStoredSettings();
    stored_values->setValue(stored::LogLevel, settings.log_level);
    stored_values->setValue(stored::Priority, settings.priority);
    stored_values->setValue(stored::Errors, settings.suppress_error_dialogs);
    stored_values->setValue(stored::ConversionsAtOnce, settings.conversions_at_once);
}

} // namespace quillon::app

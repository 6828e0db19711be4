// The settings the settings dialog edits, as one value: the window keeps it,
// the run, the log and the error reporting read it, and it is stored under
// the item names the dialog's controls have always had.
#pragma once

namespace quillon::app {

struct AppSettings {
    static constexpr int DefaultLogLevel = 2; // "Info"
    static constexpr int DefaultPriority = 2; // "Lower"

    int log_level = DefaultLogLevel;     // ordinal of the component's TLogLevel
    int priority = DefaultPriority;      // ordinal of TConvertPriority
    bool suppress_error_dialogs = false; // "Do not show error messages in dialogs"
    int conversions_at_once = 1;

    bool operator==(const AppSettings&) const = default;
};

// The most conversions at once the settings offer: one per processor.
int MaxConversionsAtOnce();

// The stored settings; a missing or unreadable value keeps its default.
AppSettings LoadAppSettings();
void SaveAppSettings(const AppSettings& settings);

} // namespace quillon::app

/*
 * Opens the program's QSettings store and reads Booleans and bounded whole numbers from it. Any
 * missing or unrecognised value becomes the caller's default.
 */
#include "settings/stored_settings.h"

namespace quillon::app {

std::unique_ptr<QSettings> OpenStoredSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("Quillon"), QStringLiteral("Quillon"));
}

bool ReadBool(const QSettings& settings, const QString& key, bool default_value)
{
    // Comparing text lets " yes " or "y" count, while a missing key gives empty text and so the
    // default.
    const QString text = settings.value(key).toString().trimmed().toUpper();
    if (text == "TRUE" || text == "YES" || text == "Y" || text == "1") return true;
    if (text == "FALSE" || text == "NO" || text == "N" || text == "0") return false;
    return default_value;
}

int ReadIndex(const QSettings& settings, const QString& key, int low, int high, int default_value)
{
    bool ok = false;
    // Text such as "3x" or "" makes toInt fail, giving the default as an out-of-range number does.
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : default_value;
}

} // namespace quillon::app

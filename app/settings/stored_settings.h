// Where the program keeps its values between runs: QSettings of organisation
// "Quillon" (~/.config/Quillon/Quillon.conf), group "Options", under the item
// names the controls have always used ("edtOutPath.Text", ...).
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace quillon::app {

std::unique_ptr<QSettings> OpenStoredSettings();

// The stored item names.
namespace stored {
inline const QString OutPath = QStringLiteral("Options/edtOutPath.Text");
inline const QString ShowLog = QStringLiteral("Options/ShowLog1.Checked");
inline const QString LogLevel = QStringLiteral("Options/grpLogLevel.ItemIndex");
inline const QString Priority = QStringLiteral("Options/grpPriority.ItemIndex");
inline const QString Errors = QStringLiteral("Options/chkErrors.Checked");
inline const QString ConversionsAtOnce = QStringLiteral("Options/edtThreadCount.Value");
inline const QString Geometry = QStringLiteral("frmMain/Geometry");
} // namespace stored

// A stored Boolean: "TRUE", "YES", "Y" (or "1") are true, "FALSE", "NO", "N"
// (or "0") false, in any case; anything else, or nothing, gives the default.
bool ReadBool(const QSettings& settings, const QString& key, bool default_value);
// A stored whole number within [low, high]; anything else gives the default.
int ReadIndex(const QSettings& settings, const QString& key, int low, int high, int default_value);

} // namespace quillon::app

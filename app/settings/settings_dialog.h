// TfrmSettings: the settings dialog. It edits a copy of the program's
// settings (AppSettings) and hands it back when it closes; OK, Esc and the
// close box all keep the choices (there is no cancel).
#pragma once

#include <QDialog>

#include "settings/app_settings.h"

class QButtonGroup;
class QCheckBox;
class QSpinBox;
class QTabWidget;

namespace quillon::app {

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // Shows `current` in the controls, runs the dialog, returns what it shows then.
    AppSettings Edit(const AppSettings& current);

    void Show(const AppSettings& settings);
    AppSettings Shown() const;

    QTabWidget* Pages() const { return pages_; }

private:
    QWidget* errors_page();
    QWidget* log_level_page();
    QWidget* priority_page();

    QTabWidget* pages_ = nullptr;
    QCheckBox* chkErrors = nullptr;
    QButtonGroup* grpLogLevel = nullptr;
    QButtonGroup* grpPriority = nullptr;
    QSpinBox* edtThreadCount = nullptr;
};

} // namespace quillon::app

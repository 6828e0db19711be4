// TfrmSettings: the settings dialog. Its controls are the settings: readers
// ask the dialog (log level, priority, error dialogs, conversions at once).
// It stores its values whenever it closes (OK, Esc or the close box: there is
// no cancel) and at its destruction if not stored since.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QSpinBox;
class QTabWidget;

namespace quillon::app {

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultLogLevel = 2; // "Info"
    static constexpr int DefaultPriority = 2; // "Lower"

    explicit TfrmSettings(QWidget* parent = nullptr);
    ~TfrmSettings() override;

    // Ordinals of the component's TLogLevel and TConvertPriority.
    int LogLevelIndex() const;
    int PriorityIndex() const;
    bool SuppressErrorDialogs() const;
    int ConversionsAtOnce() const;

    void SetLogLevelIndex(int index);
    void SetPriorityIndex(int index);
    void SetSuppressErrorDialogs(bool suppress);
    void SetConversionsAtOnce(int count);

    void Load();
    void Save();

    QTabWidget* Pages() const { return pages_; }

    void done(int result) override;

private:
    QWidget* errors_page();
    QWidget* log_level_page();
    QWidget* priority_page();

    QTabWidget* pages_ = nullptr;
    QCheckBox* chkErrors = nullptr;
    QButtonGroup* grpLogLevel = nullptr;
    QButtonGroup* grpPriority = nullptr;
    QSpinBox* edtThreadCount = nullptr;
    bool saved_ = true;
};

} // namespace quillon::app

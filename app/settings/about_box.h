// TfrmAbout: the about box. The version, the media libraries actually loaded
// and a link to the user guide.
#pragma once

#include <QDialog>

class QLabel;

namespace quillon::app {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    // "Version 0.1.0"
    static QString VersionText();
    // One line per media library, with the version the program has loaded
    // ("not loaded yet" before the first file).
    static QString LibraryText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* libraries_ = nullptr;
};

} // namespace quillon::app

// The main window: the conversion list, the toolbar, the output folder and the log.
#pragma once

#include <QMainWindow>

namespace quillon::app {

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
};

} // namespace quillon::app

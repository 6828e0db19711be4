#include "main/main_window.h"

namespace quillon::app {

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon %1").arg(QStringLiteral(QUILLON_VERSION)));
    setMinimumSize(820, 400);
}

} // namespace quillon::app

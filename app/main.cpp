// quillon-gui: the desktop program.
#include <QApplication>

#include "main/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon Converter");
    QApplication::setOrganizationName("Quillon");
    quillon::app::TfrmMain window;
    window.show();
    return QApplication::exec();
}

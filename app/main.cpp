// quillon-gui: the desktop program. Files named on the command line are added
// as if dropped on the list.
#include <QFileInfo>
#include <QTimer>

#include "quillon_version.h"
#include "main/application.h"
#include "main/main_window.h"

int main(int argc, char* argv[])
{
    quillon::app::TApplication app(argc, argv);
    QApplication::setApplicationName(quillon::app::TfrmMain::AppTitle());
    QApplication::setOrganizationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);
    QApplication::setDesktopFileName("quillon-gui");
    quillon::app::TfrmMain window;
    window.show();
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1)) files << QFileInfo(argument).absoluteFilePath();
    if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.DropFiles(files); });
    return QApplication::exec();
}

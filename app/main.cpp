// quillon-gui: the desktop program. Files named on the command line are added
// as if dropped on the list; when a window is already open they go to it.
#include <QFileInfo>
#include <QTimer>

#include "quillon_version.h"
#include "main/application.h"
#include "main/main_window.h"
#include "main/single_instance.h"

namespace {

QStringList command_line_files()
{
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1)) files << QFileInfo(argument).absoluteFilePath();
    return files;
}

} // namespace

int main(int argc, char* argv[])
{
    quillon::app::QuillonApplication app(argc, argv);
    QApplication::setApplicationName(quillon::app::TfrmMain::AppTitle());
    QApplication::setOrganizationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);
    QApplication::setDesktopFileName("quillon-gui");
    const QStringList files = command_line_files();
    if (quillon::app::SingleInstance::HandOver(files)) return 0;

    quillon::app::TfrmMain window;
    (new quillon::app::SingleInstance(window))->Listen();
    window.show();
    if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.DropFiles(files); });
    return QApplication::exec();
}

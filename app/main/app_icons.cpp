#include "main/app_icons.h"

#include <QApplication>
#include <QStyle>

namespace quillon::app {
namespace {

struct IconNames {
    const char* theme;
    const char* own; // our picture in the resources
};

IconNames names(ToolbarIconKind kind)
{
    switch (kind) {
    case ToolbarIconKind::add: return {"list-add", "add"};
    case ToolbarIconKind::remove: return {"list-remove", "remove"};
    case ToolbarIconKind::clear: return {"edit-clear-all", "clear"};
    case ToolbarIconKind::convert: return {"media-record", "convert"};
    case ToolbarIconKind::stop: return {"media-playback-stop", "stop"};
    case ToolbarIconKind::pause: return {"media-playback-pause", "pause"};
    case ToolbarIconKind::resume: return {"media-playback-start", "resume"};
    case ToolbarIconKind::preview: return {"video-display", "preview"};
    case ToolbarIconKind::help: return {"help-browser", "help"};
    case ToolbarIconKind::exit: return {"application-exit", "exit"};
    }
    return {"", ""};
}

} // namespace

QIcon ToolbarIcon(ToolbarIconKind kind)
{
    const IconNames name = names(kind);
    return QIcon::fromTheme(QString::fromLatin1(name.theme),
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name.own))));
}

QIcon ProgramIcon()
{
    return QIcon::fromTheme(QStringLiteral("quillon-gui"), QIcon(QStringLiteral(":/icons/quillon-gui.svg")));
}

} // namespace quillon::app

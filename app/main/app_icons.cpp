/*
 * Builds each icon from the desktop's icon theme, falling back to an SVG linked into the Qt
 * resources. A private table maps each ToolbarIconKind to a theme name and a resource file stem.
 * Both public functions register the resources on first use before building the fallback icon.
 */
#include "main/app_icons.h"

#include <QApplication>
#include <QStyle>

// The pictures are linked into a static library: register them explicitly.
static void register_icon_pictures()
{
    // The function-local static runs Q_INIT_RESOURCE once, on the first call. The call sits at
    // file scope because Qt does not allow Q_INIT_RESOURCE inside a namespace.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace quillon::app {
namespace {

struct IconNames {
    const char* theme;
    const char* own; // our picture in the resources
};

// For example, disc gives theme "media-optical" with fallback ":/icons/disc.svg".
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
    case ToolbarIconKind::disc: return {"media-optical", "disc"};
    }
    // This is reached only for a value outside the enum, giving an empty theme name and
    // ":/icons/.svg".
    return {"", ""};
}

} // namespace

QIcon ToolbarIcon(ToolbarIconKind kind)
{
    register_icon_pictures();
    const IconNames name = names(kind);
    // fromTheme returns the resource icon when the theme has no icon of that name.
    return QIcon::fromTheme(QString::fromLatin1(name.theme),
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name.own))));
}

QIcon ProgramIcon()
{
    register_icon_pictures();
    return QIcon::fromTheme(QStringLiteral("quillon-gui"), QIcon(QStringLiteral(":/icons/quillon-gui.svg")));
}

} // namespace quillon::app

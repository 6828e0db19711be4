// The program's icons: the desktop's icon theme first, our own pictures when
// the theme has none.
#pragma once

#include <QIcon>

namespace quillon::app {

enum class ToolbarIconKind { add, remove, clear, convert, stop, pause, resume, preview, help, exit, disc };

QIcon ToolbarIcon(ToolbarIconKind kind);
QIcon ProgramIcon();

} // namespace quillon::app

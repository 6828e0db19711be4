// "Make Disc…" in the main window: the action in its toolbar and list menu,
// and the dialog it opens with the list's files.
#pragma once

class QAction;
class QMenu;
class QToolBar;

namespace quillon::app {

class TfrmMain;
class DiscDialog;

// Adds the action to the toolbar (before its last button, Exit) and the menu.
QAction* add_disc_action(TfrmMain* window, QToolBar* toolbar, QMenu* menu);
// Opens the dialog on the window's list, or raises the one already open. It
// follows the list's rows, its log lines go to the window's log, and the list
// is held while it makes a disc.
DiscDialog* open_disc_dialog(TfrmMain& window);

} // namespace quillon::app

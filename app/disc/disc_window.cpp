/*
 * Adds the "Make Disc…" action to the main window's toolbar and menu, and opens one DiscDialog on
 * the window's file list. The dialog gets each row's input path and duration when it opens. It
 * gets them again whenever rows are inserted, removed or the model is reset. While a disc is being
 * made, the dialog refuses to start if the window is converting or adding, and its start and
 * finish signals lock and then restore Add and the list buttons. The dialog deletes itself on
 * close, so a later open finds no visible dialog and builds a new one.
 */
#include "disc/disc_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <memory>

#include "disc/disc_dialog.h"
#include "main/app_icons.h"
#include "main/main_window.h"

namespace quillon::app {

QAction* add_disc_action(TfrmMain* window, QToolBar* toolbar, QMenu* menu)
{
    // The window is the action's parent, so the window owns it.
    auto* action = new QAction(ToolbarIcon(ToolbarIconKind::disc), TfrmMain::tr("Make Disc…"), window);
    action->setObjectName("actMakeDisc");
    action->setToolTip(TfrmMain::tr("Make a DVD, SVCD or VCD image of the list"));
    // The window is the connection's context, so the connection ends when the window is destroyed.
    QObject::connect(action, &QAction::triggered, window, [window] { open_disc_dialog(*window); });
    const QList<QAction*> buttons = toolbar->actions();
    // This inserts before the toolbar's current last action; for toolbar [Add, …, Exit], Make Disc
    // lands just before Exit. On an empty toolbar, a null "before" appends it.
    toolbar->insertAction(buttons.isEmpty() ? nullptr : buttons.back(), action);
    // widgetForAction can return null, so the button size and name are only set when a widget
    // exists.
    if (QWidget* button = toolbar->widgetForAction(action)) {
        button->setMinimumSize(85, 76);
        button->setAccessibleName(TfrmMain::tr("Make Disc"));
    }
    menu->addSeparator();
    menu->addAction(action);
    return action;
}

namespace {

// Gives one entry per row, in row order, with the duration as a double; an empty list gives an
// empty vector.
std::vector<DiscListFile> list_files(const FileListModel& list)
{
    std::vector<DiscListFile> files;
    for (int row = 0; row < list.Count(); ++row)
        files.push_back({list.Row(row).InputPath, double(list.Row(row).DurationSeconds)});
    return files;
}

// The dialog plans the rows as they are added and removed.
void follow_list(TfrmMain& window, DiscDialog* dialog)
{
    FileListModel* list = window.Files;
    // Each signal rebuilds the whole vector rather than patching it. The dialog is the
    // connections' context, so they end when it is deleted. Edits to existing rows (dataChanged)
    // are not followed.
    const auto update = [list, dialog] { dialog->set_files(list_files(*list)); };
    QObject::connect(list, &QAbstractItemModel::rowsInserted, dialog, update);
    QObject::connect(list, &QAbstractItemModel::rowsRemoved, dialog, update);
    QObject::connect(list, &QAbstractItemModel::modelReset, dialog, update);
}

// While the disc is made the list is held as during a conversion run: no
// adding, removing, clearing or converting; afterwards Add Video is as it was.
void hold_list_during_runs(TfrmMain& window, DiscDialog* dialog)
{
    // An empty string lets the run start. Converting is checked before adding, so when both hold
    // the conversion message is shown.
    dialog->run_refusal = [&window] {
        if (window.Converting) return TfrmMain::tr("The list is being converted: make the disc when the conversion has ended.");
        if (window.IsAdding()) return TfrmMain::tr("Files are being added: make the disc when they are in the list.");
        return QString();
    };
    // One shared flag is copied into both lambdas, so the finish handler sees the Add state
    // recorded at the start.
    auto add_was_enabled = std::make_shared<bool>(true);
    QObject::connect(dialog, &DiscDialog::run_started, &window, [&window, add_was_enabled] {
        *add_was_enabled = window.IsAddEnabled();
        // Converting is the same flag run_refusal reads, so while the disc is being made it counts
        // as a conversion.
        window.Converting = true;
        window.SetAddEnabled(false);
        window.SetListButtons(false);
    });
    QObject::connect(dialog, &DiscDialog::run_finished, &window, [&window, add_was_enabled] {
        window.Converting = false;
        // Add goes back to its state before the run rather than simply on; the list buttons are
        // recomputed from the list.
        window.SetAddEnabled(*add_was_enabled);
        window.UpdateListButtons();
    });
}

} // namespace

DiscDialog* open_disc_dialog(TfrmMain& window)
{
    // Dialogs parented to the window are searched. A hidden one was closed and only awaits
    // deletion, so the first visible one is reused.
    for (auto* open : window.findChildren<DiscDialog*>()) {
        if (!open->isVisible()) continue; // closed, deleted once the event loop runs
        open->raise();
        open->activateWindow();
        return open;
    }
    // With no rows, no dialog is made and null is returned.
    if (window.Files->Count() == 0) {
        window.ShowMessage(TfrmMain::tr("Add the videos for the disc to the list first."));
        return nullptr;
    }
    // The second argument is the program's folder with a trailing '/'.
    auto* dialog = new DiscDialog(list_files(*window.Files), QCoreApplication::applicationDirPath() + "/", &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &DiscDialog::log_line, &window, &TfrmMain::LogLine);
    // The list and run hooks are wired before show, so the first update or run already finds them.
    follow_list(window, dialog);
    hold_list_during_runs(window, dialog);
    dialog->show();
    return dialog;
}

} // namespace quillon::app

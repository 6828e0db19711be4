#include "disc/disc_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>

#include "disc/disc_dialog.h"
#include "main/app_icons.h"
#include "main/main_window.h"

namespace quillon::app {

QAction* add_disc_action(TfrmMain* window, QToolBar* toolbar, QMenu* menu)
{
    const QIcon icon = QIcon::fromTheme("media-optical", ToolbarIcon(ToolbarIconKind::convert));
    auto* action = new QAction(icon, TfrmMain::tr("Make Disc…"), window);
    action->setObjectName("actMakeDisc");
    action->setToolTip(TfrmMain::tr("Make a DVD, SVCD or VCD image of the list"));
    QObject::connect(action, &QAction::triggered, window, [window] { open_disc_dialog(*window); });
    const QList<QAction*> buttons = toolbar->actions();
    toolbar->insertAction(buttons.isEmpty() ? nullptr : buttons.back(), action);
    if (QWidget* button = toolbar->widgetForAction(action)) {
        button->setMinimumSize(85, 76);
        button->setAccessibleName(TfrmMain::tr("Make Disc"));
    }
    menu->addSeparator();
    menu->addAction(action);
    return action;
}

DiscDialog* open_disc_dialog(TfrmMain& window)
{
    if (window.Files->Count() == 0) {
        window.ShowMessage(TfrmMain::tr("Add the videos for the disc to the list first."));
        return nullptr;
    }
    std::vector<DiscListFile> files;
    for (int row = 0; row < window.Files->Count(); ++row)
        files.push_back({window.Files->Row(row).InputPath, double(window.Files->Row(row).DurationSeconds)});
    auto* dialog = new DiscDialog(std::move(files), QCoreApplication::applicationDirPath() + "/", &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &DiscDialog::log_line, &window, &TfrmMain::LogLine);
    dialog->open();
    return dialog;
}

} // namespace quillon::app

// What the window asks of the desktop: the system's file and folder dialogs,
// opening files, folders and the user guide, and the folders it defaults to.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quillon::app {

// The open dialog's name filter (patterns match without regard to case).
QStringList VideoFileFilters();
// Add Video's open dialog: existing files, several allowed; empty when cancelled.
QStringList default_file_dialog(QWidget* parent);
// The folder browser; the chosen folder with a trailing separator, empty when cancelled.
QString default_folder_dialog(QWidget* parent, const QString& start);

// Why a folder cannot take outputs (a CD-ROM or another read-only disc, a
// read-only folder), or empty when it can.
QString OutputFolderRefusal(const QString& folder);

// `VideoOutput/` in the user's videos folder.
QString DefaultOutputFolder();

// Opens a file or folder with the desktop's application for it.
bool OpenWithDesktop(const QString& path);
// Where the user guide is: beside the program in the build tree, or installed.
QString UserGuidePath();

} // namespace quillon::app

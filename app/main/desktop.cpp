/*
 * Wraps what the window needs from the desktop: open-file and folder dialogs, the name filters for
 * the open dialog, checks that refuse an output folder, default paths, and opening a path in the
 * desktop's application. The filters come from two upper-case extension tables, each turned into
 * globs that match any letter case. OutputFolderRefusal checks the disc first and the folder's
 * permissions second. The first failing check gives the message.
 */
#include "main/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

namespace quillon::app {
namespace {

// Extensions are written upper case; the pattern builder adds the lower-case forms.
const char* const video_extensions[] = {"AVI", "AVM", "ASF", "WMV",  "AVS", "FLV", "MKV", "WEBM", "MOV",
                                        "3GP", "MP4", "M4V", "MPG",  "MPEG", "DAT", "OGM", "OGV",  "VOB",
                                        "RM",  "RMVB", "TS", "M2TS", "MTS",  "TP",  "IFO", "NSV"};
const char* const picture_extensions[] = {"BMP", "GIF", "JPEG", "JPG", "PNG"};

// "*.[aA][vV][iI]": the file dialogs match patterns with case on Linux.
QString any_case_pattern(const char* extension)
{
    // For example, "MP4" gives "*.[mM][pP]4"; digits and other non-letters are copied as they are.
    QString pattern = QStringLiteral("*.");
    for (const QChar c : QString::fromLatin1(extension))
        pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
    return pattern;
}

// The array is taken by reference, so N is deduced and the loop covers every entry.
template <std::size_t N>
QStringList patterns(const char* const (&extensions)[N])
{
    QStringList result;
    for (const char* extension : extensions) result << any_case_pattern(extension);
    return result;
}

bool on_read_only_disc(const QString& folder)
{
    const QStorageInfo storage(folder);
    // When the storage cannot be determined, this check does not refuse the folder.
    if (!storage.isValid()) return false;
    const QByteArray type = storage.fileSystemType().toLower();
    // Any one of these refuses: a read-only mount, an optical file system type, or a /dev/sr
    // device.
    return storage.isReadOnly() || type == "iso9660" || type == "udf" || storage.device().startsWith("/dev/sr");
}

// No write permission at all counts even for a user (root) whom the system
// would let write: the folder was made read-only on purpose.
bool read_only_folder(const QString& folder)
{
    const QFileInfo info(folder);
    constexpr auto write_bits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // For example, permissions r-xr-xr-x have no write bit, so the folder is refused even when
    // isWritable is true.
    return !info.isWritable() || !(info.permissions() & write_bits);
}

} // namespace

QStringList VideoFileFilters()
{
    const QStringList video = patterns(video_extensions);
    const QStringList pictures = patterns(picture_extensions);
    // Four filters: video and pictures together, each set alone, then everything.
    return {
        QStringLiteral("Video & Picture Files (%1)").arg((video + pictures).join(' ')),
        QStringLiteral("Video Files (%1)").arg(video.join(' ')),
        QStringLiteral("Picture Files (%1)").arg(pictures.join(' ')),
        QStringLiteral("All Files (*)"),
    };
}

// The filters are joined with ";;", the separator QFileDialog expects between filters.
QStringList default_file_dialog(QWidget* parent)
{
    // The patterns match names in any case ("*.[aA][vV][iI]"); the list shows the filters' names only.
    return QFileDialog::getOpenFileNames(parent, QObject::tr("Select files to convert"), {},
                                         VideoFileFilters().join(QStringLiteral(";;")), nullptr,
                                         QFileDialog::HideNameFilterDetails);
}

QString default_folder_dialog(QWidget* parent, const QString& start)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, QObject::tr("Select Output Folder"), start);
    if (folder.isEmpty()) return {};
    // For example, "/home/u/out" becomes "/home/u/out/"; a path already ending in '/' is kept.
    return folder.endsWith('/') ? folder : folder + '/';
}

QString OutputFolderRefusal(const QString& folder)
{
    // The disc check comes first, so a read-only mount gets the disc message rather than the
    // folder one.
    if (on_read_only_disc(folder)) return QObject::tr("Output folder cannot be on a CD-ROM or another read-only disc.");
    if (read_only_folder(folder)) return QObject::tr("Output folder is read-only. Choose a folder you can write to.");
    return {};
}

QString DefaultOutputFolder()
{
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // When the platform reports no videos folder, the home folder is used instead.
    if (videos.isEmpty()) videos = QDir::homePath();
    return QDir(videos).filePath(QStringLiteral("VideoOutput")) + '/';
}

bool OpenWithDesktop(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString UserGuidePath()
{
    // The macro is a string literal pasted into the path; cleanPath resolves any "." and ".."
    // segments it brings.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" QUILLON_GUIDE_FROM_BIN "/user-guide.html"));
}

} // namespace quillon::app

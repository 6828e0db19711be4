/*
 * Turns the FFmpeg loader's error text into a LibraryProblem and then into the words shown to the
 * user. DescribeLibraryProblem looks for each required library's file name in a fixed order and
 * derives its Debian package from that name. LibraryProblemMessage and LibraryProblemStatus fall
 * back to general wording when no library was found, and to a reinstall hint when there is no
 * package.
 */
#include "main/library_problem.h"

#include <QCoreApplication>

#include "FFmpegLoader/loader.h"

namespace quillon::app {
namespace {

// Search order: the first file name found in the error wins, so an error naming both the avutil
// and swscale files reports avutil.
constexpr Library required_order[] = {Library::avcodec, Library::avfilter, Library::avformat, Library::avutil,
                                      Library::swscale, Library::myutil,   Library::swresample};

// Debian names a library's package after its name and major version:
// libavcodec.so.59 comes in libavcodec59.
QString debian_package(Library library, const QString& file)
{
    // This library has no Debian package; the empty package makes the messages suggest installing
    // Quillon again.
    if (library == Library::myutil) return {};
    QString package = file;
    return package.remove(QStringLiteral(".so."));
}

// Free functions have no QObject::tr, so this gives their strings the LibraryProblem translation
// context.
QString tr(const char* text) { return QCoreApplication::translate("LibraryProblem", text); }

} // namespace

LibraryProblem DescribeLibraryProblem(const std::string& loader_error)
{
    // Library and package start empty and stay so when no file name matches.
    LibraryProblem problem{{}, {}, QString::fromStdString(loader_error)};
    for (Library library : required_order) {
        const std::string file = TFFmpegLoader::file_name(library);
        if (loader_error.find(file) == std::string::npos) continue;
        problem.library = QString::fromStdString(file);
        problem.package = debian_package(library, problem.library);
        break;
    }
    return problem;
}

QString LibraryProblemMessage(const LibraryProblem& problem)
{
    const QString library = problem.library.isEmpty() ? tr("One of the FFmpeg libraries") : problem.library;
    QString text = tr("%1 could not be loaded, so no video can be added or converted.\n\n%2")
                       .arg(library, problem.reason);
    if (!problem.package.isEmpty())
        text += tr("\n\nIt comes with the Debian package %1: install it with \"sudo apt install %1\" "
                   "and start Quillon again.")
                    .arg(problem.package);
    else
        text += tr("\n\nIt is part of Quillon: installing Quillon again brings it back.");
    return text;
}

QString LibraryProblemStatus(const LibraryProblem& problem)
{
    if (problem.package.isEmpty())
        return tr("Converting is off: %1 could not be loaded.")
            .arg(problem.library.isEmpty() ? tr("an FFmpeg library") : problem.library);
    return tr("Converting is off: %1 could not be loaded (Debian package %2).").arg(problem.library, problem.package);
}

} // namespace quillon::app

/*
 * Helpers for writing outputs under a partial name and renaming them at the end. PartialOutputName
 * derives the partial name, and WritesThroughPartial decides whether a name is a plain file path.
 * OutputFolderReason checks the target folder with statvfs and access. FinishPartialOutput renames
 * without replacing and turns failures into messages for the user.
 */
#include "Component/partial_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon {
namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// rename() without replacing; for file systems that cannot say so at once,
// a look first (the window between look and rename is the best they allow).
int rename_no_replace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists. EINVAL, ENOSYS
    // and EOPNOTSUPP mean the call or flag is unsupported and lead to the look-then-rename path;
    // any other error is returned as it is.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    std::error_code error;
    // symlink_status counts a link at the target, even a dangling one, as an existing file.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string PartialOutputName(const std::string& file_name)
{
    const std::filesystem::path path(file_name);
    std::filesystem::path partial = path;
    // Only the last extension counts: "archive.tar.gz" has stem "archive.tar", so it becomes
    // "archive.tar.partial.gz".
    partial.replace_filename(path.stem().string() + ".partial" + path.extension().string());
    return partial.string();
}

bool WritesThroughPartial(const std::string& file_name)
{
    if (file_name.empty() || file_name == "-" || file_name.find('%') != std::string::npos) return false;
    const std::size_t colon = file_name.find(':');
    // A colon before any slash marks a protocol; "pipe:1" has no slash, so find returns npos,
    // which is greater than the colon. "./a:b" stays a file.
    if (colon != std::string::npos && file_name.find('/') > colon) return false; // "pipe:1", "file:x"
    std::error_code error;
    const auto status = std::filesystem::status(file_name, error);
    // A name not there yet qualifies; an existing one must be a regular file.
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

std::string OutputFolderReason(const std::string& file_name)
{
    std::string folder = std::filesystem::path(file_name).parent_path().string();
    // A bare file name has no parent path, so the current folder is checked.
    if (folder.empty()) folder = ".";
    struct statvfs file_system {};
    if (statvfs(folder.c_str(), &file_system) != 0) return std::strerror(errno);
    if (file_system.f_flag & ST_RDONLY) return std::strerror(EROFS);
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    // The checks run in order, and the first failing one gives the reason; f_bavail is the count
    // of free blocks open to unprivileged users.
    if (file_system.f_bavail == 0) return std::strerror(ENOSPC);
    return {};
}

std::string FinishPartialOutput(const std::string& partial, const std::string& final_name)
{
    const int error = rename_no_replace(partial, final_name);
    // ENOENT is taken as nothing to rename, so it reports success.
    if (error == 0 || error == ENOENT) return {}; // ENOENT: nothing was written, and the empty file went

    if (error == EEXIST)
        return "Another file took the name " + quoted(final_name) + " during the conversion; the converted file is kept as " +
               quoted(partial);
    return "The converted file " + quoted(partial) + " could not be renamed to " + quoted(final_name) + ": " +
           std::strerror(error);
}

} // namespace quillon

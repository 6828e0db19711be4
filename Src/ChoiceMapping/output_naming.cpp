// Output file names: the format's extension, the base name and the "_(n)"
// suffix that keeps an existing file from being overwritten.
#include "ChoiceMapping/output_choices.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace quillon {
namespace {

// One spelling per file: absolute, without "." and "..", links in the
// existing part of the path resolved, so "a/../b/x" and "b/x" are one name.
std::string same_file_key(const std::string& file_name)
{
    // If the absolute path can't be formed, the name is used as given, so it only matches a name
    // spelled the same way.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(file_name, error);
    if (error) path = file_name;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // weakly_canonical resolves links and dots in the part of the path that exists. When it fails,
    // only lexical normalisation is applied, so "a/../b/x" still becomes "b/x" but links are not
    // followed.
    return (error ? path.lexically_normal() : resolved).string();
}

} // namespace

bool FileExists(const std::string& file_name)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing. A path whose
    // status can't be read has no known type and so reports false.
    return std::filesystem::exists(std::filesystem::symlink_status(file_name, error));
}

std::string OutputExtension(int format)
{
    const auto list = OutputFormats();
    // An out-of-range format falls back to the first entry; with five entries, format 7 becomes 0.
    if (format < 0 || format >= int(list.size())) format = 0;
    std::string stem;
    for (char c : list[format].Tip.ShortName) stem += char(std::tolower(static_cast<unsigned char>(c)));
    // For a ShortName of "Ab", this gives "_ab.mpg" when Target > 0, and ".ab" otherwise.
    return list[format].Target > 0 ? "_" + stem + ".mpg" : "." + stem;
}

std::string OutputBaseName(const std::string& source_file, const std::string& output_folder)
{
    const std::filesystem::path source(source_file);
    // Without a folder the output goes beside the source, with its extension dropped:
    // "/v/clip.avi" becomes "/v/clip".
    if (output_folder.empty()) return (source.parent_path() / source.stem()).string();
    std::string base = output_folder;
    // Expects a non-empty folder, since back() is read. Only '/' counts as a separator here.
    if (base.back() != '/') base += '/';
    return base + source.stem().string();
}

std::string FreeOutputName(const std::string& base, const std::string& extension, const NameTaken& taken)
{
    std::string name = base + extension;
    // With "x" and ".mkv" taken, this tries "x_(1).mkv", then "x_(2).mkv", and so on. An empty
    // taken returns base + extension unchecked.
    for (int n = 1; taken && taken(name); ++n) name = base + "_(" + std::to_string(n) + ")" + extension;
    return name;
}

std::vector<std::string> UniqueOutputNames(const std::vector<OutputNameWish>& wishes,
                                           const std::vector<std::string>& inputs, const NameTaken& exists)
{
    std::set<std::string> taken;
    // Every input is reserved, so no output name can land on a file being read.
    for (const std::string& input : inputs) taken.insert(same_file_key(input));
    const NameTaken is_taken = [&](const std::string& name) {
        return taken.count(same_file_key(name)) > 0 || (exists && exists(name));
    };
    std::vector<std::string> names;
    names.reserve(wishes.size());
    for (const OutputNameWish& wish : wishes) {
        names.push_back(FreeOutputName(wish.base, wish.extension, is_taken));
        // Each chosen name is reserved at once, so two wishes for "a" and ".mp4" get "a.mp4" and
        // "a_(1).mp4".
        taken.insert(same_file_key(names.back()));
    }
    return names;
}

} // namespace quillon

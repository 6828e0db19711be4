// The authoring step of a disc run: the DVD-Video folder and its ISO image,
// or one VCD/SVCD image per CD. Everything is written inside the work folder
// and renamed into place once whole.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Disc/cd_author.h"
#include "Disc/disc_job.h"

namespace quillon::disc {

namespace fs = std::filesystem;

bool DiscJob::place(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    // A rename failure is reported and gives false instead of throwing.
    if (error) report_.failed("cannot put the image at " + to.string() + ": " + error.message());
    return !error;
}

int DiscJob::titles_on_disc() const
{
    int count = 0;
    for (const DiscSource& file : files_) count += file.left_out ? 0 : 1;
    return count;
}

bool DiscJob::author()
{
    if (stopping()) return false;
    bool any = false;
    // At least one kept file must have a positive size; files that were left out or not converted
    // do not count.
    for (const DiscSource& file : files_) any = any || (!file.left_out && file.bytes > 0);
    if (!any) {
        report_.failed("no file of the list could be converted, so no image was written");
        return false;
    }
    return kind_ == DiscKind::dvd ? author_dvd() : author_cds();
}

bool DiscJob::author_dvd()
{
    // With more than 35 titles the disc is made without a menu and this is only told as a step;
    // otherwise a menu that cannot be made fails the disc.
    if (menu_wanted() && titles_on_disc() > max_menu_titles)
        report_.step("A menu holds at most " + std::to_string(max_menu_titles) +
                      " titles (and Play all): this disc has none and plays every title in order");
    else if (menu_wanted() && !make_menu())
        return false;
    DvdLayout layout{norm_, settings_.chapter_minutes, menu_file_, menu_wide_, {}};
    for (const DiscSource& file : files_)
        if (!file.left_out) layout.titles.push_back({fs::path(file.converted).filename().string(), file.seconds, file.wide, file.audio});
    report_.step("Authoring the DVD-Video folder (" + std::to_string(layout.titles.size()) + " titles)");
    const ToolResult folder = make_dvd_folder(layout, "DVD", work_.string());
    if (!folder.ok) return report_.failed(folder.error), false;
    if (!settings_.dvd_folder.empty()) {
        // An existing folder is never replaced: the run fails, and the authored folder is left
        // inside the work folder.
        if (fs::exists(settings_.dvd_folder)) {
            report_.failed("the folder " + settings_.dvd_folder + " exists already; the DVD-Video folder stays in " +
                            (work_ / "DVD").string());
            return false;
        }
        if (!place(work_ / "DVD", settings_.dvd_folder)) return false;
        // The image size for a folder is the sum of every file under it.
        images_.push_back({settings_.dvd_folder, folder_size(settings_.dvd_folder)});
        return true;
    }
    report_.step("Writing the image");
    const fs::path partial = work_ / "image.iso";
    // The disc's title, or "DVD_VIDEO" when there is none, is passed through volume_label.
    const std::string label = volume_label(settings_.title.empty() ? "DVD_VIDEO" : settings_.title);
    const ToolResult image = make_dvd_image((work_ / "DVD").string(), label, partial.string());
    if (!image.ok) return report_.failed(image.error), false;
    // The size is measured before the rename, while the image is still at its partial path.
    const int64_t bytes = size_of_file(partial.string());
    if (!place(partial, settings_.image)) return false;
    images_.push_back({settings_.image, bytes});
    return true;
}

// One image per CD of the plan, the files in list order; the .bin is put in
// place before its .cue, so a .cue names a whole image.
bool DiscJob::author_cds()
{
    // One image per disc total in the plan; names are numbered against this count, so a CD with no
    // tracks leaves a gap in the numbers.
    const int count = int(plan_.disc_totals.size());
    for (int cd = 1; cd <= count; ++cd) {
        std::vector<std::string> tracks;
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (!files_[i].left_out && plan_.files[i].disc == cd) tracks.push_back(fs::path(files_[i].converted).filename().string());
        if (tracks.empty()) continue;
        const fs::path cue = numbered_image(settings_.image, cd, count);
        fs::path bin = cue;
        bin.replace_extension(".bin");
        std::string bin_name = bin.filename().string();
        // A name starting with '-' gets "./" in front, so the tool does not read it as an option.
        if (bin_name[0] == '-') bin_name = "./" + bin_name;
        report_.step("Writing " + cue.string() + " (" + std::to_string(tracks.size()) + " tracks)");
        // The cue is always written as image.cue in the work folder and renamed to its numbered
        // name afterwards.
        const ToolResult made = make_cd_image(kind_ == DiscKind::svcd, tracks, work_.string(), "image.cue", bin_name);
        if (!made.ok) return report_.failed(made.error), false;
        const int64_t bytes = size_of_file((work_ / bin_name).string());
        // If the bin cannot be placed, the cue is not moved.
        if (!place(work_ / bin_name, bin) || !place(work_ / "image.cue", cue)) return false;
        images_.push_back({cue.string(), bytes});
    }
    return true;
}

DiscOutcome DiscJob::finish(bool written)
{
    int left_out = 0;
    for (const DiscSource& file : files_) left_out += file.left_out ? 1 : 0;
    // Images are reported only when written; left_out counts every left-out file, those dropped
    // while probing included.
    if (written) report_.images(images_, medium_, left_out);
    if (settings_.keep_files && !work_.empty()) report_.step("The converted files and the authoring folder are kept in " + work_.string());
    // A stop wins over the images' state: the run ends as stopped even when everything was
    // written.
    if (stopping()) return DiscOutcome::stopped;
    // An image larger than its medium is kept (it says by how much) but the
    // disc was not made: files that cannot be held to the disc's lowest rate.
    const bool fit = std::all_of(images_.begin(), images_.end(), [this](const DiscImage& image) { return image.bytes <= medium_; });
    // all_of is true for an empty image list. Example: a medium of 700000000 bytes with a
    // 720000000 byte image gives failed.
    return written && fit ? DiscOutcome::written : DiscOutcome::failed;
}

int64_t size_of_file(const std::string& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // Any error, such as a missing file, gives -1.
    return error ? -1 : int64_t(size);
}

int64_t folder_size(const fs::path& folder)
{
    int64_t total = 0;
    std::error_code error;
    // With an error code, a folder that cannot be opened yields no entries, so the total is 0.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file(error)) total += int64_t(entry.file_size(error));
    return total;
}

} // namespace quillon::disc

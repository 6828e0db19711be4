/*
 * Sets a disc run up and drives it. run checks that the image would not overwrite a source, loads
 * the media libraries, probes each file, plans the rates, then makes a work folder, converts the
 * files and authors the disc. The component's callbacks, set in the constructor, hand task
 * failures and the run's end to the waiting thread under lock_, and the current percent through an
 * atomic. The plan is redone through replan, which gives new rates only to files not converted
 * yet.
 */
#include "Disc/disc_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ChoiceMapping/output_choices.h"
#include "Probe/av_probe.h"

namespace quillon::disc {

namespace fs = std::filesystem;

int format_item(DiscKind kind)
{
    // VCD maps to target 1, SVCD to 2 and any other kind to 3; when no format has that target, the
    // first item is used.
    const int target = kind == DiscKind::vcd ? 1 : kind == DiscKind::svcd ? 2 : 3;
    for (std::size_t i = 0; i < OutputFormats().size(); ++i)
        if (OutputFormats()[i].Target == target) return int(i);
    return 0;
}

DiscJob::DiscJob(DiscJobSettings settings, DiscProgress& progress)
    : settings_(std::move(settings)), report_(progress), kind_(settings_.kind), medium_(settings_.medium),
      component_(std::make_unique<TConversionComponent>())
{
    for (const std::string& source : settings_.files) files_.push_back({source});
    component_->SetOnTerminate([this](int task, bool, bool failed, const std::string& message) {
        std::lock_guard guard(lock_);
        // A negative task marks the end of the whole run; only a failed task's message is kept, so
        // the last failure wins.
        if (task >= 0 && failed) failure_ = message;
        if (task < 0) run_ended_ = true;
        ended_.notify_all();
    });
    component_->SetProgressInterval(250);
    component_->SetOnProgress([this](int, int, int, int done_ms, float, float, int64_t, int total_ms) {
        // Nothing is set while the length is unknown. Example: 30000 of 120000 ms gives 25; the
        // 64-bit product keeps long outputs from overflowing int.
        if (total_ms > 0) percent_ = std::clamp(int(int64_t(done_ms) * 100 / total_ms), 0, 100);
    });
}

DiscJob::~DiscJob()
{
    // The component goes first: members are destroyed in reverse order, so lock_ and ended_, which
    // its callbacks use, would otherwise be gone before it.
    component_.reset();
    std::error_code ignored;
    if (!work_.empty() && !settings_.keep_files) fs::remove_all(work_, ignored);
}

// A source that the image (or one of its CD images) would replace.
std::string DiscJob::image_among_sources() const
{
    std::error_code error;
    for (const std::string& source : settings_.files)
        for (const char* extension : {"", ".bin"}) {
            fs::path target = settings_.image;
            if (*extension) target.replace_extension(extension);
            if (!settings_.image.empty() && fs::equivalent(source, target, error)) return source;
        }
    return {};
}

bool DiscJob::prepare()
{
    // The check comes before the libraries are loaded, so a run that would overwrite a source
    // stops before doing anything else.
    if (const std::string taken = image_among_sources(); !taken.empty()) {
        report_.failed("the image would overwrite the source " + taken);
        return false;
    }
    if (!component_->LoadFFmpeg(settings_.library_folder)) {
        report_.failed(component_->LastError());
        return false;
    }
    component_->SetLogLevel(TLogLevel(settings_.log_level));
    return true;
}

void DiscJob::probe_sources()
{
    std::vector<double> rates;
    TAVProbe& probe = component_->AVProbe();
    for (DiscSource& file : files_) {
        TFileStreamInfo info;
        TVideoStreamInfo video;
        if (probe.LoadFile(file.source)) {
            probe.GetFileStreamInfo(info);
            if (probe.VideoStreamCount() > 0) probe.GetVideoStreamInfo(-1, video);
        }
        // A file with no video or a duration of 0 or less is left out, with the probe's error as
        // the reason or a default text.
        if (probe.VideoStreamCount() <= 0 || info.Duration <= 0) {
            file.left_out = true;
            file.reason = probe.LastError().empty() ? "it has no video of known length" : probe.LastError();
        } else {
            // The duration is divided by 1e6 to give seconds, and a zero denominator gives a frame
            // rate of 0; a display aspect above 1.55 counts as wide.
            file.seconds = double(info.Duration) / 1e6;
            file.frame_rate = video.FrameRateDen > 0 ? double(video.FrameRateNum) / video.FrameRateDen : 0;
            file.wide = video.DisplayAspectRatio > 1.55f;
            rates.push_back(file.frame_rate);
        }
        probe.CloseFile();
    }
    // A tv of 1 forces PAL and 2 forces NTSC; any other value takes the norm of most kept files'
    // frame rates.
    norm_ = settings_.tv == 1 ? Norm::pal : settings_.tv == 2 ? Norm::ntsc : norm_of_most(rates);
}

PlanRequest DiscJob::plan_request() const
{
    // The menu's estimated bytes are reserved only for a DVD with a menu.
    PlanRequest request{kind_, medium_, menu_wanted() ? menu_estimate : 0, {}};
    for (const DiscSource& file : files_) request.files.push_back({file.seconds, file.bytes, file.left_out});
    return request;
}

// Plans the waiting files again; false (said) when they no longer fit.
bool DiscJob::replan()
{
    plan_ = plan_disc(plan_request());
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i].bytes < 0 && !files_[i].left_out) files_[i].video_bps = plan_.files[i].video_bps;
    return plan_.fits;
}

bool DiscJob::make_work_folder()
{
    const fs::path target = settings_.dvd_folder.empty() ? fs::path(settings_.image) : fs::path(settings_.dvd_folder);
    // The folder is made beside the target so the final renames stay on one file system; mkdtemp
    // fills in the XXXXXX in place.
    std::string pattern = (fs::absolute(target).parent_path() / ".quillon-disc-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        report_.failed("cannot make a work folder beside " + target.string() + ": " + std::strerror(errno));
        return false;
    }
    work_ = pattern;
    return true;
}

DiscOutcome DiscJob::run()
{
    if (!prepare()) return DiscOutcome::failed;
    probe_sources();
    for (const DiscSource& file : files_)
        if (file.left_out) report_.left_out(file);
    const bool fits = replan();
    report_.plan(kind_, norm_, medium_, plan_, files_);
    // A plan that does not fit ends the run here, after the plan was reported and before any work
    // folder is made.
    if (!fits) return finish(false);
    if (!make_work_folder()) return finish(false);
    convert_sources();
    return finish(author());
}

} // namespace quillon::disc

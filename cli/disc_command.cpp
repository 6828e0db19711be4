// quillon disc: probes the list, plans a rate for every file that fills the
// medium, converts the files one by one through the conversion component
// (correcting the plan from each real size), then authors the image with the
// disc tools and renames it into place only when it is whole.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Probe/av_probe.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/disc_run.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;
using namespace quillon::disc;

DiscKind kind_of(const std::string& name)
{
    return name == "vcd" ? DiscKind::vcd : name == "svcd" ? DiscKind::svcd : DiscKind::dvd;
}

// What the menu takes: it is made once the titles are known, after the
// conversions (a still picture with its buttons comes to a few tens of kB).
constexpr int64_t menu_estimate = 64000;

} // namespace

int format_item(DiscKind kind)
{
    const int target = kind == DiscKind::vcd ? 1 : kind == DiscKind::svcd ? 2 : 3;
    for (std::size_t i = 0; i < OutputFormats().size(); ++i)
        if (OutputFormats()[i].Target == target) return int(i);
    return 0;
}

DiscRun::DiscRun(const CliRequest& request)
    : request_(request), kind_(kind_of(request.disc_format)), report_(make_disc_report(request.json)),
      component_(std::make_unique<TConversionComponent>())
{
    for (const std::string& source : request.files) files_.push_back({source});
    component_->SetOnTerminate([this](int task, bool, bool failed, const std::string& message) {
        std::lock_guard guard(lock_);
        if (task >= 0 && failed) failure_ = message;
        if (task < 0) run_ended_ = true;
        ended_.notify_all();
    });
}

DiscRun::~DiscRun()
{
    component_.reset();
    std::error_code ignored;
    if (!work_.empty() && !request_.keep_files) fs::remove_all(work_, ignored);
}

// A source that the image (or one of its CD images) would replace.
std::string DiscRun::image_among_sources() const
{
    std::error_code error;
    for (const std::string& source : request_.files)
        for (const char* extension : {"", ".bin"}) {
            fs::path target = request_.image;
            if (*extension) target.replace_extension(extension);
            if (!request_.image.empty() && fs::equivalent(source, target, error)) return source;
        }
    return {};
}

bool DiscRun::prepare()
{
    const std::string medium = request_.medium.empty() ? (kind_ == DiscKind::dvd ? "dvd5" : "cd700") : request_.medium;
    const std::optional<int64_t> bytes = medium_bytes(medium);
    if (!bytes) {
        std::fprintf(stderr, "quillon: --medium takes dvd5, dvd9, cd700, cd800 or a size such as 500M, not '%s'\n",
                     medium.c_str());
        return false;
    }
    medium_ = *bytes;
    if (const std::string taken = image_among_sources(); !taken.empty()) {
        std::fprintf(stderr, "quillon: the image would overwrite the source %s\n", taken.c_str());
        return false;
    }
    if (!component_->LoadFFmpeg(program_folder())) {
        std::fprintf(stderr, "quillon: %s\n", component_->LastError().c_str());
        return false;
    }
    component_->SetLogLevel(TLogLevel(log_level_index(request_.log_level)));
    return true;
}

void DiscRun::probe_sources()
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
        if (probe.VideoStreamCount() <= 0 || info.Duration <= 0) {
            file.left_out = true;
            file.reason = probe.LastError().empty() ? "it has no video of known length" : probe.LastError();
        } else {
            file.seconds = double(info.Duration) / 1e6;
            file.frame_rate = video.FrameRateDen > 0 ? double(video.FrameRateNum) / video.FrameRateDen : 0;
            file.wide = video.DisplayAspectRatio > 1.55f;
            rates.push_back(file.frame_rate);
        }
        probe.CloseFile();
    }
    norm_ = request_.disc_tv == 1 ? Norm::pal : request_.disc_tv == 2 ? Norm::ntsc : norm_of_most(rates);
}

PlanRequest DiscRun::plan_request() const
{
    PlanRequest request{kind_, medium_, menu_wanted() ? menu_estimate : 0, {}};
    for (const DiscSource& file : files_) request.files.push_back({file.seconds, file.bytes, file.left_out});
    return request;
}

// Plans the waiting files again; false (said) when they no longer fit.
bool DiscRun::replan()
{
    plan_ = plan_disc(plan_request());
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i].bytes < 0 && !files_[i].left_out) files_[i].video_bps = plan_.files[i].video_bps;
    return plan_.fits;
}

bool DiscRun::make_work_folder()
{
    const fs::path target = request_.dvd_folder.empty() ? fs::path(request_.image) : fs::path(request_.dvd_folder);
    std::string pattern = (fs::absolute(target).parent_path() / ".quillon-disc-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        report_->failed("cannot make a work folder beside " + target.string() + ": " + std::strerror(errno));
        return false;
    }
    work_ = pattern;
    return true;
}

int DiscRun::run()
{
    if (!prepare()) return exit_failed;
    probe_sources();
    for (const DiscSource& file : files_)
        if (file.left_out) report_->left_out(file);
    const bool fits = replan();
    report_->plan(kind_, norm_, medium_, plan_, files_);
    if (!fits) return finish(false);
    if (!make_work_folder()) return finish(false);
    convert_sources();
    return finish(author());
}

int run_disc(const CliRequest& request)
{
    install_interrupt_handler();
    DiscRun run(request);
    return run.run();
}

} // namespace quillon::cli

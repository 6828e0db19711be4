// quillon disc: reads the medium, then hands the list to the disc job, which
// plans, converts, authors and writes the image; its progress is printed as
// plain lines or JSON, and Ctrl-C stops it.
#include <cstdio>
#include <optional>

#include "Disc/disc_job.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/disc_report.h"

namespace quillon::cli {
namespace {

using namespace quillon::disc;

// Any name other than "vcd" or "svcd", an empty one included, picks DVD; run_disc relies on this
// to choose the default medium.
DiscKind kind_of(const std::string& name)
{
    return name == "vcd" ? DiscKind::vcd : name == "svcd" ? DiscKind::svcd : DiscKind::dvd;
}

DiscJobSettings job_settings(const CliRequest& request, int64_t medium)
{
    DiscJobSettings settings;
    settings.kind = kind_of(request.disc_format);
    settings.tv = request.disc_tv;
    settings.medium = medium;
    settings.chapter_minutes = request.chapter_minutes;
    settings.effort = request.choices.Effort;
    settings.normalise_loudness = request.choices.NormaliseLoudness;
    settings.loudness_target = request.choices.LoudnessTarget;
    settings.menu = request.menu;
    settings.title = request.disc_title;
    settings.image = request.image;
    settings.dvd_folder = request.dvd_folder;
    settings.keep_files = request.keep_files;
    settings.files = request.files;
    settings.library_folder = program_folder();
    settings.log_level = log_level_index(request.log_level);
    // The job polls this callback, which reads the flag set by the handler that run_disc installs,
    // so Ctrl-C reaches the job without the job handling signals itself.
    settings.stop_asked = [] { return interrupted(); };
    return settings;
}

} // namespace

int run_disc(const CliRequest& request)
{
    // Installed before the job is built, so the stop callback sees Ctrl-C from the first step.
    install_interrupt_handler();
    const bool dvd = kind_of(request.disc_format) == DiscKind::dvd;
    // Without --medium, a DVD defaults to "dvd5" and a VCD or SVCD to "cd700".
    const std::string medium = request.medium.empty() ? (dvd ? "dvd5" : "cd700") : request.medium;
    const std::optional<int64_t> bytes = medium_bytes(medium);
    if (!bytes) {
        std::fprintf(stderr, "quillon: --medium takes dvd5, dvd9, cd700, cd800 or a size such as 500M, not '%s'\n",
                     medium.c_str());
        return exit_failed;
    }
    // The report is declared before the job, so it is destroyed after the job that is given it.
    const std::unique_ptr<DiscProgress> report = make_disc_report(request.json);
    DiscJob job(job_settings(request, *bytes), *report);
    // written maps to exit_ok and stopped to exit_interrupted; failed, like any other value, falls
    // through to exit_failed.
    switch (job.run()) {
    case DiscOutcome::written: return exit_ok;
    case DiscOutcome::stopped: return exit_interrupted;
    case DiscOutcome::failed: break;
    }
    return exit_failed;
}

} // namespace quillon::cli

// The run of one disc, from the list to the image: probes the files, plans a
// rate for each that fills the medium, converts them one by one through the
// conversion component (correcting the plan from each real size), authors the
// disc with the disc tools and renames the image into place only when whole.
// It blocks until done; the command line runs it on its main thread, the
// window on a worker. What happens is told to a DiscProgress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Component/conversion_component.h"
#include "Disc/disc_plan.h"
#include "Disc/disc_progress.h"
#include "Disc/dvd_author.h"

namespace quillon::disc {

// A file's size; -1 when it cannot be read.
int64_t size_of_file(const std::string& file);
// The bytes of every file under a folder.
int64_t folder_size(const std::filesystem::path& folder);

// The output format list's item for a disc kind.
int format_item(DiscKind kind);

// A DVD menu has at most 36 buttons, one of them "Play all".
constexpr int max_menu_titles = 35;

// What the menu takes in a plan: it is made once the titles are known, after
// the conversions (a still picture with its buttons comes to a few tens of kB).
constexpr int64_t menu_estimate = 64000;

struct DiscJobSettings {
    DiscKind kind = DiscKind::dvd;
    int tv = 0;                      // 0 auto (the norm of most sources), 1 PAL, 2 NTSC
    int64_t medium = 0;              // bytes
    double chapter_minutes = 5;
    int effort = 1;                  // the encoder's effort: an index into Efforts()
    bool normalise_loudness = false; // every title brought to one loudness
    double loudness_target = -23;    // LUFS
    bool menu = true;
    std::string title{};             // the disc's title (menu and volume label)
    std::string image{};             // .iso or .cue; empty when `dvd_folder` is set
    std::string dvd_folder{};        // a DVD-Video folder instead of an image
    bool keep_files = false;         // keep the work folder
    std::vector<std::string> files;
    std::string library_folder{};    // where the media libraries are found
    int log_level = 0;               // the component's TLogLevel
    std::function<bool()> stop_asked{}; // polled: true stops the run
};

enum class DiscOutcome { written, failed, stopped };

class DiscJob {
public:
    DiscJob(DiscJobSettings settings, DiscProgress& progress);
    ~DiscJob();
    DiscOutcome run();

private:
    bool stopping() const { return settings_.stop_asked && settings_.stop_asked(); }
    bool prepare();
    std::string image_among_sources() const;
    void probe_sources();
    PlanRequest plan_request() const;
    bool replan();
    bool make_work_folder();
    void convert_sources();
    void convert_again(std::size_t index, int64_t planned);
    void convert_one(std::size_t index);
    bool convert_or_leave_out(std::size_t index);
    bool convert(std::size_t index, int video_bps, const std::string& output, std::string& error);
    void wait_for_run();
    bool convert_file(const std::string& source, TInputOptions& input, TOutputOptions& output, std::string& error);
    void look_at_output(DiscSource& file);
    bool menu_wanted() const { return settings_.kind == DiscKind::dvd && settings_.menu; }
    bool make_menu();
    bool convert_menu_video(const std::string& picture, const std::string& video, std::string& error);
    int titles_on_disc() const;
    bool author();
    bool author_dvd();
    bool author_cds();
    bool place(const std::filesystem::path& from, const std::filesystem::path& to);
    DiscOutcome finish(bool written);

    const DiscJobSettings settings_;
    DiscProgress& report_;
    const DiscKind kind_;
    Norm norm_ = Norm::pal;
    const int64_t medium_;
    std::string menu_file_{};
    bool menu_wide_ = false;
    std::vector<DiscSource> files_;
    DiscPlan plan_;
    std::filesystem::path work_;
    std::unique_ptr<TConversionComponent> component_;
    std::mutex lock_;                 // guards failure_ and run_ended_, set on the worker
    std::condition_variable ended_;
    std::string failure_;             // the last conversion's failure
    bool run_ended_ = false;
    std::atomic<int> percent_{0};     // of the conversion in hand, set on the worker
    std::vector<DiscImage> images_;
};

} // namespace quillon::disc

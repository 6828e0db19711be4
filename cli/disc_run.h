// quillon disc: the run of one disc, from the probed list to the image.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "Component/conversion_component.h"
#include "Disc/disc_plan.h"
#include "Disc/dvd_author.h"
#include "cli/cli_args.h"
#include "cli/disc_report.h"
#include "cli/disc_source.h"

namespace quillon::cli {

// The bytes of every file under a folder.
int64_t folder_size(const std::filesystem::path& folder);

// The format list's item for a disc kind.
int format_item(disc::DiscKind kind);

// A DVD menu has at most 36 buttons, one of them "Play all".
constexpr int max_menu_titles = 35;

class DiscRun {
public:
    explicit DiscRun(const CliRequest& request);
    ~DiscRun();
    int run();

private:
    bool prepare();
    std::string image_among_sources() const;
    void probe_sources();
    disc::PlanRequest plan_request() const;
    bool replan();
    bool make_work_folder();
    void convert_sources();
    void convert_one(std::size_t index);
    bool convert_or_leave_out(std::size_t index);
    bool convert(std::size_t index, int video_bps, const std::string& output, std::string& error);
    void wait_for_run();
    bool convert_file(const std::string& source, TInputOptions& input, TOutputOptions& output, std::string& error);
    void look_at_output(DiscSource& file);
    bool menu_wanted() const { return kind_ == disc::DiscKind::dvd && request_.menu; }
    bool make_menu();
    bool convert_menu_video(const std::string& picture, const std::string& video, std::string& error);
    int titles_on_disc() const;
    bool author();
    bool author_dvd();
    bool author_cds();
    bool place(const std::filesystem::path& from, const std::filesystem::path& to);
    int finish(bool written);

    const CliRequest& request_;
    disc::DiscKind kind_;
    disc::Norm norm_ = disc::Norm::pal;
    int64_t medium_ = 0;
    std::string menu_file_{};
    bool menu_wide_ = false;
    std::vector<DiscSource> files_;
    disc::DiscPlan plan_;
    std::filesystem::path work_;
    std::unique_ptr<DiscReport> report_;
    std::unique_ptr<TConversionComponent> component_;
    std::mutex lock_;                 // guards failure_ and run_ended_, set on the worker
    std::condition_variable ended_;
    std::string failure_;             // the last conversion's failure
    bool run_ended_ = false;
    std::vector<DiscImage> images_;
};

} // namespace quillon::cli

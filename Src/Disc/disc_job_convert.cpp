// The conversions of a disc run: every file at its planned rate, the plan
// redone from each real size, a file converted again at a corrected rate when
// its miss is more than the files after it can take; and the menu's video.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ChoiceMapping/choice_source.h"
#include "Disc/disc_job.h"
#include "Disc/disc_menu.h"
#include "Probe/av_probe.h"

namespace quillon::disc {

namespace fs = std::filesystem;

bool DiscJob::convert_file(const std::string& source, TInputOptions& input, TOutputOptions& output, std::string& error)
{
    {
        std::lock_guard guard(lock_);
        failure_.clear();
        run_ended_ = false;
    }
    const int task = component_->AddTask(source, &input);
    if (task < 0 || !component_->AddOutput(task, output.FileName, &output)) {
        error = component_->LastError();
        component_->ClearTasks();
        return false;
    }
    wait_for_run();
    component_->ClearTasks();
    std::lock_guard guard(lock_);
    error = stopping() ? "stopped" : failure_;
    if (error.empty() && size_of_file(output.FileName) <= 0) error = "the conversion wrote nothing";
    return error.empty();
}

// Runs the listed task on a worker, telling its percent as it changes; a
// stop asked for ends it.
void DiscJob::wait_for_run()
{
    percent_ = 0;
    component_->StartConvert(1);
    bool stop_sent = false;
    int told = -1;
    std::unique_lock lock(lock_);
    while (!ended_.wait_for(lock, std::chrono::milliseconds(50), [this] { return run_ended_; })) {
        const int percent = percent_;
        const bool stop = !stop_sent && stopping();
        if (percent == told && !stop) continue;
        lock.unlock();
        if (percent != told) report_.file_percent(told = percent);
        if (stop) {
            stop_sent = true;
            component_->StopConvert();
        }
        lock.lock();
    }
}

// The source as a disc compatible MPEG at `video_bps`, in the run's norm.
bool DiscJob::convert(std::size_t index, int video_bps, const std::string& output, std::string& error)
{
    TAVProbe& probe = component_->AVProbe();
    if (!probe.LoadFile(files_[index].source)) {
        error = probe.LastError();
        return false;
    }
    const ChoiceSource source = ChoiceSourceFromProbe(probe);
    probe.CloseFile();
    OutputChoices choices;
    choices.Format = format_item(kind_);
    choices.TVType = norm_ == Norm::pal ? 1 : 2;
    choices.SetVideoBitRate = kind_ != DiscKind::vcd;
    choices.VideoKbps = video_bps / 1000;
    choices.Effort = settings_.effort;
    choices.NormaliseLoudness = settings_.normalise_loudness;
    choices.LoudnessTarget = settings_.loudness_target;
    TInputOptions input = BuildInputOptions(source);
    TOutputOptions record = BuildOutputOptions(choices, work_.string(), source, [](const std::string&) { return false; });
    record.FileName = output;
    // The planned rate is also the least rate: easy pictures would otherwise
    // come out far smaller than planned and leave the disc part empty. It
    // follows the encoder settings of the effort, which stay.
    if (kind_ != DiscKind::vcd) record.ExtOptions += "minrate=" + std::to_string(video_bps) + "\n";
    return convert_file(files_[index].source, input, record, error);
}

// The converted file's picture shape and audio, which decide its titleset.
void DiscJob::look_at_output(DiscSource& file)
{
    TAVProbe& probe = component_->AVProbe();
    if (!probe.LoadFile(file.converted)) return;
    TVideoStreamInfo video;
    TAudioStreamInfo audio;
    if (probe.VideoStreamCount() > 0) probe.GetVideoStreamInfo(-1, video);
    if (probe.AudioStreamCount() > 0) probe.GetAudioStreamInfo(-1, audio);
    probe.CloseFile();
    file.wide = video.DisplayAspectRatio > 1.55f;
    file.audio = audio.CodecName + "/" + std::to_string(audio.SampleRate) + "/" + std::to_string(audio.Channels);
}

// Converts the file at its rate; a failure leaves it out, said with its reason.
bool DiscJob::convert_or_leave_out(std::size_t index)
{
    DiscSource& file = files_[index];
    std::string error;
    file.bytes = -1;
    if (convert(index, file.video_bps, file.converted, error)) {
        file.bytes = size_of_file(file.converted);
        return true;
    }
    file.left_out = true;
    file.reason = error;
    report_.left_out(file);
    return false;
}

// The second conversion replaces the first (the conversion never replaces a
// file itself; this one is the run's own). A file that still leaves the list
// too large for the medium is left out, so that the others make a disc:
// pictures the encoder cannot hold to the rate (fine noise) do that.
void DiscJob::convert_again(std::size_t index, int64_t planned)
{
    DiscSource& file = files_[index];
    const int64_t real = disc_bytes_of_file(rules_for(kind_), file.bytes);
    file.video_bps = corrected_rate(rules_for(kind_), file.seconds, file.video_bps, planned, real);
    report_.redo(int(index), file, file.video_bps);
    std::error_code ignored;
    fs::remove(file.converted, ignored);
    if (!convert_or_leave_out(index) || replan()) return;
    fs::remove(file.converted, ignored);
    file.left_out = true;
    file.reason = "at " + std::to_string(file.video_bps / 1000) + " kbit/s it came out at " + size_text(file.bytes) +
                  ", more than the medium has room for";
    file.bytes = -1;
    report_.left_out(file);
    replan();
}

void DiscJob::convert_one(std::size_t index)
{
    DiscSource& file = files_[index];
    char name[32];
    std::snprintf(name, sizeof name, "title-%02zu.mpg", index + 1);
    file.converted = (work_ / name).string();
    const int64_t planned = plan_.files[index].bytes;
    report_.converting(int(index), file);
    const bool converted = convert_or_leave_out(index);
    // A miss the files after it cannot take (or the last file's): once more,
    // at the rate its own miss calls for.
    if (!replan() && converted && kind_ != DiscKind::vcd && file.video_bps > rules_for(kind_).min_video_bps)
        convert_again(index, planned);
    if (file.left_out) return;
    look_at_output(file);
    int next_bps = 0;
    for (std::size_t later = index + 1; later < files_.size() && !next_bps; ++later)
        if (!files_[later].left_out) next_bps = files_[later].video_bps;
    report_.converted(int(index), file, planned, next_bps);
}

void DiscJob::convert_sources()
{
    for (std::size_t i = 0; i < files_.size() && !stopping(); ++i)
        if (!files_[i].left_out) convert_one(i);
}

// The menu's background drawn, turned into a short DVD video, and its
// buttons laid over it: one per title that made it onto the disc.
bool DiscJob::make_menu()
{
    MenuLayout layout{norm_, false, settings_.title, {}};
    int wide = 0, titles = 0;
    for (const DiscSource& file : files_) {
        if (file.left_out) continue;
        ++titles;
        wide += file.wide ? 1 : 0;
        layout.labels.push_back(fs::path(file.source).stem().string());
    }
    layout.wide = menu_wide_ = wide * 2 > titles;
    MenuPictures pictures;
    const std::string drawn = draw_menu(layout, work_.string(), pictures);
    if (!drawn.empty()) return report_.failed("making the menu failed: " + drawn), false;
    std::string error;
    if (!convert_menu_video(pictures.background, "menu-video.mpg", error))
        return report_.failed("making the menu's video failed: " + error), false;
    const ToolResult buttons = add_menu_buttons(norm_, work_.string(), pictures, "menu-video.mpg", "menu.mpg");
    if (!buttons.ok) return report_.failed(buttons.error), false;
    menu_file_ = "menu.mpg";
    return true;
}

// One second of the still background as DVD video without sound.
bool DiscJob::convert_menu_video(const std::string& picture, const std::string& video, std::string& error)
{
    const std::string source = (work_ / picture).string();
    TAVProbe& probe = component_->AVProbe();
    if (!probe.LoadFile(source)) return error = probe.LastError(), false;
    const ChoiceSource shape = ChoiceSourceFromProbe(probe);
    probe.CloseFile();
    OutputChoices choices;
    choices.Format = format_item(DiscKind::dvd);
    choices.TVType = norm_ == Norm::pal ? 1 : 2;
    choices.Aspect = menu_wide_ ? 2 : 1;
    choices.SetVideoBitRate = true;
    choices.VideoKbps = 4000;
    TInputOptions input = BuildInputOptions(shape);
    input.ExtOptions = "loop=1";
    TOutputOptions output = BuildOutputOptions(choices, work_.string(), shape, [](const std::string&) { return false; });
    output.FileName = (work_ / video).string();
    output.RecordingTimeMS = 1000;
    return convert_file(source, input, output, error);
}

} // namespace quillon::disc

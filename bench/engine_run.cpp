/*
 * Runs one conversion with the engine and reports its time, frame count and success. The work runs
 * in a forked child so the parent gets the child's own peak memory. The child loads the libraries,
 * sets up a TCustomFFmpeg job, opens input, applies options, opens output and runs the job. It
 * then sends the figures struct back over a pipe as raw bytes.
 */
#include "engine_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpegLoader/loader.h"
#include "fixtures/fixture.h"

namespace quillon::bench {

namespace fs = std::filesystem;

namespace {

double now()
{
    // Only differences of two calls are used, and steady_clock keeps them free of wall-clock
    // changes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

EngineRunFigures convert(const fs::path& source, const fs::path& output, const EngineOptions& options)
{
    EngineRunFigures figures;
    // canonical resolves /proc/self/exe to the running binary; two parent_path steps go from its
    // file to its folder's parent, where lib is looked for.
    TFFmpegLoader::set_library_folder(fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib");
    // If loading fails the figures stay as constructed: ok 0, seconds 0.
    if (!TFFmpegLoader::load(required_libraries)) return figures;
    lib::av_log_set_level(AV_LOG_ERROR);
    TCustomFFmpeg engine;
    engine.prepare_job();
    engine.options().verbose = 0;
    // Keeps the largest frame number reported, so a lower later report cannot reduce it.
    engine.sinks().progress = [&figures](TCustomFFmpeg&, const ProgressFigures& progress) {
        figures.frames = std::max(figures.frames, progress.frame_number);
    };
    // The timer starts before the input is opened, so probing and output setup count toward
    // seconds.
    const double start = now();
    if (engine.open_input_file(source)) {
        // Options are applied after the input opens and before the output is opened.
        for (const auto& [name, value] : options) engine.parse_option(name, value);
        if (engine.open_output_file(output) > 0) {
            engine.start_job(false);
            figures.ok = engine.finished() && !engine.failed();
            if (engine.failed()) std::fprintf(stderr, "conversion failed: %s\n", engine.error_message().c_str());
        }
    }
    figures.seconds = now() - start;
    return figures;
}

} // namespace

const EngineOptions& dvd_options()
{
    static const EngineOptions options{{"vcodec", "mpeg2video"}, {"s", "720x576"}, {"b", "6000000"}, {"g", "15"},
                                       {"acodec", "ac3"},        {"ar", "48000"},   {"ab", "448000"}};
    return options;
}

EngineRunFigures convert_in_child(const fs::path& source, const fs::path& output, const EngineOptions& options)
{
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    // In the child, getrusage on itself makes ru_maxrss this process's peak resident size, in
    // kilobytes on Linux.
    if (child == 0) {
        close(channel[0]);
        EngineRunFigures figures = convert(source, output, options);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        figures.peak_kb = usage.ru_maxrss;
        (void)!write(channel[1], &figures, sizeof figures);
        // _exit skips atexit handlers and stdio flushing that the forked copy of the parent's
        // state would otherwise run again.
        _exit(0);
    }
    close(channel[1]);
    // If the child dies before writing, read gets nothing and these default figures (ok 0) are
    // returned.
    EngineRunFigures figures;
    (void)!read(channel[0], &figures, sizeof figures);
    close(channel[0]);
    // Reaps the child so it does not remain a zombie.
    waitpid(child, nullptr, 0);
    return figures;
}

fs::path source_720p(const fs::path& work)
{
    fs::create_directories(work);
    const fs::path source = work / "source-720p-60s.mp4";
    // An existing source is reused as is.
    if (fs::exists(source)) return source;
    fixtures::ClipSpec spec;
    spec.container = fixtures::Container::mp4;
    spec.duration = 60;
    spec.width = 1280;
    spec.height = 720;
    std::printf("making the 60 s source ...\n");
    // Written under another name and renamed when complete, so an interrupted run leaves nothing
    // under the final name.
    const fs::path partial = work / "source-720p-partial.mp4";
    fixtures::make_clip(partial, spec);
    fs::rename(partial, source);
    return source;
}

} // namespace quillon::bench

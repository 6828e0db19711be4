// EngineRooms: the rooms of one engine, each tied to the rooms it uses. The
// façade owns one and forwards its operations to it; only the engine's own
// sources (and suites that look inside a room) include this header.
#pragma once

#include <cstddef>
#include <string>

#include "FFmpeg/audio_path.h"
#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/hook_stage.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/packet_dispatch.h"
#include "FFmpeg/packet_writer.h"
#include "FFmpeg/preview_delivery.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_setup.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/stream_alignment.h"
#include "FFmpeg/thread_budget.h"
#include "FFmpeg/transcode_loop.h"
#include "FFmpeg/video_filters.h"
#include "FFmpeg/video_output.h"

namespace quillon {

class TCustomFFmpeg;

// Each room owns its part of the job as its header says. The constructor
// ties each to the rooms it uses, so the order of the members matters.
struct EngineRooms {
    explicit EngineRooms(TCustomFFmpeg& engine);
    EngineRooms(const EngineRooms&) = delete;
    EngineRooms& operator=(const EngineRooms&) = delete;

    JobOptions job_options;
    JobRunner runner;
    EngineSinks job_sinks;
    EngineReports reports;
    ProgressReport progress;
    LibraryOptions option_store;
    JobFiles job_files;
    std::string last_error;
    FileOpener opener;
    ThreadBudget thread_budget;
    std::size_t segment_index = 0; // the hook time segment in force
    HookStage hook_stage;
    PreviewDelivery preview_delivery;
    RunTables run_tables;
    PacketWriter writer;
    VideoFilters video_filters;
    VideoOutput video_output;
    AudioPath audio_path;
    StreamAlignment alignment;
    RunSetup setup;
    PacketDispatch dispatch;
    TranscodeLoop loop;
};

} // namespace quillon

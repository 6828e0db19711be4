/*
 * Adds files on a worker thread. For each file, run calls add_one, which loads it in the
 * component's prober, builds its output data, creates a task and makes a FileRow. Every result is
 * posted with a queued invokeMethod to the thread the adder lives in, so the handlers run there in
 * posting order. Start joins any earlier thread before launching a new one. Cancel sets an atomic
 * flag and joins. The last posted call clears busy_ and joins the worker before calling finished.
 */
#include "main/file_adder.h"

#include <QMetaObject>

#include "Component/conversion_component.h"
#include "main/out_file_data.h"

namespace quillon::app {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The row for the file loaded in the probe, with its task.
std::unique_ptr<FileRow> make_row(TAVProbe& probe, TOutFileData data, TaskId task)
{
    auto row = std::make_unique<FileRow>();
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    row->Task.id = task;
    row->InputPath = text(data.InputOptions.FileName);
    row->OutputFile = text(data.OutputOptions.FileName);
    // The last path component: "/out/a.mp4" gives "a.mp4".
    row->OutputName = QString::fromStdString(data.OutputOptions.FileName).section('/', -1);
    // Dividing by 1,000,000 turns microseconds into whole seconds: 90,500,000 gives 90. A
    // non-positive duration gives 0.
    row->DurationSeconds = info.Duration > 0 ? info.Duration / 1000000 : 0;
    row->SourceSize = probe.FileSize();
    row->Data = std::move(data);
    return row;
}

} // namespace

FileAdder::FileAdder(TConversionComponent& component, Handlers handlers)
    : component_(component), handlers_(std::move(handlers))
{
}

FileAdder::~FileAdder() { Cancel(); }

void FileAdder::Start(const QStringList& files, const OutputChoices& choices, const std::string& output_folder)
{
    // The earlier thread must be joined first, because assigning over a joinable std::thread calls
    // std::terminate.
    join();
    cancel_ = false;
    busy_ = true;
    // The files, choices and folder are copied into the thread, so the caller's objects may change
    // afterwards.
    thread_ = std::thread(&FileAdder::run, this, files, choices, output_folder);
}

void FileAdder::Cancel()
{
    cancel_ = true;
    join();
}

void FileAdder::join()
{
    if (thread_.joinable()) thread_.join();
}

void FileAdder::post(std::function<void()> call)
{
    // A queued functor runs on the receiver's thread in the order it was posted, never on the
    // worker.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void FileAdder::run(QStringList files, OutputChoices choices, std::string output_folder)
{
    // The flag is only read between files, so Cancel lets the current file finish.
    for (int i = 0; i < files.size() && !cancel_; ++i) {
        // The count is 1-based and posted before the file is added, so progress for file 3 of 10
        // arrives before that file's result.
        post([this, i, total = int(files.size())] { handlers_.progress(i + 1, total); });
        add_one(files[i], choices, output_folder);
    }
    // This is posted after the loop, whether it ended or was cancelled. By the time it runs the
    // worker has returned from run, so the join is short.
    post([this] {
        busy_ = false;
        join();
        handlers_.finished();
    });
}

void FileAdder::add_one(const QString& file, const OutputChoices& choices, const std::string& output_folder)
{
    TAVProbe& probe = component_.AVProbe();
    if (!probe.LoadFile(file.toStdString())) {
        post([this, message = "***File load error: " + text(probe.LastError())] { handlers_.failed(message); });
        return;
    }
    TOutFileData data = MakeOutFileData(probe, choices, output_folder);
    // AddTask gets a copy of the input options, so data keeps its own.
    TInputOptions input = data.InputOptions;
    const int index = component_.AddTask(input.FileName, &input);
    // A negative index means no task was created.
    if (index < 0) {
        post([this, message = "***File open error: " + text(component_.LastError())] { handlers_.failed(message); });
    } else {
        // The row is held in a shared_ptr because std::function needs a copyable callable; the
        // handler gets a fresh unique_ptr built by moving the row out.
        std::shared_ptr<FileRow> row = make_row(probe, std::move(data), component_.TaskIdOf(index));
        post([this, row] { handlers_.added(std::make_unique<FileRow>(std::move(*row))); });
    }
    // The file is closed after both a created task and a failed one.
    probe.CloseFile();
}

} // namespace quillon::app

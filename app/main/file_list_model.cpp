/*
 * A table model over a vector of owned FileRows, one per input file. data turns each row into cell
 * text through display. The FileRow methods derive status, percent, fps and time left from the
 * row's TaskRecord. Append, Remove and Clear wrap each change in Qt's begin and end calls, so
 * views and listeners get insert, remove and reset signals. RowChanged signals a repaint after a
 * row's fields are edited in place.
 */
#include "main/file_list_model.h"

#include <QFileInfo>

#include "Formatting/display_text.h"

namespace quillon::app {
namespace {

// There is one caption per Column, in enum order. ColFileSize and ColSize both read "File Size",
// and colFulPath has an empty caption.
const char* const captions[FileListModel::ColumnCount] = {
    " File", "Total Time", "File Size", "Output File", "Current Time", "File Size", "FPS", " Progress", "", " Status", "Time Left",
};

QString text(const std::string& value) { return QString::fromStdString(value); }

QVariant display(const FileRow& row, int column)
{
    const TaskProgress& progress = row.Task.progress;
    // Until the first report, the size cell is left empty rather than showing zero.
    const bool written = progress.size > 0 || progress.frame > 0; // a report came
    switch (column) {
    case FileListModel::ColFile: return QLatin1Char(' ') + QFileInfo(row.InputPath).fileName();
    case FileListModel::ColTotalTime: return text(FormatTime(row.DurationSeconds));
    case FileListModel::ColFileSize: return text(FormatSize(row.SourceSize));
    case FileListModel::ColOutput: return row.OutputName;
    // Milliseconds are cut to whole seconds: 61,999 ms shows as 61 s.
    case FileListModel::ColTime: return text(FormatTime(progress.time_ms / 1000));
    case FileListModel::ColSize: return written ? text(FormatSize(progress.size)) : QString();
    case FileListModel::ColFPS: return row.FPS() < 0 ? QString() : QString::number(row.FPS());
    case FileListModel::ColProgress: return row.Percent();
    case FileListModel::colFulPath: return row.InputPath;
    // The status is given as its number text, for example "3" for failed.
    case FileListModel::colStatus: return QString::number(int(row.Status()));
    case FileListModel::ColTimeLeft: return row.TimeLeft();
    default: return {};
    }
}

} // namespace

RowStatus FileRow::Status() const
{
    switch (Task.state) {
    case TaskState::waiting: return RowStatus::queued;
    // A paused task still counts as converting; TimeLeft is where "paused" shows.
    case TaskState::converting:
    case TaskState::paused: return RowStatus::converting;
    case TaskState::done: return RowStatus::done;
    case TaskState::failed: return RowStatus::failed;
    case TaskState::stopped: return RowStatus::stopped;
    case TaskState::not_started: return RowStatus::not_started;
    }
    // This is reached only for a state outside the enum.
    return RowStatus::queued;
}

// A length of 0 gives 0; an unknown one (-1) a negative figure, as the engine's report reads.
int FileRow::Percent() const
{
    const TaskProgress& progress = Task.progress;
    if (Task.state == TaskState::done) return 100;
    // For example, 30,000 of 120,000 ms gives 25; integer division drops any fraction.
    return progress.total_ms == 0 ? 0 : static_cast<int>(progress.time_ms * 100 / progress.total_ms);
}

int FileRow::FPS() const { return Task.ShownFps() > 0 ? Task.ShownFps() : -1; }

QString FileRow::TimeLeft() const
{
    switch (Task.state) {
    case TaskState::converting:
        // SecondsLeft is empty while there is no estimate, which leaves the cell blank.
        if (const auto left = Task.timer.SecondsLeft()) return text(FormatTime(*left));
        return {};
    case TaskState::paused: return QStringLiteral("paused");
    case TaskState::done:
        if (ConvertAgain) return QStringLiteral("to convert again");
        // This rounds to the nearest second: (2,600 + 500) / 1000 = 3.
        return Task.took.count() > 0 ? "took " + text(FormatTime((Task.took.count() + 500) / 1000)) : QString();
    case TaskState::failed: return QStringLiteral("Failed: ") + Message();
    case TaskState::stopped: return QStringLiteral("Stopped");
    case TaskState::not_started: return QStringLiteral("Not started");
    default: return {};
    }
}

QString FileRow::Message() const { return Task.state == TaskState::failed ? QString::fromStdString(Task.message) : QString(); }

void FailRow(FileRow& row, const QString& message)
{
    // The whole record is replaced, so any earlier progress, timing and state are dropped before
    // it is marked failed.
    row.Task = TaskRecord{};
    row.Task.state = TaskState::failed;
    row.Task.message = message.toStdString();
    row.Produced = false;
}

void ResetRowForRun(FileRow& row, TaskId task)
{
    // ConvertAgain is cleared so that, once the row is done again, ToConvert is false unless the
    // user asks once more.
    row.Task.Restart(task);
    row.Produced = false;
    row.ConvertAgain = false;
}

QString FileRow::OutputFolder() const
{
    // QFileInfo::path has no trailing '/', except at the root: "/out/a.mp4" gives "/out", and then
    // "/out/".
    const QString folder = QFileInfo(OutputFile).path();
    return folder.endsWith('/') ? folder : folder + '/';
}

// A flat table: any valid parent has no rows or columns.
int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows return an empty value before Row is called, because Row uses at and would
    // throw.
    if (!index.isValid() || index.row() >= Count()) return {};
    const FileRow& row = Row(index.row());
    switch (role) {
    // Under DisplayRole the status cell is blank; its value is read through StatusRole.
    case Qt::DisplayRole: return index.column() == colStatus ? QVariant() : display(row, index.column());
    case StatusRole: return display(row, colStatus);
    case Qt::ToolTipRole:
        // A failure reason is the tooltip on every column of the row.
        if (!row.Message().isEmpty()) return row.Message(); // why it failed, over the whole row
        return index.column() == ColFile ? row.InputPath : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == ColFile ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers have captions; row headers and out-of-range sections get nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(captions[section]);
    if (role == Qt::TextAlignmentRole)
        return section == ColFile ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

void FileListModel::Append(std::unique_ptr<FileRow> row)
{
    // One row is inserted at index Count(), that is, appended.
    beginInsertRows({}, Count(), Count());
    rows_.push_back(std::move(row));
    endInsertRows();
}

void FileListModel::Remove(int row)
{
    // row must be in 0..Count()-1.
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void FileListModel::Clear()
{
    // A reset emits modelReset, which listeners such as the disc dialog follow like a removal.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// One dataChanged signal covers every column of the row.
void FileListModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); }

} // namespace quillon::app

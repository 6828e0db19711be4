#include "main/file_list_model.h"

#include <QFileInfo>

#include "Formatting/display_text.h"

namespace quillon::app {
namespace {

const char* const captions[FileListModel::ColumnCount] = {
    " File", "Total Time", "File Size", "Output File", "Current Time", "File Size", "FPS", " Progress", "", " Status", "Time Left",
};

QString text(const std::string& value) { return QString::fromStdString(value); }

QVariant display(const FileRow& row, int column)
{
    switch (column) {
    case FileListModel::ColFile: return QLatin1Char(' ') + QFileInfo(row.InputPath).fileName();
    case FileListModel::ColTotalTime: return text(FormatTime(row.DurationSeconds));
    case FileListModel::ColFileSize: return text(FormatSize(row.SourceSize));
    case FileListModel::ColOutput: return row.OutputName;
    case FileListModel::ColTime: return text(FormatTime(row.CurrentSeconds));
    case FileListModel::ColSize: return row.CurrentSize < 0 ? QString() : text(FormatSize(row.CurrentSize));
    case FileListModel::ColFPS: return row.FPS < 0 ? QString() : QString::number(row.FPS);
    case FileListModel::ColProgress: return row.Percent;
    case FileListModel::colFulPath: return row.InputPath;
    case FileListModel::colStatus: return QString::number(int(row.Status));
    case FileListModel::ColTimeLeft: return row.TimeLeft;
    default: return {};
    }
}

} // namespace

void ShowRowEnd(FileRow& row, TaskState state, const QString& message)
{
    row.Produced = state == TaskState::done;
    row.Message = state == TaskState::failed ? message : QString();
    switch (state) {
    case TaskState::done: row.Status = RowStatus::done; break;
    case TaskState::failed:
        row.Status = RowStatus::failed;
        row.TimeLeft = QStringLiteral("Failed: ") + message;
        break;
    case TaskState::stopped:
        row.Status = RowStatus::stopped;
        row.TimeLeft = QStringLiteral("Stopped");
        break;
    default:
        row.Status = RowStatus::not_started;
        row.TimeLeft = QStringLiteral("Not started");
        break;
    }
}

void ResetRowForRun(FileRow& row, TaskId task)
{
    row.Task = task;
    row.Status = RowStatus::queued;
    row.Percent = 0;
    row.FPS = -1;
    row.CurrentSeconds = 0;
    row.CurrentSize = -1;
    row.TimeLeft.clear();
    row.Message.clear();
    row.Produced = false;
    row.ConvertAgain = false;
}

QString FileRow::OutputFolder() const
{
    const QString folder = QFileInfo(OutputFile).path();
    return folder.endsWith('/') ? folder : folder + '/';
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count()) return {};
    const FileRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole: return index.column() == colStatus ? QVariant() : display(row, index.column());
    case StatusRole: return display(row, colStatus);
    case Qt::ToolTipRole:
        if (!row.Message.isEmpty()) return row.Message; // why it failed, over the whole row
        return index.column() == ColFile ? row.InputPath : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == ColFile ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(captions[section]);
    if (role == Qt::TextAlignmentRole)
        return section == ColFile ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

void FileListModel::Append(std::unique_ptr<FileRow> row)
{
    beginInsertRows({}, Count(), Count());
    rows_.push_back(std::move(row));
    endInsertRows();
}

void FileListModel::Remove(int row)
{
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void FileListModel::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void FileListModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); }

} // namespace quillon::app

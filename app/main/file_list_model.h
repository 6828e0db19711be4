// The conversion list: one FileRow per input file, shown by the main window's
// table in ten columns. A row owns what belongs to its file (the output path,
// the produced marker, the choices) and the record of its task (TaskRecord:
// the task's stable id, state, failure, progress and timing), which the run
// feeds with the task's events. The progress, speed, status and time-left
// cells are read from that record; the run finds a row by its task's id,
// which no removal or renumbering changes.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <vector>

#include "Component/task_model.h"
#include "main/out_file_data.h"

namespace quillon::app {

// The status column's values: "0" queued ... "5" not started.
enum class RowStatus { queued = 0, converting = 1, done = 2, failed = 3, stopped = 4, not_started = 5 };

struct FileRow {
    TaskRecord Task;          // the row's task (id 0: none) and how its last conversion went
    QString InputPath;        // full path of the input file
    QString OutputFile;       // full output file name
    bool Produced = false;    // the output was written by a finished run
    TOutFileData Data;
    int64_t DurationSeconds = 0; // of the source
    int64_t SourceSize = 0;
    QString OutputName;       // column "Output File": fixed when the row is added
    bool ConvertAgain = false; // a done row the user asked to convert once more

    // What the run shows, read from the task's record.
    RowStatus Status() const;
    int Percent() const;       // of the output length; 100 once done
    int FPS() const;           // -1: none yet (empty cell)
    QString TimeLeft() const;  // estimate while converting, "took ..." when done, else how it ended
    QString Message() const;   // why its last conversion failed
    // Convert converts the row: it is not done, or is to be converted again.
    bool ToConvert() const { return Status() != RowStatus::done || ConvertAgain; }

    // The folder of the output file, with a trailing separator.
    QString OutputFolder() const;
};

// A row whose file could not be opened for a task: failed, with the reason.
void FailRow(FileRow& row, const QString& message);
// The row as Convert leaves it before its task starts.
void ResetRowForRun(FileRow& row, TaskId task);

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColFile, ColTotalTime, ColFileSize, ColOutput, ColTime, ColSize, ColFPS, ColProgress, colFulPath, colStatus,
        ColTimeLeft, ColumnCount
    };
    // The status column's value ("0", "1", "2") under this role; the
    // progress column's number under Qt::DisplayRole.
    static constexpr int StatusRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(std::unique_ptr<FileRow> row);
    void Remove(int row);
    void Clear();
    int Count() const { return int(rows_.size()); }
    FileRow& Row(int row) { return *rows_.at(std::size_t(row)); }
    const FileRow& Row(int row) const { return *rows_.at(std::size_t(row)); }
    // Call after changing a row's fields: the view repaints it.
    void RowChanged(int row);

private:
    std::vector<std::unique_ptr<FileRow>> rows_;
};

} // namespace quillon::app

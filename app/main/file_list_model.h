// The conversion list: one FileRow per input file, shown by the main window's
// table in ten columns. A row owns what belongs to its file (the id of its
// task, the output path, the produced marker, the choices, how its last
// conversion ended); the run finds a row by its task's id, which no removal
// or renumbering changes.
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
    TaskId Task = 0;          // the id of the row's task in the component; 0: none
    QString InputPath;        // full path of the input file
    QString OutputFile;       // full output file name
    bool Produced = false;    // the output was written by a finished run
    TOutFileData Data;
    int64_t DurationSeconds = 0; // of the source
    int64_t SourceSize = 0;
    QString OutputName;       // column "Output File": fixed when the row is added
    // What the run shows.
    int64_t CurrentSeconds = 0;
    int64_t CurrentSize = -1; // -1: nothing written yet (empty cell)
    int FPS = -1;             // -1: empty cell
    int Percent = 0;
    RowStatus Status = RowStatus::queued;
    QString TimeLeft;         // estimate while converting, "took ..." when done, else how it ended
    QString Message;          // why its last conversion failed
    bool ConvertAgain = false; // a done row the user asked to convert once more

    // Convert converts the row: it is not done, or is to be converted again.
    bool ToConvert() const { return Status != RowStatus::done || ConvertAgain; }

    // The folder of the output file, with a trailing separator.
    QString OutputFolder() const;
};

// How the row's conversion ended: its status, its produced marker, and for a
// failed, stopped or never started file the words in the time-left column.
void ShowRowEnd(FileRow& row, TaskState state, const QString& message);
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

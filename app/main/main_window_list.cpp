// The conversion list's operations: adding (dialog, drops, command line),
// editing, removing, clearing, playing, the output folder.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>

#include "main/desktop.h"
#include "main/file_adder.h"
#include "main/main_window.h"

namespace quillon::app {
namespace {

QStringList local_paths(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

bool existing_file(const QString& path) { return QFileInfo(path).isFile(); }

} // namespace

bool TfrmMain::IsAdding() const { return adder_ && adder_->Busy(); }

void TfrmMain::bAddClick()
{
    if (IsAdding() || !LibraryCheck()) return;
    const QStringList files = ChooseFiles();
    if (!files.isEmpty()) AddFiles(files);
}

// One file is shown to the chooser loaded; several once, with none loaded.
void TfrmMain::AddFiles(const QStringList& files)
{
    if (files.isEmpty() || IsAdding()) return;
    TAVProbe& probe = Tavro->AVProbe();
    if (files.size() == 1) {
        if (!probe.LoadFile(files.first().toStdString())) {
            LogBlock("***File load error: " + QString::fromStdString(probe.LastError()));
            return;
        }
        const bool chosen = choose_output(probe, nullptr);
        probe.CloseFile();
        if (!chosen) return;
    } else if (!choose_output(probe, nullptr)) {
        return;
    }
    start_adding(files);
}

void TfrmMain::start_adding(const QStringList& files)
{
    add_enabled_after_adding_ = bAdd->isEnabled();
    bAdd->setEnabled(false);
    SetListButtons(false);
    adder_->Start(files, chooser_->Choices(), OutputFolder().toStdString());
}

void TfrmMain::show_adding(int done, int total)
{
    statusBar()->showMessage(tr("Adding %1 of %2").arg(done).arg(total));
}

void TfrmMain::append_row(std::unique_ptr<FileRow> row)
{
    Files->Append(std::move(row));
    LogBlock(QStringLiteral("***File has been added to convert list."));
}

void TfrmMain::adding_done()
{
    statusBar()->clearMessage();
    bAdd->setEnabled(add_enabled_after_adding_);
    UpdateListButtons();
    emit AddingFinished();
}

// Drops during a run are refused: the run would not convert them, and the
// component is not given to the adding thread while it runs.
void TfrmMain::DropFiles(const QStringList& paths)
{
    if (paths.isEmpty() || IsAdding()) return;
    if (Converting) {
        statusBar()->showMessage(tr("Files can be added when the conversion has ended."), 5000);
        return;
    }
    QStringList files;
    for (const QString& path : paths) {
        if (!existing_file(path)) break;
        files << path;
    }
    if (files.isEmpty() || !LibraryCheck()) return;
    AddFiles(files);
}

void TfrmMain::accept_drops_on_grid()
{
    lvFiles->setAcceptDrops(true);
    lvFiles->viewport()->setAcceptDrops(true);
    lvFiles->viewport()->installEventFilter(this);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvFiles && event->type() == QEvent::KeyPress && list_key(*static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == lvFiles->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) return false;
            drop->acceptProposedAction();
            const QStringList paths = local_paths(drop->mimeData());
            QMetaObject::invokeMethod(this, [this, paths] { DropFiles(paths); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The list's keys beside its own: Return does to the current row what a
// double click does (the list, when it takes the focus, marks a current row
// without selecting it), and Shift+F10 opens the list's menu at the current
// row, as the Menu key does.
bool TfrmMain::list_key(const QKeyEvent& key)
{
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    const QModelIndex current = lvFiles->currentIndex();
    if (enter && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && current.isValid()) {
        lvFiles->selectRow(current.row());
        mnuEdit1Click();
        return true;
    }
    if (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier) {
        const QRect row = lvFiles->visualRect(lvFiles->currentIndex());
        PopupMenu1->popup(lvFiles->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0)));
        return true;
    }
    return false;
}

// Conversion Settings, also a double click: a produced row is played instead.
void TfrmMain::mnuEdit1Click()
{
    int r = SelectedRow();
    if (r < 0 || r >= Files->Count()) r = Files->Count() - 1;
    if (r >= 0 && Files->Row(r).Produced) {
        mnuPlayClick();
        return;
    }
    if (Converting || IsAdding()) return;
    EditFile(SelectedRow());
}

void TfrmMain::EditFile(int row)
{
    if (row < 0 || row >= Files->Count() || !LibraryCheck()) return;
    TAVProbe& probe = Tavro->AVProbe();
    if (!probe.LoadFile(Files->Row(row).InputPath.toStdString())) {
        LogBlock("***File load error: " + QString::fromStdString(probe.LastError()));
        return;
    }
    if (choose_output(probe, &Files->Row(row).Data))
        update_row(row, MakeOutFileData(probe, chooser_->Choices(), OutputFolder().toStdString()));
    probe.CloseFile();
}

// The row takes the new output record and choices; its task keeps the input
// it was opened with, and gets the output at Convert.
void TfrmMain::update_row(int row, TOutFileData data)
{
    FileRow& file = Files->Row(row);
    data.InputOptions = file.Data.InputOptions;
    file.Data = std::move(data);
    file.OutputFile = QString::fromStdString(file.Data.OutputOptions.FileName);
    file.Produced = false;
    Files->RowChanged(row);
    LogBlock(QStringLiteral("***File has been edited to convert list."));
    UpdateListButtons();
}

int TfrmMain::PrepareRunTasks()
{
    std::vector<int> rows;
    for (int row = 0; row < Files->Count(); ++row)
        if (Files->Row(row).ToConvert()) rows.push_back(row);
    if (!run_tasks_fresh(rows)) {
        Tavro->ClearTasks();
        for (int row : rows) open_row_task(row);
    }
    for (int row : rows) {
        FileRow& file = Files->Row(row);
        if (file.Task.id != 0) ResetRowForRun(file, file.Task.id); // else its file could not be opened
        Files->RowChanged(row);
    }
    return Tavro->TaskCount();
}

// The tasks the rows were added with, none of them run yet, in list order.
bool TfrmMain::run_tasks_fresh(const std::vector<int>& rows)
{
    if (Tavro->TaskCount() != int(rows.size())) return false;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (Tavro->TaskIdOf(int(k)) != Files->Row(rows[k]).Task.id || Tavro->Task(int(k)).Started) return false;
    return true;
}

// A row whose input cannot be opened any more ends as failed, with the reason.
void TfrmMain::open_row_task(int row)
{
    FileRow& file = Files->Row(row);
    TInputOptions input = file.Data.InputOptions;
    const int index = Tavro->AddTask(input.FileName, &input);
    if (index >= 0) {
        file.Task.Restart(Tavro->TaskIdOf(index));
        return;
    }
    const QString reason = QString::fromStdString(Tavro->LastError());
    LogBlock("***File open error: " + reason);
    FailRow(file, reason);
}

void TfrmMain::DecideOutputNames()
{
    const std::string folder = OutputFolder().toStdString();
    std::vector<int> rows;
    std::vector<OutputNameWish> wishes;
    std::vector<std::string> inputs;
    for (int i = 0; i < Files->Count(); ++i) {
        const FileRow& row = Files->Row(i);
        inputs.push_back(row.InputPath.toStdString());
        if (row.Task.state != TaskState::waiting || row.Task.id == 0) continue;
        rows.push_back(i);
        wishes.push_back({OutputBaseName(inputs.back(), folder), OutputExtension(row.Data.FormatIndex)});
    }
    const std::vector<std::string> names = UniqueOutputNames(wishes, inputs);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        FileRow& row = Files->Row(rows[k]);
        row.Data.OutputOptions.FileName = names[k];
        row.OutputFile = QString::fromStdString(names[k]);
        row.OutputName = row.OutputFile.section('/', -1);
        Files->RowChanged(rows[k]);
    }
}

void TfrmMain::mnuConvertAgainClick()
{
    const int row = SelectedRow();
    if (Converting || row < 0 || Files->Row(row).Status() != RowStatus::done) return;
    Files->Row(row).ConvertAgain = true; // the row says so in its time-left cell
    Files->RowChanged(row);
    UpdateListButtons();
}

void TfrmMain::bRemoveClick()
{
    if (IsAdding()) return;
    const int row = SelectedRow();
    if (row < 0) {
        ShowMessage(tr("Select the video."));
        return;
    }
    if (Files->Count() == 0) return;
    RemoveRow(row);
}

void TfrmMain::RemoveRow(int row)
{
    if (const int index = Tavro->IndexOf(Files->Row(row).Task.id); index >= 0) Tavro->RemoveTask(index);
    Files->Remove(row);
    UpdateListButtons();
}

void TfrmMain::mnuClearClick()
{
    if (IsAdding()) return;
    Tavro->ClearTasks();
    Files->Clear();
    bAdd->setEnabled(true);
    SetListButtons(false);
    ProgressBar1->setValue(0);
}

// The row whose output Play opens, or -1.
int TfrmMain::play_row() const
{
    int r = SelectedRow();
    if (r < 0 || r >= Files->Count()) r = Files->Count() - 1;
    return r >= 0 && Files->Row(r).Produced ? r : -1;
}

void TfrmMain::mnuPlayClick()
{
    int r = SelectedRow();
    if (r < 0) return;
    r = std::min(r, Files->Count() - 1);
    if (r < 0 || !Files->Row(r).Produced) return;
    const QString output = Files->Row(r).OutputFile;
    if (existing_file(output)) open_path(output);
}

void TfrmMain::mnuOpenFolderClick()
{
    const int row = SelectedRow();
    if (row < 0) {
        ShowMessage(tr("Select the video."));
        return;
    }
    if (Files->Count() == 0) return;
    const QString folder = Files->Row(std::min(row, Files->Count() - 1)).OutputFolder();
    if (QFileInfo(folder).isDir()) open_path(folder);
}

// A desktop without an application for the file would otherwise do nothing at all.
void TfrmMain::open_path(const QString& path)
{
    if (!OpenWithApp(path))
        ShowMessage(tr("No application is set up to open \"%1\".").arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Warning);
}

void TfrmMain::btnOutPathClick()
{
    const QString current = edtOutPath->text().trimmed();
    const QString folder = BrowseForFolder(QFileInfo(current).isDir() ? current : QString());
    if (folder.isEmpty()) return;
    const QString refusal = OutputFolderRefusal(folder);
    if (!refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    SetOutputFolder(folder);
}

} // namespace quillon::app

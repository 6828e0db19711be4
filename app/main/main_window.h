// TfrmMain: the main window. It holds the conversion component `Tavro` and
// the conversion list (FileListModel, one FileRow per task), the toolbar, the
// overall progress bar, the output folder, the log panel and the status bar.
//
// The code is split by concern, all members of this class:
//   main_window.cpp       construction, toolbar, menus, layout, settings, closing
//   main_window_list.cpp  list operations: add, drop, edit, remove, clear, play, folders
//   main_window_run.cpp   Convert, Stop, Pause, Resume, Preview and the component's
//                         run events; its state lives in RunState, defined there
//
// The widgets are private: the suites drive them as a user does, finding
// them by their object names.
//
// Rows: a row holds the record of its task (FileRow::Task: the task's id,
// state, failure, progress and timing); the run matches each event to its
// row by the id and feeds the event into that record, which the list shows.
// Convert gives every row not yet done a fresh task (the tasks of a run are
// spent when it ends) and its output: adding and editing store the row's
// records (FileRow::Data), so a task never holds more than one output.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>

#include "Component/conversion_component.h"
#include "main/file_list_model.h"
#include "main/output_chooser.h"
#include "settings/app_settings.h"

class QAction;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;

namespace quillon::app {

class FileAdder;
class LogPanel;
class TfrmAbout;
class TfrmSettings;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The program's caption: "Quillon" and the version.
    static QString Caption();
    // The application title, caption of message boxes.
    static QString AppTitle();

    // --- What the list, the run and the tests share ---------------------------------
    std::unique_ptr<TConversionComponent> Tavro;
    FileListModel* Files = nullptr; // the conversion list, rows in task order
    bool Converting = false;        // set by Convert, cleared at the end of the run

    // Appends one line to the log.
    void LogLine(const QString& line);
    // A file-level message: an empty line, the message, an empty line.
    void LogBlock(const QString& message);
    // A message box with the application title (information icon unless given).
    void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

    // The settings of the settings dialog, read by the run, the log and the
    // error reporting. Setting them stores them.
    const AppSettings& Settings() const { return settings_; }
    void SetSettings(const AppSettings& settings);

    // Loads the libraries from LibraryFolder (the program's folder, else the
    // system's); on success sets the component's log level from the
    // settings; on failure logs LastError.
    bool LibraryCheck();
    QString LibraryFolder;
    // The output folder as shown, with a trailing separator (empty when none).
    QString OutputFolder() const;
    void SetOutputFolder(const QString& folder);
    // The index of the selected row, or -1.
    int SelectedRow() const;

    // Button states of the list (Remove Video, Clear All, Convert), after rows
    // were added, edited or removed: enabled exactly when rows remain.
    void UpdateListButtons();
    // Add Video's state (disabled during and after a run until Clear All).
    void SetAddEnabled(bool enabled);
    bool IsAddEnabled() const;
    // Remove Video, Clear All and Convert at once (Convert pressed: all off).
    void SetListButtons(bool enabled);
    // True while added files are being probed and opened.
    bool IsAdding() const;

    // The options dialog (or a stand-in); the window owns it.
    void SetOutputChooser(std::unique_ptr<OutputChooser> chooser);
    OutputChooser& Chooser() { return *chooser_; }

    // Replaceable system dialogs, so that tests can answer them.
    std::function<QStringList()> ChooseFiles;                     // Add Video's open dialog
    std::function<QString(const QString& start)> BrowseForFolder; // empty: cancelled
    std::function<bool(const QString& path)> OpenWithApp;         // the desktop's application for it
    std::function<int64_t(const QString& folder)> FreeSpace;       // bytes free for this user; < 0 unknown

    // --- List operations (main_window_list.cpp) -----------------------------------
    // Adds files as Add Video does after its open dialog: one file is shown to
    // the chooser loaded, several once with none loaded. Rows appear as the
    // files are probed and opened on the adding thread.
    void AddFiles(const QStringList& files);
    // A drop of these local paths (or the program's command line): a single
    // item counts only when it is an existing file; of several, the files
    // before the first item that is not an existing file.
    void DropFiles(const QStringList& paths);
    void RemoveRow(int row);
    // Gives every row that Convert converts (not done, or to be converted
    // again) a fresh task, in list order; the number of tasks.
    int PrepareRunTasks();
    // Names the output of every row to convert again, for the folder shown
    // now, unique across the disk, the other rows' outputs and every row's input.
    void DecideOutputNames();

public slots:
    void bAddClick();
    void bRemoveClick();
    void mnuClearClick();
    void mnuEdit1Click();
    void EditFile(int row);
    void mnuPlayClick();
    void mnuConvertAgainClick();
    void mnuOpenFolderClick();
    void btnOutPathClick();
    void ShowLog1Click();
    void Help1Click();
    void Settings1Click();
    void About1Click();

    // --- The run (main_window_run.cpp) ---------------------------------------------
    void bStartClick();
    void bStopClick();
    void bPauseClick();
    void bResumeClick();
    void bPreviewClick();

signals:
    // Every file of the last AddFiles/DropFiles has been handled.
    void AddingFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction (main_window.cpp).
    void create_actions();
    void create_toolbar();
    void create_menus();
    void set_keyboard_order();
    QWidget* create_central();
    QWidget* create_output_row();
    QWidget* create_log_panel();
    void load_window_values();
    void save_window_values();
    void apply_default_folder();
    void check_libraries_at_start();
    bool confirm_quit();
    void PopupMenu1Popup();
    void PopupMenu2Popup();

    // List (main_window_list.cpp).
    void start_adding(const QStringList& files);
    void append_row(std::unique_ptr<FileRow> row);
    void show_adding(int done, int total);
    void adding_done();
    void update_row(int row, TOutFileData data);
    int play_row() const;
    void accept_drops_on_grid();
    bool list_key(const QKeyEvent& key);
    // The chooser with the folder shown; an empty folder takes the one it fills.
    bool choose_output(TAVProbe& probe, const TOutFileData* restore_from);
    void open_path(const QString& path);
    bool run_tasks_fresh(const std::vector<int>& rows);
    void open_row_task(int row);

    // Run (main_window_run.cpp).
    QString output_folder_problem();
    int64_t estimated_output_bytes() const;
    void WireComponentEvents();
    void DetachComponentEvents();

    friend class WindowRunView;

    // Controls (names as the program has always called them; each is also its
    // object name, by which the suites find it).
    QToolBar* ToolBar1 = nullptr;
    QAction* bAdd = nullptr;
    QAction* bRemove = nullptr;
    QAction* bRemoveAll = nullptr;
    QAction* bStart = nullptr;
    QAction* bStop = nullptr;
    QAction* bPause = nullptr;
    QAction* bResume = nullptr;
    QAction* bPreview = nullptr;
    QToolButton* bHelp = nullptr;
    QAction* bExit = nullptr;
    QMenu* PopupMenu1 = nullptr; // the list's context menu
    QAction* mnuAdd = nullptr;
    QAction* mnuEdit1 = nullptr;
    QAction* mnuPlay = nullptr;
    QAction* mnuConvertAgain = nullptr;
    QAction* mnuRemove = nullptr;
    QAction* mnuClear = nullptr;
    QAction* mnuOpenFolder = nullptr;
    QMenu* PopupMenu2 = nullptr; // "Help & Settings"
    QAction* Help1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* ShowLog1 = nullptr;
    QAction* About1 = nullptr;
    QTableView* lvFiles = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLineEdit* edtOutPath = nullptr;
    QToolButton* btnOutPath = nullptr;
    QWidget* JvCaptionPanel1 = nullptr; // the log panel
    QPlainTextEdit* mmoLog = nullptr;   // keeps the last LogPanel::log_line_limit lines
    TfrmSettings* frmSettings = nullptr; // edits a copy of settings_
    TfrmAbout* frmAbout = nullptr;

    AppSettings settings_;
    std::unique_ptr<OutputChooser> chooser_;
    LogPanel* log_panel_ = nullptr;
    QSplitter* log_splitter_ = nullptr;
    std::unique_ptr<FileAdder> adder_;
    bool shown_before_ = false;
    bool add_enabled_after_adding_ = true;
    bool window_values_saved_ = true;
    bool asking_to_quit_ = false;

    struct RunState; // main_window_run.cpp
    struct RunStateDelete {
        void operator()(RunState* state) const;
    };
    std::unique_ptr<RunState, RunStateDelete> run_;
};

} // namespace quillon::app

#include "main/main_window.h"

#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "disc/disc_window.h"
#include "main/app_icons.h"
#include "main/desktop.h"
#include "main/file_adder.h"
#include "main/library_problem.h"
#include "main/log_panel.h"
#include "main/row_delegates.h"
#include "quillon_version.h"
#include "run/error_boxes.h"
#include "settings/about_box.h"
#include "settings/settings_dialog.h"
#include "settings/stored_settings.h"

namespace quillon::app {
namespace {

// Design widths of the visible columns, in column order (hidden ones 0).
constexpr int column_widths[FileListModel::ColumnCount] = {252, 77, 78, 0, 77, 79, 45, 187, 0, 50, 110};

// A toolbar button: caption, icon, shortcuts and what it does. The tooltip
// names the first key, as the desktop's own programs do.
template <typename Slot>
QAction* toolbar_action(TfrmMain* window, const QString& text, ToolbarIconKind icon, Slot slot,
                        const QList<QKeySequence>& keys = {})
{
    auto* result = new QAction(ToolbarIcon(icon), text, window);
    result->setShortcuts(keys);
    result->setToolTip(keys.isEmpty() ? text
                                      : QStringLiteral("%1 (%2)").arg(text, keys.first().toString(QKeySequence::NativeText)));
    QObject::connect(result, &QAction::triggered, window, slot);
    return result;
}

// The desktop's key for preferences; where the platform names none (X11
// without a desktop theme), Ctrl+, as GNOME and most Linux programs use.
QList<QKeySequence> preferences_keys()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty()) keys << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    return keys;
}

// Stop ends the run, so it takes a chord rather than Esc alone, which is
// pressed to close popups and dialogs. Pause and Resume share their keys: only
// one of the two is shown, and a hidden action takes no key.
const QList<QKeySequence> stop_keys{QKeySequence(Qt::CTRL | Qt::Key_Period)};
const QList<QKeySequence> pause_keys{QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_Pause)};

} // namespace

QString TfrmMain::Caption() { return QStringLiteral("Quillon %1").arg(QStringLiteral(QUILLON_VERSION)); }

QString TfrmMain::AppTitle() { return QStringLiteral("Quillon Converter"); }

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), Tavro(std::make_unique<TConversionComponent>()), chooser_(MakeOutputChooser(this))
{
    setObjectName("frmMain");
    setWindowTitle(Caption());
    setWindowIcon(ProgramIcon());
    setMinimumSize(820, 400);
    Files = new FileListModel(this);

    create_actions();
    create_toolbar();
    create_menus();
    add_disc_action(this, ToolBar1, PopupMenu1);
    setCentralWidget(create_central());
    set_keyboard_order();
    statusBar()->showMessage({});

    frmSettings = new TfrmSettings(this);
    frmAbout = new TfrmAbout(this);

    adder_ = std::make_unique<FileAdder>(*Tavro, FileAdder::Handlers{
        [this](int done, int total) { show_adding(done, total); },
        [this](std::unique_ptr<FileRow> row) { append_row(std::move(row)); },
        [this](const QString& message) { LogBlock(message); },
        [this] { adding_done(); },
    });
    LibraryFolder = QCoreApplication::applicationDirPath() + "/";
    ChooseFiles = [this] { return default_file_dialog(this); };
    BrowseForFolder = [this](const QString& start) { return default_folder_dialog(this, start); };
    FreeSpace = [](const QString& folder) { return int64_t(QStorageInfo(folder).bytesAvailable()); };
    OpenWithApp = OpenWithDesktop;
    WireComponentEvents();
    resize(980, 560);
}

TfrmMain::~TfrmMain()
{
    adder_.reset();
    DetachComponentEvents();
    if (!window_values_saved_) save_window_values();
    chooser_.reset(); // the options dialog's preview thread reads the component's prober
    Tavro.reset();
}

void TfrmMain::create_actions()
{
    using Kind = ToolbarIconKind;
    bAdd = toolbar_action(this, tr("Add Video"), Kind::add, &TfrmMain::bAddClick, {QKeySequence::Open});
    bRemove = toolbar_action(this, tr("Remove Video"), Kind::remove, &TfrmMain::bRemoveClick, {QKeySequence::Delete});
    bRemoveAll = toolbar_action(this, tr("Clear All"), Kind::clear, &TfrmMain::mnuClearClick);
    bStart = toolbar_action(this, tr("Convert"), Kind::convert, &TfrmMain::bStartClick,
                            {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    bStop = toolbar_action(this, tr("Stop"), Kind::stop, &TfrmMain::bStopClick, stop_keys);
    bPause = toolbar_action(this, tr("Pause"), Kind::pause, &TfrmMain::bPauseClick, pause_keys);
    bResume = toolbar_action(this, tr("Resume"), Kind::resume, &TfrmMain::bResumeClick, pause_keys);
    bPreview = toolbar_action(this, tr("Preview"), Kind::preview, &TfrmMain::bPreviewClick);
    bExit = toolbar_action(this, tr("Exit"), Kind::exit, &QWidget::close, {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    for (auto [action, name] : {std::pair{bAdd, "bAdd"}, {bRemove, "bRemove"}, {bRemoveAll, "bRemoveAll"},
                                {bStart, "bStart"}, {bStop, "bStop"}, {bPause, "bPause"}, {bResume, "bResume"},
                                {bPreview, "bPreview"}, {bExit, "bExit"}})
        action->setObjectName(name);
    bPreview->setCheckable(true); // pressed: every running file shows its pictures
    for (QAction* a : {bRemove, bRemoveAll, bStart, bStop, bPause}) a->setEnabled(false);
    bResume->setVisible(false);
}

void TfrmMain::create_toolbar()
{
    ToolBar1 = addToolBar(tr("Toolbar"));
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->toggleViewAction()->setVisible(false);
    for (QAction* a : {bAdd, bRemove, bRemoveAll, bStart, bStop, bPause, bResume}) ToolBar1->addAction(a);
    ToolBar1->addSeparator();
    ToolBar1->addAction(bPreview);

    bHelp = new QToolButton;
    bHelp->setObjectName("bHelp");
    bHelp->setText(tr("Help && Settings"));
    bHelp->setIcon(ToolbarIcon(ToolbarIconKind::help));
    bHelp->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bHelp->setPopupMode(QToolButton::InstantPopup);
    bHelp->setAccessibleName(tr("Help and Settings"));
    ToolBar1->addWidget(bHelp);
    ToolBar1->addAction(bExit);
    for (QAction* a : ToolBar1->actions())
        if (QWidget* button = ToolBar1->widgetForAction(a)) {
            button->setMinimumSize(85, 76);
            if (button->accessibleName().isEmpty()) button->setAccessibleName(a->text());
        }
    bHelp->setMinimumSize(85, 76);
}

// Tab reaches every toolbar button, in the order they are shown, then the
// list, the folder row and the log; the list has the focus at first. Tab
// leaves the list instead of moving between its cells, which are a row each.
void TfrmMain::set_keyboard_order()
{
    QList<QWidget*> chain;
    for (QAction* action : ToolBar1->actions())
        if (QWidget* button = ToolBar1->widgetForAction(action); button && !action->isSeparator()) {
            button->setFocusPolicy(Qt::TabFocus);
            chain << button;
        }
    // The style shows a toolbar button's focus faintly, if at all.
    ToolBar1->setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid palette(highlight); border-radius: 4px; }"));
    chain << lvFiles << edtOutPath << btnOutPath;
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    lvFiles->setTabKeyNavigation(false);
    lvFiles->installEventFilter(this); // Return and Shift+F10 (list_key)
    lvFiles->setFocus();
}

void TfrmMain::create_menus()
{
    PopupMenu1 = new QMenu(this);
    mnuAdd = PopupMenu1->addAction(tr("Add Video"), this, &TfrmMain::bAddClick);
    PopupMenu1->setDefaultAction(mnuAdd);
    mnuEdit1 = PopupMenu1->addAction(tr("Conversion Settings"), this, &TfrmMain::mnuEdit1Click);
    PopupMenu1->addSeparator();
    mnuPlay = PopupMenu1->addAction(tr("Play Output Video"), this, &TfrmMain::mnuPlayClick);
    mnuConvertAgain = PopupMenu1->addAction(tr("Convert Again"), this, &TfrmMain::mnuConvertAgainClick);
    PopupMenu1->addSeparator();
    mnuRemove = PopupMenu1->addAction(tr("Remove Selected File"), this, &TfrmMain::bRemoveClick);
    mnuClear = PopupMenu1->addAction(tr("Clear All"), this, &TfrmMain::mnuClearClick);
    mnuClear->setEnabled(false);
    for (QAction* clear : {bRemoveAll, mnuClear})
        connect(clear, &QAction::triggered, this, [this] {
            if (IsAdding()) return;
            log_panel_->Clear(); // a new list starts a new log
            malloc_trim(0);      // what the rows and their tasks held goes back to the system
        });
    PopupMenu1->addSeparator();
    mnuOpenFolder = PopupMenu1->addAction(tr("Open Output Folder"), this, &TfrmMain::mnuOpenFolderClick);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmMain::PopupMenu1Popup);

    PopupMenu2 = new QMenu(this);
    Help1 = PopupMenu2->addAction(tr("&Online Help"), this, &TfrmMain::Help1Click);
    Help1->setShortcut(QKeySequence::HelpContents);
    addAction(Help1); // F1 works without opening the menu
    PopupMenu2->addSeparator();
    Settings1 = PopupMenu2->addAction(tr("&Settings"), this, &TfrmMain::Settings1Click);
    Settings1->setShortcuts(preferences_keys());
    addAction(Settings1); // its key works wherever the focus is
    for (QAction* keyed : {Help1, Settings1}) keyed->setShortcutVisibleInContextMenu(true);
    PopupMenu2->addSeparator();
    ShowLog1 = PopupMenu2->addAction(tr("Show &Log"), this, &TfrmMain::ShowLog1Click);
    ShowLog1->setCheckable(true);
    PopupMenu2->addSeparator();
    About1 = PopupMenu2->addAction(tr("&About"), this, &TfrmMain::About1Click);
    connect(PopupMenu2, &QMenu::aboutToShow, this, &TfrmMain::PopupMenu2Popup);
    // The menu shows them off during a run; their keys ask again each time.
    connect(PopupMenu2, &QMenu::aboutToHide, this, [this] {
        for (QAction* action : {Settings1, About1}) action->setEnabled(true);
    });
    bHelp->setMenu(PopupMenu2);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu2->setObjectName("PopupMenu2");
    for (auto [action, name] : {std::pair{mnuAdd, "mnuAdd"}, {mnuEdit1, "mnuEdit1"}, {mnuPlay, "mnuPlay"},
                                {mnuConvertAgain, "mnuConvertAgain"}, {mnuRemove, "mnuRemove"}, {mnuClear, "mnuClear"},
                                {mnuOpenFolder, "mnuOpenFolder"}, {Help1, "Help1"}, {Settings1, "Settings1"},
                                {ShowLog1, "ShowLog1"}, {About1, "About1"}})
        action->setObjectName(name);
}

QWidget* TfrmMain::create_central()
{
    lvFiles = new QTableView;
    lvFiles->setObjectName("lvFiles");
    lvFiles->setAccessibleName(tr("Conversion list"));
    lvFiles->setModel(Files);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setSortingEnabled(false);
    lvFiles->setStyleSheet("QTableView { gridline-color: silver; }");
    lvFiles->verticalHeader()->hide();
    lvFiles->verticalHeader()->setDefaultSectionSize(24);
    lvFiles->horizontalHeader()->setFixedHeight(24);
    lvFiles->horizontalHeader()->setSectionsMovable(false);
    lvFiles->horizontalHeader()->setHighlightSections(false);
    for (int column = 0; column < FileListModel::ColumnCount; ++column) {
        if (column_widths[column] == 0) lvFiles->setColumnHidden(column, true);
        else lvFiles->setColumnWidth(column, std::max(column_widths[column], lvFiles->horizontalHeader()->sectionSizeHint(column)));
    }
    lvFiles->horizontalHeader()->setSectionResizeMode(FileListModel::ColFile, QHeaderView::Stretch);
    lvFiles->horizontalHeader()->setSectionResizeMode(FileListModel::colStatus, QHeaderView::Fixed);
    lvFiles->setItemDelegateForColumn(FileListModel::ColProgress, new ProgressDelegate(lvFiles));
    lvFiles->setItemDelegateForColumn(FileListModel::colStatus, new StatusDelegate(lvFiles));
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lvFiles->viewport()->mapToGlobal(at)); });
    connect(lvFiles, &QAbstractItemView::doubleClicked, this, &TfrmMain::mnuEdit1Click);
    accept_drops_on_grid();

    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setAccessibleName(tr("Overall progress"));
    ProgressBar1->setFixedHeight(24);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    // The list above, the log below: the splitter's handle makes either larger.
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvFiles, 1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(create_output_row());
    log_splitter_ = new QSplitter(Qt::Vertical);
    log_splitter_->setObjectName("LogSplitter");
    log_splitter_->setContentsMargins(4, 4, 4, 0);
    log_splitter_->setChildrenCollapsible(false);
    log_splitter_->addWidget(top);
    log_splitter_->addWidget(create_log_panel());
    log_splitter_->setStretchFactor(0, 3);
    log_splitter_->setStretchFactor(1, 1);
    return log_splitter_;
}

QWidget* TfrmMain::create_output_row()
{
    auto* label = new QLabel(tr("Output Folder"));
    edtOutPath = new QLineEdit;
    edtOutPath->setObjectName("edtOutPath");
    // Read-only, and it looks so: the folder is chosen (and checked) with the button beside it.
    edtOutPath->setReadOnly(true);
    QPalette read_only = edtOutPath->palette();
    read_only.setColor(QPalette::Base, read_only.color(QPalette::Window));
    edtOutPath->setPalette(read_only);
    edtOutPath->setToolTip(tr("Choose the output folder with the \"...\" button"));
    edtOutPath->setAccessibleName(tr("Output Folder"));
    QFont font = edtOutPath->font();
    font.setPixelSize(13);
    edtOutPath->setFont(font);
    label->setBuddy(edtOutPath);
    btnOutPath = new QToolButton;
    btnOutPath->setObjectName("btnOutPath");
    btnOutPath->setText(QStringLiteral("  ..."));
    btnOutPath->setAccessibleName(tr("Choose the output folder"));
    connect(btnOutPath, &QToolButton::clicked, this, &TfrmMain::btnOutPathClick);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edtOutPath, 1);
    layout->addWidget(btnOutPath);
    return row;
}

QWidget* TfrmMain::create_log_panel()
{
    log_panel_ = new LogPanel;
    JvCaptionPanel1 = log_panel_;
    JvCaptionPanel1->setObjectName("JvCaptionPanel1");
    mmoLog = log_panel_->TextEdit();
    mmoLog->setObjectName("mmoLog");
    connect(log_panel_, &LogPanel::CloseRequested, this, [this] {
        JvCaptionPanel1->hide();
        ShowLog1->setChecked(JvCaptionPanel1->isVisible());
    });
    connect(log_panel_, &LogPanel::SaveRequested, this, [this] {
        const QString refusal = log_panel_->SaveLog();
        if (!refusal.isEmpty()) ShowMessage(refusal, QMessageBox::Warning);
    });
    JvCaptionPanel1->hide();
    return JvCaptionPanel1;
}

void TfrmMain::LogLine(const QString& line) { log_panel_->AppendLine(line); }

void TfrmMain::LogBlock(const QString& message)
{
    LogLine({});
    LogLine(message);
    LogLine({});
}

void TfrmMain::ShowMessage(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, AppTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

bool TfrmMain::LibraryCheck()
{
    if (!Tavro->LoadFFmpeg(LibraryFolder.toStdString())) {
        LogLine(QString::fromStdString(Tavro->LastError()));
        return false;
    }
    Tavro->SetLogLevel(TLogLevel(settings_.log_level));
    return true;
}

void TfrmMain::SetSettings(const AppSettings& settings)
{
    settings_ = settings;
    SaveAppSettings(settings_);
}

// Without the libraries nothing can be added: the user learns why at once,
// and the status bar keeps saying it while the list's buttons are off.
void TfrmMain::check_libraries_at_start()
{
    if (LibraryCheck()) return;
    const LibraryProblem problem = DescribeLibraryProblem(Tavro->LastError());
    bAdd->setEnabled(false);
    SetListButtons(false);
    statusBar()->showMessage(LibraryProblemStatus(problem));
    ShowMessage(LibraryProblemMessage(problem), QMessageBox::Critical);
}

QString TfrmMain::OutputFolder() const
{
    const QString folder = edtOutPath->text().trimmed();
    return folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}

void TfrmMain::SetOutputFolder(const QString& folder) { edtOutPath->setText(folder); }

int TfrmMain::SelectedRow() const
{
    const QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.last().row();
}

void TfrmMain::UpdateListButtons() { SetListButtons(Files->Count() > 0); }

void TfrmMain::SetListButtons(bool enabled)
{
    bRemove->setEnabled(enabled);
    mnuClear->setEnabled(enabled);
    bRemoveAll->setEnabled(enabled);
    bStart->setEnabled(enabled);
}

void TfrmMain::SetAddEnabled(bool enabled) { bAdd->setEnabled(enabled); }

bool TfrmMain::IsAddEnabled() const { return bAdd->isEnabled(); }

void TfrmMain::SetOutputChooser(std::unique_ptr<OutputChooser> chooser) { chooser_ = std::move(chooser); }

bool TfrmMain::choose_output(TAVProbe& probe, const TOutFileData* restore_from)
{
    QString folder = OutputFolder();
    if (!chooser_->Choose(probe, restore_from, folder)) return false;
    if (OutputFolder().isEmpty()) SetOutputFolder(folder);
    return true;
}

void TfrmMain::PopupMenu1Popup()
{
    mnuAdd->setEnabled(bAdd->isEnabled());
    mnuRemove->setEnabled(bRemove->isEnabled());
    mnuEdit1->setEnabled(mnuRemove->isEnabled());
    mnuOpenFolder->setEnabled(Files->Count() > 0);
    mnuPlay->setEnabled(play_row() >= 0);
    const int row = SelectedRow();
    mnuConvertAgain->setEnabled(!Converting && row >= 0 && Files->Row(row).Status() == RowStatus::done);
}

void TfrmMain::PopupMenu2Popup()
{
    Settings1->setEnabled(!Converting);
    About1->setEnabled(!Converting);
}

void TfrmMain::ShowLog1Click() { JvCaptionPanel1->setVisible(ShowLog1->isChecked()); }

void TfrmMain::Help1Click() { open_path(UserGuidePath()); }

void TfrmMain::Settings1Click()
{
    if (Converting) {
        statusBar()->showMessage(tr("Settings can be changed when the conversion has ended."), 5000);
        return;
    }
    SetSettings(frmSettings->Edit(settings_));
}

void TfrmMain::About1Click()
{
    if (Converting) return;
    frmAbout->exec();
}

// First show: the stored values, the log panel, the settings, the default
// folder; then the libraries are loaded.
void TfrmMain::showEvent(QShowEvent* event)
{
    if (!shown_before_) {
        shown_before_ = true;
        load_window_values();
        ShowLog1Click();
        settings_ = LoadAppSettings();
        apply_default_folder();
        QTimer::singleShot(0, this, &TfrmMain::check_libraries_at_start);
    }
    QMainWindow::showEvent(event);
}

void TfrmMain::load_window_values()
{
    const auto settings = OpenStoredSettings();
    edtOutPath->setText(settings->value(stored::OutPath).toString());
    ShowLog1->setChecked(ReadBool(*settings, stored::ShowLog, ShowLog1->isChecked()));
    if (!restoreGeometry(settings->value(stored::Geometry).toByteArray())) {
        const QRect screen = this->screen()->availableGeometry();
        move(screen.center() - rect().center());
    }
    window_values_saved_ = false;
}

void TfrmMain::save_window_values()
{
    const auto settings = OpenStoredSettings();
    settings->setValue(stored::OutPath, edtOutPath->text());
    settings->setValue(stored::ShowLog, ShowLog1->isChecked());
    settings->setValue(stored::Geometry, saveGeometry());
    window_values_saved_ = true;
}

// An empty folder text becomes the default folder, made when missing; it is
// shown even when it could not be made (a conversion into it then fails).
void TfrmMain::apply_default_folder()
{
    if (!edtOutPath->text().trimmed().isEmpty()) return;
    const QString folder = DefaultOutputFolder();
    QDir().mkpath(folder);
    edtOutPath->setText(folder);
}

// Closing during a run asks first; "No" keeps converting. Once closing: no
// run event reaches the window any more, the run stops (what the running
// files wrote keeps its partial name, as on Stop), the window's values are
// stored, and the error boxes still open go too (they would keep the program
// running with no window to return to).
void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (Converting && !confirm_quit()) {
        event->ignore();
        return;
    }
    adder_->Cancel();
    DetachComponentEvents();
    Tavro->StopConvert();
    save_window_values();
    for (QMessageBox* box : OpenMessageBoxes()) box->close();
    event->accept();
}

// The question belongs to the window; a second close while it is open is refused.
bool TfrmMain::confirm_quit()
{
    if (asking_to_quit_) return false;
    asking_to_quit_ = true;
    QMessageBox box(QMessageBox::Question, AppTitle(), tr("Stop the conversion and quit?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("QuitQuestion");
    box.setDefaultButton(QMessageBox::No);
    const bool quit = box.exec() == QMessageBox::Yes;
    asking_to_quit_ = false;
    return quit;
}

} // namespace quillon::app

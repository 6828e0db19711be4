// "Make Disc…": takes the list to a disc image. The choices (medium, format,
// norm, effort, chapters, menu, title, image) and the list's files (set_files,
// as rows are added and removed) replan at once: a gauge shows the planned
// total against the medium, a table the planned size of each file, and a
// refusal says when the list cannot fit. Make Disc runs the disc job on a
// worker thread; each step and the converting file's percent show in the
// dialog, the plan and its corrections go to the window's log, and the
// image's folder opens at the end.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Disc/disc_job.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quillon::app {

// A file of the list as the dialog plans it.
struct DiscListFile {
    QString path;
    double seconds = 0; // 0: unknown, planned as nothing until the run probes it
};

class DiscDialog : public QDialog {
    Q_OBJECT
public:
    DiscDialog(std::vector<DiscListFile> files, QString library_folder, QWidget* parent = nullptr);
    ~DiscDialog() override;

    // The job the choices describe; nothing when the medium cannot be read.
    std::optional<disc::DiscJobSettings> job_settings() const;
    // The plan of the current choices.
    const disc::DiscPlan& plan() const { return plan_; }
    bool running() const { return worker_.joinable() && !run_ended_; }

    // Why a run cannot start now (empty: it can); asked when Make Disc is pressed.
    std::function<QString()> run_refusal;

    // The controls, named for the suites that drive them.
    QComboBox* medium_box = nullptr;
    QLineEdit* medium_size = nullptr; // the medium "Size" chosen: "500M", "4.3G"
    QComboBox* format_box = nullptr;
    QComboBox* norm_box = nullptr;
    QComboBox* effort_box = nullptr;  // the encoder's effort: Fast, Balanced, Best
    QCheckBox* loudness_check = nullptr; // every title brought to -23 LUFS
    QDoubleSpinBox* chapters_box = nullptr;
    QCheckBox* menu_check = nullptr;
    QLineEdit* title_edit = nullptr;
    QLineEdit* image_edit = nullptr;
    QProgressBar* gauge = nullptr;
    QTableWidget* plan_table = nullptr;
    QLabel* refusal_label = nullptr;
    QProgressBar* step_bar = nullptr;
    QLabel* step_label = nullptr;
    QPushButton* make_button = nullptr;
    QPushButton* stop_button = nullptr;

signals:
    // A line for the window's log: the plan, each file, each step.
    void log_line(const QString& line);
    // A run started: the list it took must not change until run_finished.
    void run_started();
    // The run ended; `written` when the image is in place.
    void run_finished(bool written, const QString& image);
    // The plan was made again: plan() holds it, a file for each of the list's
    // (none when nothing could be planned).
    void plan_changed();

public slots:
    // The list changed: plans the new files (ignored during a run, whose
    // list cannot change).
    void set_files(std::vector<DiscListFile> files);
    void replan();
    void start_run();
    void stop_run();

private:
    void build_choices();
    QLayout* build_medium_row();
    void build_plan_view();
    void build_run_view();
    void format_changed();
    void medium_changed();
    void show_nothing_planned(const QString& why);
    void show_plan(int64_t medium);
    void show_rows();
    void show_rate(int row, int video_bps);
    void show_converted(int row, int64_t bytes, int video_bps, int next_bps);
    void show_left_out(const QString& path, const QString& reason);
    void show_gauge(const QString& what, int64_t total, int64_t medium);
    void set_choices_enabled(bool enabled);
    void show_step(const QString& text, int done);
    void show_file_percent(int percent);
    void end_run(bool written);
    void reject() override;

    class Progress;
    friend class Progress;

    std::vector<DiscListFile> files_;
    const QString library_folder_;
    disc::DiscPlan plan_;
    QWidget* choices_ = nullptr;
    std::shared_ptr<Progress> progress_; // shared: complete only in the run's file
    std::thread worker_;
    std::atomic<bool> stop_asked_{false};
    std::atomic<bool> run_ended_{false};
    QString image_;
    QString step_text_;
    int step_done_ = 0;
};

} // namespace quillon::app

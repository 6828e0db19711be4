// The dialog's run: the disc job on a worker thread, its progress handed to
// the dialog's thread as queued calls.
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "Disc/disc_lines.h"
#include "disc/disc_dialog.h"
#include "main/desktop.h"

namespace quillon::app {

using namespace quillon::disc;

// Turns the job's progress into lines for the log and steps for the dialog.
// Called on the worker; every call reaches the dialog through its event loop.
class DiscDialog::Progress : public DiscProgress {
public:
    // The dialog pointer stays valid for the worker's life, because the destructor joins it.
    explicit Progress(DiscDialog* dialog) : dialog_(dialog) {}

    void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan, const std::vector<DiscSource>& files) override
    {
        log(plan_lines(kind, norm, medium, plan, files));
        // A plan that does not fit also shows its refusal in the dialog.
        if (!plan.fits) failed(plan.refusal);
        on_disc_ = 0;
        for (const DiscSource& file : files) on_disc_ += file.left_out ? 0 : 1;
        // The bar has a hundred per file on the disc plus one hundred for authoring: 3 files give
        // 0–400.
        post([count = on_disc_](DiscDialog& d) { d.step_bar->setRange(0, (count + 1) * 100); });
    }
    void left_out(const DiscSource& file) override
    {
        log({left_out_line(file)});
        post([path = QString::fromStdString(file.source), reason = QString::fromStdString(file.reason)](DiscDialog& d) {
            d.show_left_out(path, reason);
        });
    }
    void converting(int index, const DiscSource& file) override
    {
        // The step starts at the files already converted, so the second file starts at 100.
        step(tr("Converting %1 of %2: %3 at %4 kbit/s").arg(index + 1).arg(on_disc_).arg(file_name(file)).arg(file.video_bps / 1000),
             converted_);
    }
    void converted(int index, const DiscSource& file, int64_t planned, int next_bps) override
    {
        log({converted_line(index, file, planned, next_bps)});
        // The count rises before later steps, so they start a hundred further on.
        ++converted_;
        // The values are copied into the call, since the file can change on the worker before the
        // dialog's thread runs it.
        post([index, bytes = file.bytes, bps = file.video_bps, next_bps](DiscDialog& d) {
            d.show_converted(index, bytes, bps, next_bps);
        });
    }
    void file_percent(int percent) override
    {
        post([percent](DiscDialog& d) { d.show_file_percent(percent); });
    }
    void redo(int index, const DiscSource& file, int video_bps) override
    {
        log({redo_line(index, file, video_bps)});
        post([index, video_bps](DiscDialog& d) { d.show_rate(index, video_bps); });
        // The step value stays at converted_, because the redone file was not counted as
        // converted.
        step(tr("Converting %1 of %2 again: %3 at %4 kbit/s").arg(index + 1).arg(on_disc_).arg(file_name(file)).arg(video_bps / 1000),
             converted_);
    }
    void step(const std::string& what) override
    {
        log({what});
        // This override takes the job's text; the private step below only posts it.
        step(QString::fromStdString(what), converted_);
    }
    void failed(const std::string& message) override
    {
        log({message});
        // The comma operator runs both calls in one expression.
        post([text = QString::fromStdString(message)](DiscDialog& d) { d.refusal_label->setText(text), d.refusal_label->show(); });
    }
    void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) override
    {
        log(image_lines(images, medium, left_out));
        // Only a single image replaces the planned gauge; several CDs leave it as planned.
        if (images.size() == 1)
            post([bytes = images[0].bytes, medium](DiscDialog& d) { d.show_gauge(tr("Image"), bytes, medium); });
    }

private:
    // Translations come from DiscDialog's context, so both classes share one set of texts.
    static QString tr(const char* text) { return DiscDialog::tr(text); }
    template <typename Call>
    void post(Call call)
    {
        // The call is queued, so it runs on the dialog's thread and never on the worker.
        QMetaObject::invokeMethod(dialog_, [dialog = dialog_, call] { call(*dialog); }, Qt::QueuedConnection);
    }
    static QString file_name(const DiscSource& file) { return QFileInfo(QString::fromStdString(file.source)).fileName(); }
    void step(const QString& text, int done)
    {
        post([text, done](DiscDialog& d) { d.show_step(text, done); });
    }
    void log(const std::vector<std::string>& lines)
    {
        // Each line is posted on its own, and the queue keeps their order.
        for (const std::string& line : lines)
            post([text = QString::fromStdString(line)](DiscDialog& d) { emit d.log_line(text); });
    }

    DiscDialog* const dialog_;
    // These counters are only touched on the worker.
    int on_disc_ = 0;
    int converted_ = 0;
};

DiscDialog::~DiscDialog()
{
    // The job sees the flag through stop_asked, and joining keeps the worker from outliving the
    // dialog it calls.
    stop_asked_ = true;
    if (worker_.joinable()) worker_.join();
}

void DiscDialog::build_run_view()
{
    step_label = new QLabel;
    step_label->setWordWrap(true);
    step_bar = new QProgressBar;
    // The range is a placeholder until plan sets the real one.
    step_bar->setRange(0, 1);
    step_bar->setValue(0);
    step_bar->hide();
    make_button = new QPushButton(tr("&Make Disc"));
    make_button->setDefault(true);
    stop_button = new QPushButton(tr("&Stop"));
    stop_button->setEnabled(false);
    connect(make_button, &QPushButton::clicked, this, &DiscDialog::start_run);
    connect(stop_button, &QPushButton::clicked, this, &DiscDialog::stop_run);
}

void DiscDialog::set_choices_enabled(bool enabled)
{
    choices_->setEnabled(enabled);
    // Make comes back only with a plan that fits.
    make_button->setEnabled(enabled && plan_.fits);
    stop_button->setEnabled(!enabled);
}

void DiscDialog::start_run()
{
    std::optional<DiscJobSettings> settings = job_settings();
    // It does nothing when the medium cannot be read, the plan does not fit or a run is going.
    if (!settings || !plan_.fits || running()) return;
    if (const QString refusal = run_refusal ? run_refusal() : QString(); !refusal.isEmpty()) {
        refusal_label->setText(refusal);
        refusal_label->show();
        return;
    }
    // A finished worker that end_run has not joined yet must be joined here, since assigning to a
    // joinable std::thread terminates the program.
    if (worker_.joinable()) worker_.join();
    image_ = QString::fromStdString(settings->image);
    stop_asked_ = false;
    run_ended_ = false;
    refusal_label->hide();
    // The rows are redrawn to clear the last run's rates and Written column.
    show_rows();
    set_choices_enabled(false);
    step_bar->show();
    show_step(tr("Reading the files"), 0);
    // A new Progress for each run starts its counters at zero.
    progress_ = std::make_shared<Progress>(this);
    emit run_started();
    worker_ = std::thread([this, settings = std::move(*settings)]() mutable {
        DiscJob job(std::move(settings), *progress_);
        const bool written = job.run() == DiscOutcome::written;
        // The flag is set before end_run is posted, so running() is already false when the job
        // returns.
        run_ended_ = true;
        QMetaObject::invokeMethod(this, [this, written] { end_run(written); }, Qt::QueuedConnection);
    });
}

void DiscDialog::stop_run()
{
    stop_asked_ = true;
    stop_button->setEnabled(false);
    show_step(tr("Stopping…"), step_done_);
}

// A step of the run: the bar has a hundred for each file and one for the
// authoring; `done` of them are behind.
void DiscDialog::show_step(const QString& text, int done)
{
    step_text_ = text;
    step_done_ = done;
    step_label->setText(text);
    // The value is one hundred per step done, so done 2 gives 200.
    step_bar->setValue(done * 100);
}

void DiscDialog::show_file_percent(int percent)
{
    step_label->setText(tr("%1 — %2 %").arg(step_text_).arg(percent));
    // The file's percent is added inside its hundred: done 1 and 40 % give 140.
    step_bar->setValue(step_done_ * 100 + percent);
}

void DiscDialog::end_run(bool written)
{
    // The worker has already set run_ended_ and posted this call, so the join only waits for it to
    // exit.
    if (worker_.joinable()) worker_.join();
    set_choices_enabled(true);
    show_step(written ? tr("The image is written: %1").arg(image_) : stop_asked_ ? tr("Stopped: no image was written")
                                                                                 : tr("No image was written"),
              written ? step_bar->maximum() / 100 : step_done_);
    if (written) OpenWithDesktop(QFileInfo(image_).absolutePath());
    emit run_finished(written, written ? image_ : QString());
}

// Close while a disc is made stops it first; the dialog stays until it has.
void DiscDialog::reject()
{
    // The dialog stays open after stopping, so Close has to be pressed again once the run has
    // ended.
    if (running()) return stop_run();
    QDialog::reject();
}

} // namespace quillon::app

/*
 * Builds the Make Disc dialog and keeps its plan in step with the choices and the file list.
 * Changes of format, medium, typed size, menu or image, and each new file list, call replan.
 * replan reads the controls into DiscJobSettings through job_settings, asks plan_disc for a plan
 * and shows it as a gauge, a row per file and a refusal text. A format change first pulls the
 * medium to the matching kind and gives the image the matching extension. During a run, replan and
 * set_files do nothing, and the run's progress writes rates, real sizes and left-out marks into
 * the same table through show_rate, show_converted and show_left_out.
 */
#include "disc/disc_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ChoiceMapping/encoder_settings.h"
#include "ChoiceMapping/output_choices.h"
#include "Disc/disc_lines.h"
#include "Formatting/display_text.h"

namespace quillon::app {
namespace {

using namespace quillon::disc;

QString text_of(const std::string& text) { return QString::fromStdString(text); }

QString size_of(int64_t bytes) { return text_of(size_text(bytes)); }

// The image's name with the extension its format takes.
QString with_extension(const QString& image, DiscKind kind)
{
    // completeBaseName drops only the last suffix, so "trip.v1.cue" becomes "trip.v1.iso" for DVD;
    // an empty base name becomes "disc".
    const QFileInfo info(image);
    const QString base = info.completeBaseName().isEmpty() ? QStringLiteral("disc") : info.completeBaseName();
    return info.dir().filePath(base + (kind == DiscKind::dvd ? ".iso" : ".cue"));
}

QTableWidgetItem* cell(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    // Numbers are right-aligned so sizes and rates line up.
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Bits per second are shown in whole kilobits, so 2500000 gives "2500 kbit/s".
QTableWidgetItem* rate_cell(int video_bps) { return cell(DiscDialog::tr("%1 kbit/s").arg(video_bps / 1000), true); }

QTableWidgetItem* size_cell(int64_t bytes) { return cell(size_of(bytes), true); }

} // namespace

DiscDialog::DiscDialog(std::vector<DiscListFile> files, QString library_folder, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), library_folder_(std::move(library_folder))
{
    setWindowTitle(tr("Make Disc"));
    setObjectName("DiscDialog");
    // The plan and run views are built before the choices, because build_choices ends in
    // medium_changed → replan, which writes to the gauge, refusal label, table and Make button.
    build_plan_view();
    build_run_view();
    build_choices();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(choices_);
    layout->addWidget(gauge);
    layout->addWidget(refusal_label);
    // The stretch factor 1 gives the table all spare height.
    layout->addWidget(plan_table, 1);
    layout->addWidget(step_label);
    layout->addWidget(step_bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close is connected to the overridden reject, which stops a running job instead of closing.
    buttons->addButton(make_button, QDialogButtonBox::AcceptRole);
    buttons->addButton(stop_button, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &DiscDialog::reject);
    layout->addWidget(buttons);
    resize(640, 560);
    replan();
}

void DiscDialog::build_choices()
{
    choices_ = new QWidget(this);
    auto* form = new QFormLayout(choices_);
    format_box = new QComboBox;
    // Each item's data holds the DiscKind as an int, which format_changed and job_settings read
    // back.
    format_box->addItem(tr("DVD"), int(DiscKind::dvd));
    format_box->addItem(tr("SVCD"), int(DiscKind::svcd));
    format_box->addItem(tr("VCD"), int(DiscKind::vcd));
    form->addRow(tr("&Format:"), format_box);
    form->addRow(tr("Medium:"), build_medium_row());
    norm_box = new QComboBox;
    // The index (0 auto, 1 PAL, 2 NTSC) goes unchanged into the settings as tv.
    norm_box->addItems({tr("Auto (the norm of most files)"), tr("PAL"), tr("NTSC")});
    form->addRow(tr("&Norm:"), norm_box);
    effort_box = new QComboBox;
    // The effort's index in Efforts() is what the settings carry, so the items keep that order.
    for (std::string_view effort : Efforts()) effort_box->addItem(QString::fromUtf8(effort.data(), qsizetype(effort.size())));
    effort_box->setCurrentIndex(OutputChoices().Effort);
    form->addRow(tr("&Effort:"), effort_box);
    // Only the checked state goes into the settings; the target here is text.
    loudness_check = new QCheckBox(tr("Normalise to %1 LUFS").arg(OutputChoices().LoudnessTarget));
    form->addRow(tr("&Loudness:"), loudness_check);
    chapters_box = new QDoubleSpinBox;
    chapters_box->setRange(0.5, 60);
    chapters_box->setSingleStep(0.5);
    chapters_box->setValue(5);
    chapters_box->setSuffix(tr(" min"));
    form->addRow(tr("&Chapter every:"), chapters_box);
    menu_check = new QCheckBox(tr("A title &menu, played first"));
    menu_check->setChecked(true);
    form->addRow(QString(), menu_check);
    title_edit = new QLineEdit;
    form->addRow(tr("Disc &title:"), title_edit);
    // The default image is "disc.iso" in the first file's folder, since the format starts at DVD.
    image_edit = new QLineEdit(with_extension(files_.empty() ? QString() : QFileInfo(files_[0].path).dir().filePath("disc"), DiscKind::dvd));
    form->addRow(tr("&Image:"), image_edit);
    // This runs once every control exists, because replan reads them all. The connections follow
    // so that setting up fires no signals.
    medium_changed();
    // Norm, effort, loudness, chapters and title take no part in the plan request, so they are not
    // connected to replan.
    connect(format_box, &QComboBox::currentIndexChanged, this, &DiscDialog::format_changed);
    connect(medium_box, &QComboBox::currentIndexChanged, this, &DiscDialog::medium_changed);
    connect(medium_size, &QLineEdit::textChanged, this, &DiscDialog::replan);
    connect(menu_check, &QCheckBox::toggled, this, &DiscDialog::replan);
    connect(image_edit, &QLineEdit::textChanged, this, &DiscDialog::replan);
}

QLayout* DiscDialog::build_medium_row()
{
    medium_box = new QComboBox;
    // Each item's data is the key that medium_bytes reads; the empty data of "Other size" means
    // the typed text is used instead.
    medium_box->addItem(tr("DVD 4.7 GB"), "dvd5");
    medium_box->addItem(tr("DVD 8.5 GB (double layer)"), "dvd9");
    medium_box->addItem(tr("CD 700 MB (80 min)"), "cd700");
    medium_box->addItem(tr("CD 800 MB (90 min)"), "cd800");
    medium_box->addItem(tr("Other size"), QString());
    medium_size = new QLineEdit;
    medium_size->setPlaceholderText(tr("e.g. 500M or 4.3G"));
    auto* row = new QHBoxLayout;
    row->addWidget(medium_box, 1);
    row->addWidget(medium_size);
    return row;
}

void DiscDialog::build_plan_view()
{
    gauge = new QProgressBar;
    gauge->setObjectName("DiscGauge");
    // A range of 1000 gives the gauge tenths of a percent.
    gauge->setRange(0, 1000);
    gauge->setTextVisible(true);
    refusal_label = new QLabel;
    refusal_label->setWordWrap(true);
    refusal_label->setStyleSheet("color: #b00000");
    // Column 4 (Written) is filled only during a run, and its blank text marks a file not yet
    // converted or left out.
    plan_table = new QTableWidget(0, 5);
    plan_table->setHorizontalHeaderLabels({tr("File"), tr("Length"), tr("Video"), tr("Planned size"), tr("Written")});
    plan_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    plan_table->verticalHeader()->setVisible(false);
    plan_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    plan_table->setSelectionMode(QAbstractItemView::NoSelection);
    plan_table->setFocusPolicy(Qt::NoFocus);
}

// A CD format takes a CD, DVD a DVD (a typed size stays); the image's
// extension follows the format.
void DiscDialog::format_changed()
{
    const auto kind = DiscKind(format_box->currentData().toInt());
    const QString medium = medium_box->currentData().toString();
    const bool cd_medium = medium.startsWith("cd");
    // The medium only changes when its kind disagrees with the format: DVD with "cd700" moves to
    // "dvd5", SVCD with "dvd9" to "cd700". A typed size, with empty data, never changes.
    if (!medium.isEmpty() && cd_medium != (kind != DiscKind::dvd))
        medium_box->setCurrentIndex(medium_box->findData(kind == DiscKind::dvd ? "dvd5" : "cd700"));
    // Chapters and a menu exist only on DVD; replan also reserves menu space only for DVD.
    chapters_box->setEnabled(kind == DiscKind::dvd);
    menu_check->setEnabled(kind == DiscKind::dvd);
    image_edit->setText(with_extension(image_edit->text(), kind));
    replan();
}

void DiscDialog::medium_changed()
{
    // Empty item data is the "Other size" entry.
    const bool typed = medium_box->currentData().toString().isEmpty();
    medium_size->setVisible(typed);
    if (typed) medium_size->setFocus();
    replan();
}

std::optional<DiscJobSettings> DiscDialog::job_settings() const
{
    const QString medium = medium_box->currentData().toString();
    // A non-positive or unreadable size gives no settings, and replan then asks for a medium.
    const std::optional<int64_t> bytes = medium_bytes((medium.isEmpty() ? medium_size->text().trimmed() : medium).toStdString());
    if (!bytes || *bytes <= 0) return std::nullopt;
    DiscJobSettings settings;
    settings.kind = DiscKind(format_box->currentData().toInt());
    settings.tv = norm_box->currentIndex();
    settings.medium = *bytes;
    settings.chapter_minutes = chapters_box->value();
    settings.effort = effort_box->currentIndex();
    settings.normalise_loudness = loudness_check->isChecked();
    settings.menu = menu_check->isChecked();
    settings.title = title_edit->text().toStdString();
    settings.image = image_edit->text().toStdString();
    for (const DiscListFile& file : files_) settings.files.push_back(file.path.toStdString());
    settings.library_folder = library_folder_.toStdString();
    // The job polls this to stop. It captures this, which holds because the destructor sets the
    // flag and joins the worker.
    settings.stop_asked = [this] { return stop_asked_.load(); };
    return settings;
}

void DiscDialog::set_files(std::vector<DiscListFile> files)
{
    // The running list cannot change, so the new one is dropped rather than kept for later.
    if (running()) return;
    files_ = std::move(files);
    replan();
}

void DiscDialog::replan()
{
    if (running()) return;
    const std::optional<DiscJobSettings> settings = job_settings();
    // An empty list is reported before an unreadable medium.
    if (!settings || files_.empty()) {
        show_nothing_planned(files_.empty() ? tr("The list is empty: add the videos for the disc to it.")
                                            : tr("Choose a medium, or type its size such as 500M or 4.3G."));
        return;
    }
    PlanRequest request{settings->kind, settings->medium,
                        settings->kind == DiscKind::dvd && settings->menu ? menu_estimate : 0, {}};
    // Files of unknown length (seconds ≤ 0) are flagged as such in the request.
    for (const DiscListFile& file : files_) request.files.push_back({file.seconds, -1, file.seconds <= 0});
    plan_ = plan_disc(request);
    show_plan(settings->medium);
    refusal_label->setText(text_of(plan_.refusal));
    refusal_label->setVisible(!plan_.fits);
    // Make needs a plan that fits and a non-blank image name.
    make_button->setEnabled(plan_.fits && !image_edit->text().trimmed().isEmpty());
    emit plan_changed();
}

void DiscDialog::show_nothing_planned(const QString& why)
{
    // The plan is emptied so plan() has no files and the rows lose their rates and sizes.
    plan_ = {};
    show_rows();
    refusal_label->setText(why);
    refusal_label->show();
    gauge->setValue(0);
    gauge->setFormat(QString());
    make_button->setEnabled(false);
    emit plan_changed();
}

void DiscDialog::show_plan(int64_t medium)
{
    show_rows();
    int64_t total = 0;
    for (const FilePlan& file : plan_.files) total += file.bytes;
    // A fitting plan gauges the first disc's total. Otherwise it gauges the sum of every file, so
    // the overflow shows.
    show_gauge(tr("Planned"), plan_.disc_totals.empty() || !plan_.fits ? total : plan_.disc_totals.front(), medium);
    if (plan_.disc_totals.size() > 1)
        gauge->setFormat(gauge->format() + tr(" — the list needs %1 CDs").arg(plan_.disc_totals.size()));
}

// A row per file: its length, and its rate and size when planned.
void DiscDialog::show_rows()
{
    // A file's CD number is shown only when the list spans more than one CD.
    const bool cds = plan_.disc_totals.size() > 1;
    plan_table->setRowCount(int(files_.size()));
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const FilePlan* file = i < plan_.files.size() ? &plan_.files[i] : nullptr;
        const bool known = files_[i].seconds > 0;
        // Without a plan entry the size is blank; with an unknown length it reads "unknown
        // length".
        QString size = !file ? QString() : known ? size_of(file->bytes) : tr("unknown length");
        if (file && known && cds) size += tr(" (CD %1)").arg(file->disc);

        plan_table->setItem(int(i), 0, cell(QFileInfo(files_[i].path).fileName(), false));
        // Lengths are rounded to whole seconds: 61.6 shows as 62.
        plan_table->setItem(int(i), 1, cell(known ? text_of(FormatTime(int64_t(files_[i].seconds + 0.5))) : QString(), true));
        plan_table->setItem(int(i), 2, file && known ? rate_cell(file->video_bps) : cell(QString(), true));
        plan_table->setItem(int(i), 3, cell(size, true));
        // The Written column is cleared here, which start_run relies on to drop the last run's
        // results.
        plan_table->setItem(int(i), 4, cell(QString(), true));
    }
}

// A total (planned, or the image written) against the medium: full at the
// medium, the overflow said.
void DiscDialog::show_gauge(const QString& what, int64_t total, int64_t medium)
{
    // The bar stops at full while the text keeps the real total. For example, 2.35 GB of 4.7 GB
    // fills 0.5, and the bar reads 500.
    const double fill = medium > 0 ? double(total) / double(medium) : 0;
    gauge->setValue(int(std::min(fill, 1.0) * 1000));
    gauge->setFormat(tr("%1: %2 of %3 (%4)").arg(what, size_of(total), size_of(medium), text_of(percent_of(total, medium))));
}

// The rate a file is converted at (again, when it missed its plan).
void DiscDialog::show_rate(int row, int video_bps)
{
    // Rows outside the table are ignored.
    if (row >= 0 && row < plan_table->rowCount()) plan_table->setItem(row, 2, rate_cell(video_bps));
}

// A converted file's real size beside its plan, and the rate the files after
// it were planned again at.
void DiscDialog::show_converted(int row, int64_t bytes, int video_bps, int next_bps)
{
    if (row < 0 || row >= plan_table->rowCount()) return;
    show_rate(row, video_bps);
    plan_table->setItem(row, 4, size_cell(bytes));
    // Only later rows with a blank Written cell take the new rate, and none do when next_bps is
    // not positive.
    for (int later = row + 1; later < plan_table->rowCount() && next_bps > 0; ++later)
        if (plan_table->item(later, 4)->text().isEmpty()) plan_table->setItem(later, 2, rate_cell(next_bps));
}

void DiscDialog::show_left_out(const QString& path, const QString& reason)
{
    for (int row = 0; row < plan_table->rowCount(); ++row) {
        QTableWidgetItem* written = plan_table->item(row, 4);
        // Rows are matched by path, and the first one not yet marked is taken, so a listed
        // duplicate is marked once per call.
        if (files_[std::size_t(row)].path != path || !written->text().isEmpty()) continue;
        written->setText(tr("left out"));
        written->setToolTip(reason);
        return;
    }
}

} // namespace quillon::app

// "Make Disc…" as a user drives it: three generated clips in the list, the
// dialog's gauge and plan following the choices and the list, then a run
// that writes a DVD image beside the clips and opens its folder.
// QUILLON_SCREENSHOTS=<folder> also saves pictures of the dialog with its gauge.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>

#include "disc/disc_dialog.h"
#include "support/window_fixture.h"

using namespace quillon;
using quillon::app::DiscDialog;
using quillon::apptest::Clips;
using quillon::apptest::OpenedUrls;
using quillon::apptest::Window;

namespace {

// Clips of a few seconds (disc-a, disc-b and disc-c unless named), added
// through Add Video, and the dialog that Make Disc… opens on them.
DiscDialog* open_dialog(Window& w, const QStringList& names = {"disc-a.mp4", "disc-b.mp4", "disc-c.mp4"},
                        double seconds = 3.0)
{
    QStringList clips;
    for (const QString& name : names) clips << Clips::Make(name, {.duration = seconds});
    if (!w.AddVideo(clips)) return nullptr;
    auto* action = w->findChild<QAction*>("actMakeDisc");
    if (!action) return nullptr;
    action->trigger();
    return w->findChild<DiscDialog*>();
}

void choose_medium(DiscDialog& dialog, const QString& medium)
{
    const int item = dialog.medium_box->findData(medium);
    dialog.medium_box->setCurrentIndex(item >= 0 ? item : dialog.medium_box->findData(QString()));
    if (item < 0) dialog.medium_size->setText(medium);
}

void save_picture(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOTS");
    if (!folder.isEmpty()) QVERIFY(widget.grab().save(QDir(folder).filePath(name)));
}

int64_t planned_total(const DiscDialog& dialog)
{
    int64_t total = 0;
    for (const disc::FilePlan& file : dialog.plan().files) total += file.bytes;
    return total;
}

QStringList table_column(const DiscDialog& dialog, int column)
{
    QStringList cells;
    for (int row = 0; row < dialog.plan_table->rowCount(); ++row) cells << dialog.plan_table->item(row, column)->text();
    return cells;
}

QStringList table_files(const DiscDialog& dialog) { return table_column(dialog, 0); }

QString iso_listing(const QString& image)
{
    QProcess isoinfo;
    isoinfo.start("/usr/bin/isoinfo", {"-f", "-i", image});
    return isoinfo.waitForFinished(60000) ? QString::fromUtf8(isoinfo.readAllStandardOutput()) : QString();
}

} // namespace

class DiscDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The gauge, the table and the refusal as the medium and format change.
    void PlanFollowsTheChoices()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->plan_table->rowCount(), 3);
        struct Case {
            const char* format;
            const char* medium;
            bool fits;
            int least_fill; // per mille of the medium
            const char* extension;
        } cases[] = {
            {"DVD", "6M", true, 900, ".iso"},   // small enough that the planner fills it
            {"DVD", "dvd5", true, 0, ".iso"},   // a few seconds on a whole DVD
            {"DVD", "300k", false, 1000, ".iso"}, // cannot fit: refused, the gauge full
            {"VCD", "cd700", true, 0, ".cue"},
            {"SVCD", "big", false, 0, ".cue"},  // a size it cannot read
        };
        for (const Case& c : cases) {
            dialog->format_box->setCurrentIndex(dialog->format_box->findText(c.format));
            choose_medium(*dialog, c.medium);
            const QString label = QString("%1 on %2").arg(c.format, c.medium);
            QVERIFY2(dialog->make_button->isEnabled() == c.fits, qPrintable(label));
            QVERIFY2(dialog->refusal_label->isVisibleTo(dialog) == !c.fits, qPrintable(label));
            QVERIFY2(dialog->gauge->value() >= c.least_fill, qPrintable(label + ": " + dialog->gauge->text()));
            QVERIFY2(dialog->image_edit->text().endsWith(c.extension), qPrintable(label));
            if (c.fits)
                for (int row = 0; row < 3; ++row)
                    QVERIFY2(dialog->plan_table->item(row, 3)->text().contains("B"), qPrintable(label));
        }
        dialog->format_box->setCurrentIndex(dialog->format_box->findText("DVD"));
        choose_medium(*dialog, "300k");
        QVERIFY(!dialog->refusal_label->text().isEmpty());
        QVERIFY(dialog->gauge->text().contains("300"));
        choose_medium(*dialog, "dvd5");
        QVERIFY(!dialog->job_settings()->normalise_loudness); // off unless chosen
        dialog->loudness_check->click();
        QVERIFY(dialog->job_settings()->normalise_loudness);
    }

    // Rows added to and removed from the main list replan the open dialog;
    // Make Disc… raises it rather than opening another.
    void PlanFollowsTheList()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w);
        QVERIFY(dialog);
        QVERIFY(!dialog->isModal());
        choose_medium(*dialog, "dvd5");
        const int64_t three = planned_total(*dialog);
        const QString three_gauge = dialog->gauge->text();
        QVERIFY(w.AddVideo({Clips::Make("disc-d.mp4", {.duration = 6.0})}));
        QCOMPARE(table_files(*dialog), QStringList({"disc-a.mp4", "disc-b.mp4", "disc-c.mp4", "disc-d.mp4"}));
        QVERIFY2(planned_total(*dialog) > three, qPrintable(dialog->gauge->text()));
        QVERIFY(dialog->gauge->text() != three_gauge);
        QVERIFY(dialog->plan_table->item(3, 3)->text().contains("B"));

        w.Select(0);
        w.Action("bRemove")->trigger();
        QCOMPARE(table_files(*dialog), QStringList({"disc-b.mp4", "disc-c.mp4", "disc-d.mp4"}));
        w->findChild<QAction*>("actMakeDisc")->trigger();
        QCOMPARE(w->findChildren<DiscDialog*>().size(), 1);

        w.Action("mnuClear")->trigger();
        QCOMPARE(dialog->plan_table->rowCount(), 0);
        QVERIFY(!dialog->make_button->isEnabled());
        QVERIFY2(dialog->refusal_label->text().contains("empty"), qPrintable(dialog->refusal_label->text()));
        QCOMPARE(dialog->gauge->value(), 0);
        QVERIFY(w.AddVideo({Clips::Make("disc-a.mp4", {.duration = 3.0})}));
        QCOMPARE(table_files(*dialog), QStringList({"disc-a.mp4"}));
        QVERIFY(dialog->make_button->isEnabled());
    }

    // DVD on a small medium: the gauge shows the fill, Make Disc writes the
    // image (within the medium) while the list is held and the bar follows the
    // converting file, the log holds the plan and each file, and
    // the image's folder is opened. The files are long enough to take several
    // progress intervals each, on a fast machine too.
    void RunWritesTheImage()
    {
        Window w;
        w->show();
        OpenedUrls opened;
        DiscDialog* dialog = open_dialog(w, {"disc-long-a.mp4", "disc-long-b.mp4", "disc-long-c.mp4"}, 10.0);
        QVERIFY(dialog);
        choose_medium(*dialog, "20M");
        dialog->title_edit->setText("Holiday & friends");
        const QString image = QDir(Clips::Folder().c_str()).filePath("holiday.iso");
        QFile::remove(image);
        dialog->image_edit->setText(image);
        QVERIFY(dialog->gauge->value() > 900);
        QVERIFY(dialog->gauge->text().startsWith("Planned: "));
        save_picture(*dialog, "disc-dialog.png");
        QSignalSpy finished(dialog, &DiscDialog::run_finished);
        QSignalSpy steps(dialog->step_bar, &QProgressBar::valueChanged);
        QTest::mouseClick(dialog->make_button, Qt::LeftButton);
        QVERIFY(dialog->stop_button->isEnabled());
        // The list is held as during a conversion run.
        for (QAction* action : {w.Action("bAdd"), w.Action("bRemove"), w.Action("mnuClear"), w.Action("bStart")})
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        w->DropFiles({Clips::Make("disc-d.mp4", {.duration = 3.0})});
        QCOMPARE(w->Files->Count(), 3);
        QVERIFY(finished.wait(600000));
        save_picture(*dialog, "disc-dialog-done.png");
        for (QAction* action : {w.Action("bAdd"), w.Action("bRemove"), w.Action("mnuClear"), w.Action("bStart")})
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        // The bar moved within a file, not only from step to step.
        QVERIFY(std::any_of(steps.begin(), steps.end(), [](const QList<QVariant>& step) { return step.at(0).toInt() % 100 != 0; }));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(w.Log()));
        QCOMPARE(finished.at(0).at(1).toString(), image);
        QVERIFY(QFileInfo(image).size() > 0);
        QVERIFY(QFileInfo(image).size() <= 20000000);
        QVERIFY(iso_listing(image).contains("VIDEO_TS"));
        QVERIFY2(dialog->gauge->value() >= 920, qPrintable(dialog->gauge->text()));
        QVERIFY(dialog->gauge->text().startsWith("Image: ")); // the image written, not the plan
        for (const QString& written : table_column(*dialog, 4)) QVERIFY2(written.endsWith("MB"), qPrintable(written));
        for (const char* line : {"Plan: DVD", "Planned: ", "Converted 1. disc-long-a.mp4", "Converted 3. disc-long-c.mp4", "Image "})
            QVERIFY2(w.Log().contains(line), line);
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls[0].toLocalFile(), QFileInfo(image).absolutePath());
        QVERIFY(dialog->make_button->isEnabled());
        QVERIFY(QDir(Clips::Folder().c_str()).entryList({".quillon-disc-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    }

    // Make Disc during the list's own conversion run is refused with why.
    void NoDiscWhileTheListConverts()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w);
        QVERIFY(dialog);
        choose_medium(*dialog, "6M");
        QSignalSpy started(dialog, &DiscDialog::run_started);
        w.Action("bStart")->trigger();
        QVERIFY(w->Converting);
        QTest::mouseClick(dialog->make_button, Qt::LeftButton);
        QCOMPARE(started.size(), 0);
        QVERIFY2(dialog->refusal_label->text().contains("being converted"), qPrintable(dialog->refusal_label->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 120000);
        QVERIFY(dialog->make_button->isEnabled());
    }

    // A file gone from the disk after it was listed is left out with its
    // reason; the others fill the disc.
    void VanishedFileIsLeftOut()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w, {"disc-kept-1.mp4", "disc-gone.mp4", "disc-kept-2.mp4"});
        QVERIFY(dialog);
        choose_medium(*dialog, "6M");
        dialog->image_edit->setText(QDir(Clips::Folder().c_str()).filePath("two-titles.iso"));
        QVERIFY(QFile::remove(QString::fromStdString((Clips::Folder() / "disc-gone.mp4").string())));
        QSignalSpy finished(dialog, &DiscDialog::run_finished);
        QTest::mouseClick(dialog->make_button, Qt::LeftButton);
        QVERIFY(finished.wait(600000));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(w.Log()));
        const QStringList written = table_column(*dialog, 4);
        QCOMPARE(written.at(1), QString("left out"));
        QVERIFY(!dialog->plan_table->item(1, 4)->toolTip().isEmpty());
        QVERIFY(written.at(0).endsWith("MB") && written.at(2).endsWith("MB"));
    }

    // A file of fine detail that comes out larger than planned is converted
    // again at a lower rate, which its row shows; when it still does not fit
    // it is left out and the plain one fills the disc.
    void FileConvertedAgainShowsItsNewRate()
    {
        Window w;
        const QStringList clips{Clips::Make("disc-detailed.mpg", {.container = fixtures::Container::mpeg_ps, .duration = 6,
                                                                 .width = 720, .height = 576, .detailed = true}),
                                Clips::Make("disc-plain.mp4", {.duration = 6, .width = 720, .height = 576})};
        QVERIFY(w.AddVideo(clips));
        w->findChild<QAction*>("actMakeDisc")->trigger();
        DiscDialog* dialog = w->findChild<DiscDialog*>();
        QVERIFY(dialog);
        choose_medium(*dialog, "4M");
        dialog->menu_check->setChecked(false);
        const QString planned = dialog->plan_table->item(0, 2)->text();
        QSignalSpy finished(dialog, &DiscDialog::run_finished);
        QTest::mouseClick(dialog->make_button, Qt::LeftButton);
        QVERIFY(finished.wait(600000));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(w.Log()));
        QVERIFY2(w.Log().contains("Again 1. disc-detailed.mpg"), qPrintable(w.Log()));
        QCOMPARE(table_column(*dialog, 4).at(0), QString("left out"));
        QVERIFY2(dialog->plan_table->item(0, 2)->text() != planned, qPrintable(planned));
        QVERIFY2(w.Log().contains("at " + dialog->plan_table->item(0, 2)->text()), qPrintable(w.Log()));
    }

    // A run that cannot write its image says why in the dialog and the log,
    // and leaves the clips as they were.
    void FailedRunSaysWhy()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w);
        QVERIFY(dialog);
        choose_medium(*dialog, "6M");
        const QString source = QString::fromStdString((Clips::Folder() / "disc-a.mp4").string());
        const QByteArray before = [&] { QFile f(source); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
        const struct {
            QString image;
            const char* reason;
        } cases[] = {{source, "would overwrite the source"},
                     {QDir(Clips::Folder().c_str()).filePath("no-such-folder/disc.iso"), "cannot make a work folder"}};
        for (const auto& c : cases) {
            dialog->image_edit->setText(c.image);
            QSignalSpy finished(dialog, &DiscDialog::run_finished);
            QTest::mouseClick(dialog->make_button, Qt::LeftButton);
            QVERIFY(finished.wait(600000));
            QVERIFY(!finished.at(0).at(0).toBool());
            QVERIFY2(dialog->refusal_label->text().contains(c.reason), qPrintable(dialog->refusal_label->text()));
            QVERIFY2(w.Log().contains(c.reason), c.reason);
        }
        QFile after(source);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // Stop during the run: no image, the dialog says so and can run again.
    void StoppedRunWritesNoImage()
    {
        Window w;
        DiscDialog* dialog = open_dialog(w);
        QVERIFY(dialog);
        choose_medium(*dialog, "6M");
        const QString image = QDir(Clips::Folder().c_str()).filePath("stopped.iso");
        dialog->image_edit->setText(image);
        QSignalSpy finished(dialog, &DiscDialog::run_finished);
        QTest::mouseClick(dialog->make_button, Qt::LeftButton);
        QTest::mouseClick(dialog->stop_button, Qt::LeftButton);
        QVERIFY(finished.wait(600000));
        QVERIFY(!finished.at(0).at(0).toBool());
        QVERIFY(!QFileInfo::exists(image));
        QVERIFY(dialog->step_label->text().contains("Stopped"));
        QVERIFY(dialog->make_button->isEnabled());
    }
};

QTEST_MAIN(DiscDialogTest)
#include "disc_dialog_test.moc"

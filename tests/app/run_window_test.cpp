// Converting from the main window as a user does: add files, Convert, watch
// the rows, the bar and the title, Stop; DVD outputs checked against the disc
// rules. QUILLON_SCREENSHOTS=<folder> also saves pictures of a run in
// progress; QUILLON_MEMORY_FILES=<n> converts a list of n files and prints
// the program's memory along the way (a measurement, not a test).
#include <QDir>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTableView>
#include <QtTest>

#include <fstream>

#include "run/error_boxes.h"
#include "settings/settings_dialog.h"
#include "support/disc_rules.h"
#include "support/window_fixture.h"

using namespace quillon;
using quillon::app::DefaultOutputChooser;
using quillon::app::RowStatus;
using quillon::apptest::Clips;
using quillon::apptest::Window;

namespace {

int dvd_format()
{
    const auto formats = OutputFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].Name == "dvd") return static_cast<int>(i);
    return -1;
}

void choose(Window& w, const TOutputChoices& choices, const QString& folder)
{
    auto chooser = std::make_unique<DefaultOutputChooser>();
    chooser->SetChoices(choices);
    w->SetOutputChooser(std::move(chooser));
    QDir().mkpath(folder);
    w->SetOutputFolder(folder);
}

} // namespace

class RunWindowTest : public QObject {
    Q_OBJECT
private slots:
    void ThreeClipsToDvd()
    {
        Window w;
        const QString out = QDir::tempPath() + QString("/quillon-run-window-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {.Format = dvd_format(), .TVType = 1}, out);
        QVERIFY(w.AddVideo({Clips::Make("dvd-a.mp4"), Clips::Make("dvd-b.avi", {.container = fixtures::Container::avi}),
                            Clips::Make("dvd-c.mkv", {.container = fixtures::Container::matroska})}));
        QCOMPARE(w->Files->Count(), 3);
        w->bStart->trigger();
        QVERIFY(w->Converting);
        QVERIFY(!w->bStart->isEnabled() && !w->bAdd->isEnabled() && w->bStop->isEnabled() && w->bPause->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);

        for (int row = 0; row < 3; ++row) {
            const app::FileRow& file = w->Files->Row(row);
            QCOMPARE(file.Percent, 100);
            QCOMPARE(file.Status, RowStatus::done);
            QVERIFY(file.Produced);
            QVERIFY(file.TimeLeft.startsWith("took "));
            const auto output = std::filesystem::path(file.Data.OutputOptions.FileName);
            QCOMPARE(QString::fromStdString(output.parent_path().string() + "/"), out);
            const auto broken = test::disc_rule_violations(
                output, test::disc_rules(test::DiscType::dvd, test::DiscNorm::pal, test::DisplayAspect::four_three));
            QVERIFY2(broken.empty(), broken.empty() ? "" : broken.front().c_str());
        }
        QCOMPARE(w->ProgressBar1->value(), w->ProgressBar1->maximum());
        QCOMPARE(w->windowTitle(), app::TfrmMain::Caption());
        QVERIFY(w->bRemoveAll->isEnabled() && !w->bAdd->isEnabled() && !w->bStart->isEnabled());
        QVERIFY(!w->bStop->isEnabled());
        QVERIFY(w.Log().contains("#0.2: "));
        w->mnuClearClick();
        QVERIFY(w->bAdd->isEnabled());
        QDir(out).removeRecursively();
    }

    // Stop from the window while the first file converts: the title and the
    // buttons come back, the rows stay, the second is not done; the bar stays
    // where the run got to and no row shows a time left.
    void StopFromTheWindow()
    {
        Window w;
        const QString out = QDir::tempPath() + QString("/quillon-run-stop-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, out);
        QVERIFY(w.AddVideo({Clips::Make("stop-a.mp4", {.duration = 20.0, .width = 320, .height = 240}),
                            Clips::Make("stop-b.mp4")}));
        w->Tavro->SetProgressInterval(100);
        w->bStart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(0).Status == RowStatus::converting || !w->Converting, 60000);
        QVERIFY(w->windowTitle().endsWith(app::TfrmMain::Caption()));
        w->bPreview->trigger();
        QVERIFY(w->Tavro->Preview());
        w->bStop->trigger();
        QVERIFY(!w->bStop->isEnabled() && !w->bPause->isEnabled() && w->bPause->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(w->Files->Count(), 2);
        QVERIFY(w->Files->Row(1).Status != RowStatus::done);
        QVERIFY(w->ProgressBar1->value() < w->ProgressBar1->maximum());
        for (int row : {0, 1}) {
            const QString left = w->Files->Row(row).TimeLeft;
            QVERIFY2(left.isEmpty() || left.startsWith("took"), qPrintable(left));
        }
        QCOMPARE(w->windowTitle(), app::TfrmMain::Caption());
        QDir(out).removeRecursively();
    }

    // "Conversions at once" = 2 in the settings: both files start at Convert.
    void TwoAtOnceFromTheSettings()
    {
        Window w;
        w->frmSettings->SetConversionsAtOnce(2);
        if (w->frmSettings->ConversionsAtOnce() != 2) QSKIP("one processor");
        const QString out = QDir::tempPath() + QString("/quillon-run-two-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, out);
        QVERIFY(w.AddVideo({Clips::Make("two-a.mp4"), Clips::Make("two-b.mp4")}));
        w->bStart->trigger();
        QVERIFY(w->Converting);
        QVERIFY(w->Tavro->Task(0).ThreadID.load() != std::thread::id());
        QVERIFY(w->Tavro->Task(1).ThreadID.load() != std::thread::id());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        for (int row : {0, 1}) QCOMPARE(w->Files->Row(row).Status, RowStatus::done);
        QDir(out).removeRecursively();
    }

    // Every output goes into a "folder" that is a file: every row fails and
    // leaves; the list ends empty with Add Video back, the bar at 0.
    void EveryFileFailsInTheWindow()
    {
        Window w;
        const QString not_a_folder = QDir::tempPath() + QString("/quillon-run-file-%1").arg(QCoreApplication::applicationPid());
        std::ofstream(not_a_folder.toStdString()) << "a file";
        auto chooser = std::make_unique<DefaultOutputChooser>();
        w->SetOutputChooser(std::move(chooser));
        QVERIFY(w.AddVideo({Clips::Make("fail-a.mp4"), Clips::Make("fail-b.mp4")}));
        w->SetOutputFolder(not_a_folder);
        w->bStart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(w->Files->Count(), 0);
        QVERIFY(w->bAdd->isEnabled());
        QCOMPARE(w->ProgressBar1->value(), 0);
        QCOMPARE(w.Log().count("ERROR: "), 2);
        QTRY_COMPARE(app::OpenMessageBoxes().size(), 2); // one per failure, none waited for
        for (QMessageBox* box : app::OpenMessageBoxes()) box->close();
        QFile::remove(not_a_folder);
    }

    void Screenshots()
    {
        const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("QUILLON_SCREENSHOTS not set");
        Window w;
        w->resize(1100, 600);
        w->show();
        w->ShowLog1->setChecked(true);
        w->ShowLog1Click();
        const QString out = QDir::tempPath() + "/quillon-screenshots-out/";
        choose(w, {.Format = dvd_format(), .TVType = 1}, out);
        QStringList files;
        for (const char* name : {"holiday.mp4", "birthday.mp4", "concert.mp4", "garden.mp4"})
            files << Clips::Make(QString("shot-") + name, {.duration = 30.0, .width = 320, .height = 240});
        QVERIFY(w.AddVideo(files));
        w->bStart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(1).Percent >= 30 || !w->Converting, 300000);
        w->bPause->trigger();
        QTRY_VERIFY(w->ToolBar1->widgetForAction(w->bResume)->isVisible());
        QDir().mkpath(folder);
        QVERIFY(w->grab().save(folder + "/run-in-progress.png"));
        w->bResume->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QVERIFY(w->grab().save(folder + "/run-finished.png"));
        QDir(out).removeRecursively();
    }
};

QTEST_MAIN(RunWindowTest)
#include "run_window_test.moc"

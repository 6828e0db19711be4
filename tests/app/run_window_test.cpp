// Converting from the main window as a user does: add files, Convert, watch
// the rows, the bar and the title, Stop; DVD outputs checked against the disc
// rules. QUILLON_SCREENSHOTS=<folder> also saves pictures of a run in
// progress; QUILLON_MEMORY_FILES=<n> converts a list of n files and prints
// the program's memory along the way (a measurement, not a test).
#include <QDir>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QTableView>
#include <QtTest>

#include <fstream>

#include "run/error_boxes.h"
#include "settings/settings_dialog.h"
#include "support/disc_rules.h"
#include "support/media_check.h"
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

void choose(Window& w, const OutputChoices& choices, const QString& folder)
{
    auto chooser = std::make_unique<DefaultOutputChooser>();
    chooser->SetChoices(choices);
    w->SetOutputChooser(std::move(chooser));
    QDir().mkpath(folder);
    w->SetOutputFolder(folder);
}

// A chooser that answers every file, new or edited, with the choices set here.
struct FixedChooser : app::OutputChooser {
    OutputChoices choices{};
    bool Choose(TAVProbe&, const app::TOutFileData*, QString&) override { return true; }
    OutputChoices Choices() const override { return choices; }
};

QByteArray bytes_of(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
        w.Action("bStart")->trigger();
        QVERIFY(w->Converting);
        QVERIFY(!w.Action("bStart")->isEnabled() && !w.Action("bAdd")->isEnabled() && w.Action("bStop")->isEnabled() && w.Action("bPause")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);

        for (int row = 0; row < 3; ++row) {
            const app::FileRow& file = w->Files->Row(row);
            QCOMPARE(file.Percent(), 100);
            QCOMPARE(file.Status(), RowStatus::done);
            QVERIFY(file.Produced);
            QVERIFY(file.TimeLeft().startsWith("took "));
            QVERIFY2(file.FPS() > 0, "a done row keeps its speed, even for a file done within a second");
            const auto output = std::filesystem::path(file.Data.OutputOptions.FileName);
            QCOMPARE(QString::fromStdString(output.parent_path().string() + "/"), out);
            const auto broken = test::disc_rule_violations(
                output, test::disc_rules(test::DiscType::dvd, test::DiscNorm::pal, test::DisplayAspect::four_three));
            QVERIFY2(broken.empty(), broken.empty() ? "" : broken.front().c_str());
        }
        QCOMPARE(w.Find<QProgressBar>("ProgressBar1")->value(), w.Find<QProgressBar>("ProgressBar1")->maximum());
        QCOMPARE(w->windowTitle(), app::TfrmMain::Caption());
        // The list goes on: files can be added; nothing is left to convert.
        QVERIFY(w.Action("bRemoveAll")->isEnabled() && w.Action("bAdd")->isEnabled() && !w.Action("bStart")->isEnabled());
        QVERIFY(!w.Action("bStop")->isEnabled());
        // The engine's lines, without task and level numbers before them.
        QVERIFY(w.Log().contains("\nOutput #0"));
        QVERIFY(!w.Log().contains(QRegularExpression("^#-?\\d+\\.\\d+: ", QRegularExpression::MultilineOption)));
        w->mnuClearClick();
        QVERIFY(w.Action("bAdd")->isEnabled());
        QDir(out).removeRecursively();
    }

    // The same file twice and one name from two folders, converted into a
    // folder chosen after adding that holds a user's file of that name; then a
    // source converted into its own folder. Every row writes its own whole
    // output, its row names it, and no file that was there is changed.
    void EveryRowWritesItsOwnWholeOutput()
    {
        Window w;
        const QString base = QDir::tempPath() + QString("/quillon-run-names-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, base + "first/");
        const QString same = Clips::Make("same.avi", {.container = fixtures::Container::avi});
        QDir().mkpath(base + "b");
        QFile::copy(same, base + "b/same.avi");
        const QString own = Clips::Make("own.mpeg");
        QVERIFY(w.AddVideo({same, same, base + "b/same.avi", own}));
        QDir().mkpath(base + "later");
        std::ofstream((base + "later/same.mpeg").toStdString()) << "the user's own file";
        w->SetOutputFolder(base + "later/");
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        const QStringList expected{base + "later/same_(1).mpeg", base + "later/same_(2).mpeg",
                                   base + "later/same_(3).mpeg", base + "later/own.mpeg"};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(w->Files->Row(row).OutputFile, expected[row]);
            const test::MediaFacts facts = test::read_media(expected[row].toStdString());
            QVERIFY2(facts.opened && facts.first(AVMEDIA_TYPE_VIDEO), qPrintable(expected[row]));
            QVERIFY2(facts.first(AVMEDIA_TYPE_VIDEO)->last_end > 0.9, qPrintable(expected[row]));
        }
        QFile users(base + "later/same.mpeg");
        QVERIFY(users.open(QIODevice::ReadOnly));
        QCOMPARE(users.readAll(), QByteArray("the user's own file"));

        // Into the sources' own folder: "own.mpeg" is an input, so its output takes the next name.
        const QByteArray source = [&] { QFile f(own); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        w->mnuClearClick();
        QVERIFY(w.AddVideo({own}));
        w->SetOutputFolder(QString::fromStdString(Clips::Folder().string()) + "/");
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        const QString next = QString::fromStdString((Clips::Folder() / "own_(1).mpeg").string());
        QCOMPARE(w->Files->Row(0).OutputFile, next);
        QCOMPARE(w->Files->Row(0).Status(), RowStatus::done);
        QFile after(own);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), source);
        QFile::remove(next);
        QDir(base).removeRecursively();
    }

    // After a run the list goes on: a file added then is converted alone, the
    // earlier output stays as it was, and "Convert Again" converts a done row
    // once more into a name of its own.
    void AFileAddedAfterARunIsConvertedAlone()
    {
        Window w;
        const QString out = QDir::tempPath() + QString("/quillon-run-after-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, out);
        QVERIFY(w.AddVideo({Clips::Make("after-a.mp4")}));
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        const QByteArray first = bytes_of(out + "after-a.mpeg");
        QVERIFY(!first.isEmpty());

        QVERIFY(w.Action("bAdd")->isEnabled());
        QVERIFY(w.AddVideo({Clips::Make("after-b.mp4")}));
        QVERIFY(w.Action("bStart")->isEnabled());
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(bytes_of(out + "after-a.mpeg"), first);
        QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{"after-a.mpeg", "after-b.mpeg"}));
        for (int row : {0, 1}) QCOMPARE(w->Files->Row(row).Status(), RowStatus::done);
        QVERIFY(!w.Action("bStart")->isEnabled());

        w.Select(0);
        w.Action("mnuConvertAgain")->trigger();
        QVERIFY(w.Action("bStart")->isEnabled());
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(w->Files->Row(0).OutputFile, out + "after-a_(1).mpeg");
        QCOMPARE(w->Files->Row(0).Status(), RowStatus::done);
        QCOMPARE(bytes_of(out + "after-a.mpeg"), first);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
        QDir(out).removeRecursively();
    }

    // A failed row keeps its reason (row and tooltip) and a stopped row what
    // it wrote under its partial name; after the choices are put right,
    // Convert converts both, and only them.
    void FailedAndStoppedRowsAreConvertedAgain()
    {
        Window w;
        app::SetDialogsSuppressedQuery([] { return true; });
        const QString out = QDir::tempPath() + QString("/quillon-run-again-%1/").arg(QCoreApplication::applicationPid());
        QDir().mkpath(out);
        w->SetOutputFolder(out);
        auto chooser = std::make_unique<FixedChooser>();
        FixedChooser* choices = chooser.get();
        w->SetOutputChooser(std::move(chooser));
        choices->choices.FrameSize = "4096x4096"; // more than MPEG-1 video allows: the encoder refuses
        QVERIFY(w.AddVideo({Clips::Make("again-bad.mp4")}));
        choices->choices.FrameSize.clear();
        QVERIFY(w.AddVideo({Clips::Make("again-long.mp4", {.duration = 20.0, .width = 320, .height = 240})}));
        w->Tavro->SetProgressInterval(100);
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(1).Status() == RowStatus::converting, 120000);
        w.Action("bStop")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        const app::FileRow& bad = w->Files->Row(0);
        QCOMPARE(bad.Status(), RowStatus::failed);
        QVERIFY(!bad.Message().isEmpty());
        QCOMPARE(w->Files->index(0, app::FileListModel::ColFile).data(Qt::ToolTipRole).toString(), bad.Message());
        QVERIFY(bad.TimeLeft().contains(bad.Message()));
        QCOMPARE(w->Files->Row(1).Status(), RowStatus::stopped);
        QVERIFY(QFileInfo(out + "again-long.partial.mpeg").size() > 0);
        QCOMPARE(w->statusBar()->currentMessage(), QString("0 files converted, 1 failed, 1 stopped. See the list."));

        w->EditFile(0); // the chooser now answers with a size the encoder takes
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        for (int row : {0, 1}) QCOMPARE(w->Files->Row(row).Status(), RowStatus::done);
        QVERIFY(w->Files->Row(0).Message().isEmpty());
        QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{"again-bad.mpeg", "again-long.mpeg"}));
        const test::MediaFacts facts = test::read_media((out + "again-long.mpeg").toStdString());
        QVERIFY(facts.opened && facts.first(AVMEDIA_TYPE_VIDEO) && facts.first(AVMEDIA_TYPE_VIDEO)->last_end > 19.0);
        app::SetDialogsSuppressedQuery(nullptr);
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
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(0).Status() == RowStatus::converting || !w->Converting, 60000);
        QVERIFY(w->windowTitle().endsWith(app::TfrmMain::Caption()));
        // Preview toggles: pressed it previews, pressed again it stops.
        for (const bool on : {true, false, true}) {
            w.Action("bPreview")->trigger();
            QCOMPARE(w.Action("bPreview")->isChecked(), on);
            QCOMPARE(w->Tavro->Preview(), on);
        }
        w.Action("bStop")->trigger();
        QVERIFY(!w.Action("bStop")->isEnabled() && !w.Action("bPause")->isEnabled() && w.Action("bPause")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(w->Files->Count(), 2);
        QVERIFY(w->Files->Row(1).Status() != RowStatus::done);
        // Nothing looks finished: what the stopped file wrote keeps a name that says so.
        const app::FileRow& stopped = w->Files->Row(0);
        QCOMPARE(stopped.Status(), RowStatus::stopped);
        QVERIFY(!stopped.Produced);
        QVERIFY(!QFileInfo::exists(stopped.OutputFile));
        QVERIFY(QFileInfo(out + "stop-a.partial.mpeg").size() > 0);
        QCOMPARE(w->Files->Row(1).Status(), RowStatus::not_started);
        QVERIFY(w.Find<QProgressBar>("ProgressBar1")->value() < w.Find<QProgressBar>("ProgressBar1")->maximum());
        for (int row : {0, 1}) {
            const QString left = w->Files->Row(row).TimeLeft(); // how it ended, never an estimate
            QVERIFY2(left == "Stopped" || left == "Not started" || left.startsWith("took"), qPrintable(left));
        }
        QCOMPARE(w->windowTitle(), app::TfrmMain::Caption());
        QDir(out).removeRecursively();
    }

    // Ctrl+P pauses, the Pause key resumes, Ctrl+. stops; the tooltips name
    // the keys, which do nothing outside a run. The status bar then names the
    // stopped file and the one never started beside the one converted.
    void PauseResumeAndStopByKeys()
    {
        Window w;
        const QString out = QDir::tempPath() + QString("/quillon-run-keys-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, out);
        QVERIFY(w.AddVideo({Clips::Make("keys-a.mp4"), Clips::Make("keys-long.mp4", {.duration = 20.0, .width = 320, .height = 240}),
                            Clips::Make("keys-c.mp4")}));
        w->show();
        QApplication::setActiveWindow(w.window.get());
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        app::AppSettings one_at_once = w->Settings(); // showing read the stored ones, perhaps of another test
        one_at_once.conversions_at_once = 1;
        w->SetSettings(one_at_once);
        QCOMPARE(w.Action("bStop")->toolTip(), QString("Stop (Ctrl+.)"));
        QCOMPARE(w.Action("bPause")->toolTip(), QString("Pause (Ctrl+P)"));
        QCOMPARE(w.Action("bResume")->toolTip(), QString("Resume (Ctrl+P)"));
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
            QTest::keyClick(w.window.get(), key, modifiers);
        };
        press(Qt::Key_P);
        press(Qt::Key_Period);
        QVERIFY(!w->Converting && w.Action("bPause")->isVisible() && !w.Action("bResume")->isVisible());

        w->Tavro->SetProgressInterval(100);
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(1).Status() == RowStatus::converting, 120000);
        press(Qt::Key_P);
        QVERIFY(w.Action("bResume")->isVisible() && !w.Action("bPause")->isVisible());
        QCOMPARE(w->Files->Row(1).Task.state, TaskState::paused);
        QCOMPARE(w->statusBar()->currentMessage(), QString("Paused"));
        press(Qt::Key_Pause, Qt::NoModifier);
        QVERIFY(w.Action("bPause")->isVisible() && !w.Action("bResume")->isVisible());
        QCOMPARE(w->Files->Row(1).Task.state, TaskState::converting);
        press(Qt::Key_Period);
        QVERIFY(!w.Action("bStop")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QCOMPARE(w->Files->Row(0).Status(), RowStatus::done);
        QCOMPARE(w->Files->Row(1).Status(), RowStatus::stopped);
        QCOMPARE(w->Files->Row(2).Status(), RowStatus::not_started);
        QCOMPARE(w->statusBar()->currentMessage(), QString("1 file converted, 1 stopped, 1 not started."));
        QDir(out).removeRecursively();
    }

    // Quitting during a run asks first, in a box of the window: "No" keeps
    // converting; "Yes" stops the run as Stop does and closes, and what the
    // running file wrote keeps its partial name.
    void QuittingDuringARunAsksFirst()
    {
        auto w = std::make_unique<Window>();
        const QString out = QDir::tempPath() + QString("/quillon-run-quit-%1/").arg(QCoreApplication::applicationPid());
        choose(*w, {}, out);
        QVERIFY(w->AddVideo({Clips::Make("quit-a.mp4", {.duration = 20.0, .width = 320, .height = 240})}));
        (*w)->Tavro->SetProgressInterval(100);
        w->Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT((*w)->Files->Row(0).Status() == RowStatus::converting, 60000);
        w->Action("bPause")->trigger(); // the file stays unfinished while the questions are answered
        {
            apptest::NextBoxAnswer no(QMessageBox::No);
            QVERIFY(!(*w)->close());
            QVERIFY(no.answered);
            QCOMPARE(no.text, QString("Stop the conversion and quit?"));
            QCOMPARE(no.owner, w->window.get());
        }
        QVERIFY((*w)->Converting);
        {
            apptest::NextBoxAnswer yes(QMessageBox::Yes);
            QVERIFY((*w)->close());
            QVERIFY(yes.answered);
        }
        const QString output = (*w)->Files->Row(0).OutputFile;
        w.reset(); // as the program ends: the stopped task finishes its file
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(QFileInfo(out + "quit-a.partial.mpeg").size() > 0);
        QDir(out).removeRecursively();
    }

    // "Conversions at once" = 2 in the settings: both files start at Convert.
    void TwoAtOnceFromTheSettings()
    {
        Window w;
        if (app::MaxConversionsAtOnce() < 2) QSKIP("one processor");
        w.EditSettings([](QDialog& dialog) { dialog.findChild<QSpinBox*>("edtThreadCount")->setValue(2); });
        QCOMPARE(w->Settings().conversions_at_once, 2);
        const QString out = QDir::tempPath() + QString("/quillon-run-two-%1/").arg(QCoreApplication::applicationPid());
        choose(w, {}, out);
        QVERIFY(w.AddVideo({Clips::Make("two-a.mp4"), Clips::Make("two-b.mp4")}));
        w.Action("bStart")->trigger();
        QVERIFY(w->Converting);
        QVERIFY(w->Tavro->Task(0).ThreadID.load() != std::thread::id());
        QVERIFY(w->Tavro->Task(1).ThreadID.load() != std::thread::id());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        for (int row : {0, 1}) QCOMPARE(w->Files->Row(row).Status(), RowStatus::done);
        QDir(out).removeRecursively();
    }

    // An output folder that cannot take the files is refused at Convert with
    // one message naming the reason, before anything starts: the rows stay as
    // they were and nothing is written.
    void AnUnusableOutputFolderIsRefusedAtConvert_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file") << "file" << "is a file, not a folder";
        QTest::newRow("read-only") << "read-only" << "read-only";
        QTest::newRow("full") << "full" << "free, and the files to convert need about";
    }
    void AnUnusableOutputFolderIsRefusedAtConvert()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Window w;
        const QString folder = QDir::tempPath() + QString("/quillon-run-refused-%1").arg(QCoreApplication::applicationPid());
        if (kind == "file") std::ofstream(folder.toStdString()) << "a file";
        else QDir().mkpath(folder);
        if (kind == "read-only") QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (kind == "full") w->FreeSpace = [](const QString&) { return int64_t(1000); };
        w->SetOutputChooser(std::make_unique<DefaultOutputChooser>());
        QVERIFY(w.AddVideo({Clips::Make("fail-a.mp4"), Clips::Make("fail-b.mp4")}));
        w->SetOutputFolder(folder);
        apptest::MessageCatcher messages;
        w.Action("bStart")->trigger();
        QVERIFY(!w->Converting);
        QCOMPARE(messages.texts().size(), 1);
        QVERIFY2(messages.texts()[0].contains(reason), qPrintable(messages.texts()[0]));
        QCOMPARE(w->Files->Count(), 2);
        for (int row : {0, 1}) QCOMPARE(w->Files->Row(row).Status(), RowStatus::queued);
        QVERIFY(w.Action("bStart")->isEnabled() && w.Action("bAdd")->isEnabled());
        if (kind != "file") QVERIFY(QDir(folder).isEmpty());
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    }

    void Screenshots()
    {
        const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("QUILLON_SCREENSHOTS not set");
        Window w;
        w->resize(1100, 600);
        w->show();
        w.Action("ShowLog1")->setChecked(true);
        w->ShowLog1Click();
        const QString out = QDir::tempPath() + "/quillon-screenshots-out/";
        choose(w, {.Format = dvd_format(), .TVType = 1}, out);
        QStringList files;
        for (const char* name : {"holiday.mp4", "birthday.mp4", "concert.mp4", "garden.mp4"})
            files << Clips::Make(QString("shot-") + name, {.duration = 30.0, .width = 320, .height = 240});
        QVERIFY(w.AddVideo(files));
        w.Action("bStart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(1).Percent() >= 30 || !w->Converting, 300000);
        w.Action("bPause")->trigger();
        QTRY_VERIFY(w.Find<QToolBar>("ToolBar1")->widgetForAction(w.Action("bResume"))->isVisible());
        QDir().mkpath(folder);
        QVERIFY(w->grab().save(folder + "/run-in-progress.png"));
        w.Action("bResume")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Converting, 300000);
        QVERIFY(w->grab().save(folder + "/run-finished.png"));
        QDir(out).removeRecursively();
    }
};

QTEST_MAIN(RunWindowTest)
#include "run_window_test.moc"

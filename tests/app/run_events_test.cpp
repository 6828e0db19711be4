// A conversion run as the window drives it: real conversions of generated
// clips, the component's events carried to the UI thread, and what the list,
// the log, the bar, the buttons and the message boxes show.
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "run/error_boxes.h"
#include "support/run_bench.h"

using namespace quillon;
using namespace quillon::test;

namespace {

void close_boxes()
{
    QCoreApplication::sendPostedEvents();
    for (QMessageBox* box : app::OpenMessageBoxes()) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The boxes the run opened, once the calls it posted have run.
QStringList box_texts()
{
    QCoreApplication::sendPostedEvents();
    QStringList texts;
    for (QMessageBox* box : app::OpenMessageBoxes()) texts << box->text();
    return texts;
}

// An output name no muxer knows: the task gets no output and fails when it starts.
const std::string unwritable_output = "second.no-such-format";

} // namespace

class RunEventsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(load_app_libraries());
        app::SetDialogsSuppressedQuery(nullptr);
    }
    void cleanup() { close_boxes(); }

    void SecondOfThreeFails_data()
    {
        QTest::addColumn<bool>("suppressed");
        QTest::newRow("dialogs allowed") << false;
        QTest::newRow("dialogs suppressed") << true;
    }
    void SecondOfThreeFails()
    {
        QFETCH(bool, suppressed);
        RunBench bench;
        bench.view.settings.dialogs_suppressed = suppressed;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "first.mpg", 2.5), "first-out.mpg"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "second.mpg", 2.5), unwritable_output));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "third.mpg", 2.5), "third-out.mpg"));

        bench.run.Convert();
        QVERIFY(bench.run.Converting());
        QVERIFY(bench.wait_for_end());

        const QStringList errors = bench.view.log_lines_starting("ERROR: ");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].endsWith("  (second.mpg)"), qPrintable(errors[0]));
        QCOMPARE(bench.view.rows.size(), 3u); // the failed row stays, with its reason
        for (int row : {0, 2}) {
            QCOMPARE(bench.view.cell(row, RunListView::colPercent), QString("100"));
            QCOMPARE(bench.view.cell(row, RunListView::colStatus), QString("2"));
            QVERIFY(bench.view.rows[row].produced);
        }
        QCOMPARE(bench.view.rows[1].end, TaskState::failed);
        QVERIFY(!bench.view.rows[1].produced);
        QVERIFY(std::filesystem::file_size(bench.output("third-out.mpg")) > 0);
        QCOMPARE(bench.component.TaskCount(), 0);
        QVERIFY(!bench.run.Converting());
        QCOMPARE(bench.view.bar_position, bench.view.bar_maximum);
        QCOMPARE(bench.view.bar_maximum, 6); // whole seconds of each file, truncated one by one

        const QString failure = errors[0].mid(7, errors[0].indexOf("  (second.mpg)") - 7);
        QCOMPARE(bench.view.rows[1].message, failure);
        const QString expected_box =
            suppressed ? "There were errors during a conversion process, please see a log for details." : failure;
        QCOMPARE(box_texts(), QStringList{expected_box});
    }

    // Failures of one run share one box, over the window, listing each file.
    void FailuresShareOneBox()
    {
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "bad-1.mpg", 1), "bad-1.no-such-format"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "good.mpg", 1), "good-out.mpg"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "bad-2.mpg", 1), "bad-2.no-such-format"));
        bench.run.Convert();
        QVERIFY(bench.wait_for_end());
        const QStringList texts = box_texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith("2 files failed:") && texts[0].contains("bad-1.mpg: ") &&
                     texts[0].contains("bad-2.mpg: "),
                 qPrintable(texts[0]));
        QCOMPARE(bench.view.rows[1].end, TaskState::done);
    }

    void OneFileFailsWithDialogsSuppressedShowsNoBox()
    {
        RunBench bench;
        bench.view.settings.dialogs_suppressed = true;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "only.mpg", 1), unwritable_output));
        bench.run.Convert();
        QVERIFY(bench.wait_for_end());
        QCOMPARE(bench.view.log_lines_starting("ERROR: ").size(), 1);
        QCOMPARE(box_texts(), QStringList{});
    }

    // The output folder is a file: no output can be made for any of them.
    void EveryFileFails()
    {
        RunBench bench;
        bench.view.settings.dialogs_suppressed = true;
        const auto not_a_folder = bench.scratch / "a-file";
        std::ofstream(not_a_folder) << "not a folder";
        bench.view.folder = not_a_folder.string();
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 1), "a-out.mpg"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "b.mpg", 1), "b-out.mpg"));

        bench.run.Convert();
        QVERIFY(bench.wait_for_end());
        QCOMPARE(bench.view.log_lines_starting("ERROR: ").size(), 2);
        QCOMPARE(bench.view.rows.size(), 2u); // the rows stay, each with its reason
        for (const RunListView::Row& row : bench.view.rows) {
            QCOMPARE(row.end, TaskState::failed);
            QVERIFY(!row.message.isEmpty());
        }
        QVERIFY(bench.view.buttons.add && bench.view.buttons.convert);
        QCOMPARE(bench.view.bar_position, 0);
        QCOMPARE(box_texts().size(), 1); // the summary
    }

    // Stop while the first file is at work: the others never start.
    void StopDuringRun()
    {
        RunBench bench;
        for (const char* name : {"a", "b", "c"})
            QVERIFY(bench.add_file(small_clip(bench.scratch.path(), std::string(name) + ".mpg", 3),
                                   std::string(name) + "-out.mpg"));
        bench.component.pause_at_first_log = true;
        bench.run.Convert();
        QTRY_VERIFY_WITH_TIMEOUT(bench.component.Task(0).is_paused(), 60000);
        bench.run.Stop();
        QVERIFY(!bench.view.buttons.stop);
        QVERIFY(bench.wait_for_end());

        QCOMPARE(bench.view.rows.size(), 3u);
        QVERIFY(bench.view.log_lines_starting("ERROR: ").isEmpty());
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!bench.view.rows[row].produced); // nothing to play
            QVERIFY(bench.view.cell(row, RunListView::colStatus) != "2");
            QVERIFY(bench.view.cell(row, RunListView::colPercent) != "100");
        }
        QVERIFY(bench.view.rows[2].percents.isEmpty()); // never started
        // No file looks finished (what the stopped one wrote would keep its partial name).
        for (const char* name : {"a-out.mpg", "b-out.mpg", "c-out.mpg", "b-out.partial.mpg", "c-out.partial.mpg"})
            QVERIFY2(!std::filesystem::exists(bench.output(name)), name);
        QVERIFY(bench.view.log_lines_starting("#2.").isEmpty());
        QCOMPARE(bench.view.rows[0].end, TaskState::stopped);
        QCOMPARE(bench.view.rows[2].end, TaskState::not_started);
        // The list goes on: more files can be added and Convert converts the rest.
        QVERIFY(bench.view.buttons.clear && bench.view.buttons.convert && bench.view.buttons.add);
    }

    // The first file's end is reported, then Stop is pressed before the window
    // handled that report: the file was finished, so its row is done.
    void TaskEndingAfterStopIsDone()
    {
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 1), "a-out.mpg"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "b.mpg", 1), "b-out.mpg"));
        bench.run.Convert();
        QVERIFY(bench.component.wait_for_task_ends(1));
        bench.run.Stop();
        QVERIFY(bench.wait_for_end());
        QCOMPARE(bench.view.cell(0, RunListView::colPercent), QString("100"));
        QCOMPARE(bench.view.cell(0, RunListView::colStatus), QString("2"));
        QVERIFY(bench.view.rows[0].produced && !bench.view.rows[1].produced);
        // The second may have begun when Stop came.
        QVERIFY(bench.view.rows[1].end == TaskState::not_started || bench.view.rows[1].end == TaskState::stopped);
        QVERIFY(std::filesystem::exists(bench.output("a-out.mpg")));
    }

    void PauseThenStop()
    {
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 3), "a-out.mpg"));
        bench.run.Convert();
        bench.run.Pause();
        QVERIFY(!bench.view.buttons.pause_visible);
        QVERIFY(bench.view.buttons.resume_visible);
        bench.run.Stop();
        const app::RunButtons& buttons = bench.view.buttons;
        QVERIFY(!buttons.resume_visible);
        QVERIFY(buttons.pause_visible && !buttons.pause && !buttons.stop);
        QVERIFY(bench.wait_for_end());
    }

    void PauseAndResumeFinishTheRun()
    {
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 1), "a-out.mpg"));
        bench.run.Convert();
        bench.run.Pause();
        bench.run.Resume();
        QVERIFY(bench.view.buttons.pause_visible && !bench.view.buttons.resume_visible);
        QVERIFY(bench.wait_for_end());
        QCOMPARE(bench.view.cell(0, RunListView::colStatus), QString("2"));
    }

    // "Conversions at once" = 2: both files start at Convert, each on a worker
    // of its own, and each row moves.
    void TwoFilesAtOnce()
    {
        RunBench bench;
        bench.view.settings.threads = 2;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 2), "a-out.mpg"));
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "b.mpg", 2), "b-out.mpg"));
        bench.run.Convert();
        const std::thread::id first = bench.component.Task(0).ThreadID, second = bench.component.Task(1).ThreadID;
        QVERIFY(first != std::thread::id() && second != std::thread::id() && first != second);
        QVERIFY(bench.wait_for_end());
        for (int row : {0, 1}) {
            QVERIFY(!bench.view.rows[row].percents.isEmpty());
            QCOMPARE(bench.view.cell(row, RunListView::colStatus), QString("2"));
            QVERIFY(std::filesystem::file_size(bench.output(row == 0 ? "a-out.mpg" : "b-out.mpg")) > 0);
        }
        // The title followed the overall bar up to 100 and was put back at the end.
        QCOMPARE(bench.view.title_percents.back(), 100);
        QVERIFY(std::is_sorted(bench.view.title_percents.begin(), bench.view.title_percents.end()));
        QVERIFY(!bench.view.title_percent);
    }

    // Progress figures the engine may report: a total of 0 shows nothing, an
    // unknown total (-1) shows a negative percentage.
    void ProgressTotals_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("percent");
        QTest::newRow("zero total") << 0 << QString();
        QTest::newRow("unknown total") << -1 << QString("-150000");
        QTest::newRow("half way") << 3000 << QString("50");
    }
    void ProgressTotals()
    {
        QFETCH(int, total);
        QFETCH(QString, percent);
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 1), "a-out.mpg"));
        bench.component.pause_at_first_log = true; // keeps the engine's own reports away from the row
        bench.run.Convert();
        QTRY_VERIFY_WITH_TIMEOUT(bench.component.Task(0).is_paused(), 60000);
        bench.component.DoProgress(bench.component.Task(0), ProgressFigures{10, 5, 1500, 2, 100, 4096, total});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(bench.view.cell(0, RunListView::colPercent), percent);
        QCOMPARE(bench.view.cell(0, RunListView::colTime).isEmpty(), percent.isEmpty());
        bench.run.Stop();
        QVERIFY(bench.wait_for_end());
    }

    // The log shows the engine's lines as written: no task and level numbers
    // before them, no addresses in the libraries' prefixes, and each of the
    // engine's blocks once.
    void LogLineForm()
    {
        RunBench bench;
        QVERIFY(bench.add_file(small_clip(bench.scratch.path(), "a.mpg", 1), "a-out.mpg"));
        bench.run.Convert();
        QVERIFY(bench.wait_for_end());
        QVERIFY(!bench.view.log.isEmpty());
        for (const QString& line : bench.view.log) {
            QVERIFY2(!QRegularExpression("^#-?\\d+\\.\\d+: ").match(line).hasMatch(), qPrintable(line));
            QVERIFY2(!QRegularExpression(" @ (0x)?[0-9A-Fa-f]{8,}\\]").match(line).hasMatch(), qPrintable(line));
        }
        for (const QString& block : {QString("Output #0"), QString("Stream mapping:")})
            QCOMPARE(bench.view.log_lines_starting(block).size(), 1);
    }
};

QTEST_MAIN(RunEventsTest)
#include "run_events_test.moc"

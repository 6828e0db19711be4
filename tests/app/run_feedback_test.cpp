// How a run talks to the user besides the list: exception boxes, the time
// left, and the desktop (sleep, notifications).
#include <QtTest>

#include "Component/time_left.h"
#include "FFmpeg/ffmpeg_exception.h"
#include "main/application.h"
#include "run/desktop_session.h"
#include "run/error_boxes.h"

using namespace quillon;
using namespace quillon::app;
using namespace std::chrono_literals;

namespace {

QList<QMessageBox*> shown_boxes()
{
    QCoreApplication::sendPostedEvents();
    return OpenMessageBoxes();
}

void close_boxes()
{
    for (QMessageBox* box : shown_boxes()) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file's timer on a clock of the test's own, fed reports every 500 ms of
// converting time at a steady rate (output ms per ms).
struct Timing {
    TimeLeft timer;
    TimeLeft::Clock::time_point now = TimeLeft::Clock::time_point{} + 1h;
    int64_t done = 0;

    void feed(int reports, double rate, int64_t total_ms)
    {
        for (int i = 0; i < reports; ++i) {
            now += 500ms;
            done += static_cast<int64_t>(500 * rate);
            timer.Progress(now, done, total_ms);
        }
    }
};

// A widget whose click handler throws, as a faulty slot would.
class ThrowingButton : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("Cannot read the list"); }
};

} // namespace

class RunFeedbackTest : public QObject {
    Q_OBJECT
private slots:
    void init() { SetDialogsSuppressedQuery(nullptr); }
    void cleanup() { close_boxes(); }

    void ExceptionTextEndsWithAStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot open file" << "Cannot open file.";
        QTest::newRow("digit") << "Error 42" << "Error 42.";
        QTest::newRow("stop") << "Done." << "Done.";
        QTest::newRow("bracket") << "Failed (disk)" << "Failed (disk)";
        QTest::newRow("exclamation") << "Oops!" << "Oops!";
        QTest::newRow("space") << "Trailing " << "Trailing ";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("slash sorts after the stop") << "path/" << "path/.";
    }
    void ExceptionTextEndsWithAStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ExceptionText(message), shown);
    }

    // The engine's exception gets the exclamation icon, every other the error icon.
    void ExceptionIcons()
    {
        GuardedCall([] { throw FFmpegException("Could not open codec"); });
        GuardedCall([] { throw std::out_of_range("Index out of range"); });
        const auto boxes = shown_boxes();
        QCOMPARE(boxes.size(), 2);
        std::map<QString, QMessageBox::Icon> icons;
        for (QMessageBox* box : boxes) {
            icons[box->text()] = box->icon();
            QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
            QVERIFY(!box->isModal());
        }
        QCOMPARE(icons["Could not open codec."], QMessageBox::Warning);
        QCOMPARE(icons["Index out of range."], QMessageBox::Critical);
    }

    // What escapes any event handler reaches the box through the program's
    // application object, and the events after it are still delivered.
    void ExceptionFromAnyEventHandler()
    {
        ThrowingButton button;
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        const auto boxes = shown_boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QString("Cannot read the list."));
        QCOMPARE(boxes.first()->icon(), QMessageBox::Critical);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(shown_boxes().size(), 2);
    }

    void SuppressedDialogsDropExceptions()
    {
        SetDialogsSuppressedQuery([] { return true; });
        GuardedCall([] { throw std::runtime_error("Nobody sees this"); });
        QVERIFY(shown_boxes().isEmpty());
    }

    // A failure box opened from a worker does not wait for the user.
    void FailureBoxFromAWorkerDoesNotBlock()
    {
        std::thread worker([] { ShowFailureBox("Disk full"); });
        worker.join();
        const auto boxes = shown_boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->text(), QString("Disk full"));
        QCOMPARE(boxes[0]->icon(), QMessageBox::Warning);
    }

    void TimeLeftOnlyOnceSteady()
    {
        Timing t;
        t.timer.Start(t.now);
        t.feed(2, 2.0, 60000);
        QVERIFY(!t.timer.SecondsLeft()); // too early
        t.feed(4, 2.0, 60000);
        QVERIFY(t.timer.SecondsLeft());
        // 60 s of output at twice real time: 30 s in all, 3 s spent.
        QCOMPARE(*t.timer.SecondsLeft(), (60000 - t.done) / 2000);
        QCOMPARE(t.timer.Elapsed(t.now), 3000ms);
    }

    void PausedTimeDoesNotCount()
    {
        Timing t;
        t.timer.Start(t.now);
        t.feed(6, 1.0, 20000);
        const auto before = t.timer.SecondsLeft();
        QVERIFY(before);
        t.timer.Pause(t.now);
        t.now += 10min;
        QCOMPARE(t.timer.SecondsLeft(), before);
        t.timer.Resume(t.now);
        t.feed(2, 1.0, 20000);
        QVERIFY(t.timer.SecondsLeft());
        QCOMPARE(*t.timer.SecondsLeft(), *before - 1);
        QCOMPARE(t.timer.Elapsed(t.now), 4000ms);
    }

    // Timing starts with the first report: what was done before it is
    // counted in what the file took, at the measured rate.
    void TimingFromTheFirstReport()
    {
        Timing t;
        t.done = 1000;
        t.timer.Progress(t.now, t.done, 20000);
        t.feed(7, 2.0, 20000);
        QCOMPARE(*t.timer.SecondsLeft(), (20000 - t.done) / 2000);
        QCOMPARE(t.timer.Elapsed(t.now), 4000ms); // 3.5 s timed, and 1 s of output at twice real time
    }

    void UnsteadyRateShowsNothing()
    {
        Timing t;
        t.timer.Start(t.now);
        for (int i = 0; i < 8; ++i) t.feed(1, i % 2 ? 0.2 : 5.0, 600000);
        QVERIFY(!t.timer.SecondsLeft());
    }

    void WholeListEstimate()
    {
        QCOMPARE(RunSecondsLeft(60000, 2.0), std::optional<int64_t>(30));
        QCOMPARE(RunSecondsLeft(-5, 1.0), std::optional<int64_t>(0));
        QCOMPARE(RunSecondsLeft(1000, 0), std::nullopt);
    }

    void SummaryText_data()
    {
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<int>("not_started");
        QTest::addColumn<QString>("text");
        QTest::newRow("one done") << 1 << 0 << 0 << 0 << "1 file converted.";
        QTest::newRow("none done") << 0 << 0 << 0 << 0 << "0 files converted.";
        QTest::newRow("failures") << 3 << 1 << 0 << 0 << "3 files converted, 1 failed.";
        QTest::newRow("stopped") << 1 << 0 << 1 << 0 << "1 file converted, 1 stopped.";
        QTest::newRow("stopped first") << 0 << 0 << 1 << 2 << "0 files converted, 1 stopped, 2 not started.";
        QTest::newRow("everything") << 2 << 1 << 2 << 1 << "2 files converted, 1 failed, 2 stopped, 1 not started.";
    }

    void SummaryText()
    {
        QFETCH(int, converted);
        QFETCH(int, failed);
        QFETCH(int, stopped);
        QFETCH(int, not_started);
        QFETCH(QString, text);
        QCOMPARE(RunSummaryText({converted, failed, stopped, not_started}), text);
    }

    // Without a desktop session (as here) nothing answers and nothing happens.
    void DesktopWithoutServices()
    {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) QSKIP("a session bus is running");
        SleepInhibitor inhibitor;
        inhibitor.Acquire("test");
        inhibitor.Release();
        QVERIFY(!NotifyDesktop("Conversion finished", "1 file converted."));
    }
};

// The suite runs under the program's own application object.
int main(int argc, char* argv[])
{
    QuillonApplication app(argc, argv);
    RunFeedbackTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "run_feedback_test.moc"

// The window's log panel: its line limit, Save Log..., Clear All and the
// splitter that makes it larger.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "main/log_panel.h"
#include "support/window_fixture.h"

using quillon::app::LogPanel;
using quillon::apptest::Clips;
using quillon::apptest::MessageCatcher;
using quillon::apptest::Window;

// Each slot builds its own Window, so one test's rows and log lines do not reach the next.
class LogPanelTest : public QObject {
    Q_OBJECT
private slots:
    void OnlyTheLastLinesAreKept()
    {
        Window w;
        const int limit = LogPanel::log_line_limit;
        for (int i = 0; i < limit + 50; ++i) w->LogLine(QString("line %1").arg(i));
        QCOMPARE(w.Find<QPlainTextEdit>("mmoLog")->document()->blockCount(), limit);
        const QStringList lines = w.Log().split('\n');
        QCOMPARE(lines.first(), QString("line 50"));
        QCOMPARE(lines.last(), QString("line %1").arg(limit + 49));
        // Lines dropped at the limit must not leave undo records behind, or the document would
        // keep growing with every line.
        QVERIFY2(!w.Find<QPlainTextEdit>("mmoLog")->document()->isUndoAvailable(), "every line kept an undo record");
    }

    void SaveLogWritesTheLogOrSaysWhyNot()
    {
        Window w;
        w->LogLine("first line");
        w->LogBlock("a message");
        auto* panel = w->findChild<LogPanel*>();
        QVERIFY(panel);
        const QString written = QString::fromStdString((Clips::Folder() / "saved-log.txt").string());
        const QString nowhere = QString::fromStdString((Clips::Folder() / "no-such-folder" / "log.txt").string());
        const struct {
            QString path;
            QString box; // what the box says; empty: no box
        } cases[] = {{written, {}}, {nowhere, "No such file or directory"}, {{}, {}}};
        for (const auto& c : cases) {
            // The save takes its path from this function, so each case sets the path without a
            // file chooser.
            panel->ChooseSaveFile = [&c] { return c.path; };
            MessageCatcher boxes;
            panel->SaveButton()->click();
            if (c.box.isEmpty()) {
                QVERIFY(boxes.texts().isEmpty());
                continue;
            }
            // Waits until exactly one box has been caught.
            QTRY_COMPARE(boxes.texts().size(), 1);
            QVERIFY2(boxes.texts().first().contains(c.box) && boxes.texts().first().contains(c.path),
                     qPrintable(boxes.texts().first()));
        }
        QFile saved(written);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Only the first case wrote the file; this exact text fixes how LogLine and LogBlock lines
        // are saved, each ending in a newline with an empty line after the block.
        QCOMPARE(QString::fromUtf8(saved.readAll()), QString("first line\n\na message\n\n"));
    }

    void ClearAllClearsTheLog()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("log-clear.avi")}));
        QVERIFY(w.Log().contains("***File has been added to convert list."));
        // Clear All removes the rows and also empties the log.
        w.Action("bRemoveAll")->trigger();
        QCOMPARE(w->Files->Count(), 0);
        QCOMPARE(w.Log(), QString());
        w->LogLine("after");
        QCOMPARE(w.Log(), QString("after")); // the emptied log's first line has no empty line before it
    }

    void TheSplitterMakesTheLogLarger()
    {
        Window w;
        w->resize(980, 700);
        // The action is checked and its handler then called directly, so the log is placed in the
        // splitter.
        w.Action("ShowLog1")->setChecked(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w->ShowLog1Click();
        auto* splitter = w->findChild<QSplitter*>("LogSplitter");
        QVERIFY(splitter);
        // The log panel must be the splitter's second pane and the file list inside the first.
        QCOMPARE(splitter->indexOf(w.Find<QWidget>("JvCaptionPanel1")), 1);
        QVERIFY(splitter->widget(0)->isAncestorOf(w.Find<QTableView>("lvFiles")));
        const int before = w.Find<QPlainTextEdit>("mmoLog")->height();
        const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
        // Gives the log two thirds: for a total of 600 px, 200 go to the list and 400 to the log,
        // which must then be over 100 px taller once the layout settles.
        splitter->setSizes({total / 3, total - total / 3});
        QTRY_VERIFY2(w.Find<QPlainTextEdit>("mmoLog")->height() > before + 100,
                     qPrintable(QString("log %1 px, was %2 px").arg(w.Find<QPlainTextEdit>("mmoLog")->height()).arg(before)));
    }
};

QTEST_MAIN(LogPanelTest)
#include "log_panel_test.moc"

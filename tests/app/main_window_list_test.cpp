// The list operations of the main window: drops, edits, removing, clearing,
// playing outputs, output folders and closing during a run.
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <atomic>

#include "main/file_list_model.h"
#include "main/row_delegates.h"
#include "support/window_fixture.h"

using quillon::app::DefaultOutputChooser;
using quillon::app::FileListModel;
using quillon::app::RowStatus;
using quillon::app::StatusDelegate;
using quillon::apptest::Clips;
using quillon::apptest::MessageCatcher;
using quillon::apptest::OpenedUrls;
using quillon::apptest::Window;

namespace {

// Turns the fixture's clip folder into a QString. The tests use it as a path that is a folder
// rather than a file, and as the base for their output folders.
QString clips_folder() { return QString::fromStdString(Clips::Folder().string()); }

// Gathers each row's input path in list order, so that a comparison checks both which files were
// added and their order. With no rows it returns an empty list.
QStringList input_paths(Window& w)
{
    QStringList paths;
    for (int i = 0; i < w->Files->Count(); ++i) paths << w->Files->Row(i).InputPath;
    return paths;
}

// Checks that remove, remove all, clear and start share one enabled state. A failing action is
// reported by its text.
void verify_list_buttons(Window& w, bool enabled)
{
    for (QAction* action : {w.Action("bRemove"), w.Action("bRemoveAll"), w.Action("mnuClear"), w.Action("bStart")})
        QVERIFY2(action->isEnabled() == enabled, qPrintable(action->text()));
}

} // namespace

namespace {

// The status column's mark for a row status, painted by its delegate.
QImage status_mark(RowStatus status)
{
    // A one-cell model carries the status under StatusRole as a decimal string, as the list model
    // does. The delegate can then paint it without a window: a status with value 3 is stored as
    // "3".
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QString::number(int(status)), FileListModel::StatusRole);
    // The image starts all white, so any two results differ only where the delegate painted.
    // QImage's operator== then compares them pixel by pixel.
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The option's rect covers the whole image, so the delegate may paint anywhere in the 24x24
    // area.
    QStyleOptionViewItem option;
    option.rect = image.rect();
    StatusDelegate().paint(&painter, option, model.index(0, 0));
    return image;
}

} // namespace

// Every slot builds its own Window, so no list, task or setting carries over from one test to the
// next.
class MainWindowListTest : public QObject {
    Q_OBJECT
private slots:
    // Each way a row can end has a mark of its own; a file that was not
    // started waits as a queued one does.
    void EachEndHasItsOwnStatusMark()
    {
        // The nested loops compare every ordered pair of the five statuses, 20 comparisons in all.
        // Each comparison paints both marks afresh, and a failure names the two status numbers.
        const RowStatus marked[] = {RowStatus::queued, RowStatus::converting, RowStatus::done, RowStatus::failed,
                                    RowStatus::stopped};
        for (RowStatus a : marked)
            for (RowStatus b : marked)
                if (a != b) QVERIFY2(status_mark(a) != status_mark(b), qPrintable(QString("%1 %2").arg(int(a)).arg(int(b))));
        // A row that was never started must paint exactly the pixels of a queued row.
        QCOMPARE(status_mark(RowStatus::not_started), status_mark(RowStatus::queued));
    }

    // Each row gives the dropped paths and the rows expected. Paths are taken in order until the
    // first one that is not an existing file. For example, {a, folder, b} stops at the folder and
    // adds only a.
    void DropsTakeFilesUpToTheFirstThatIsNot_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("added");
        // The second clip is an AVI, so the drops mix two containers.
        const QString a = Clips::Make("drop_a.mp4"), b = Clips::Make("drop_b.avi", {.container = quillon::fixtures::Container::avi});
        const QString folder = clips_folder();
        QTest::newRow("folder first") << QStringList{folder, a, b} << QStringList{};
        QTest::newRow("files first, folder last") << QStringList{a, b, folder} << QStringList{a, b};
        QTest::newRow("file, folder, file") << QStringList{a, folder, b} << QStringList{a};
        QTest::newRow("a folder alone") << QStringList{folder} << QStringList{};
        // A path that does not exist ends the drop at once, just as a folder does.
        QTest::newRow("a missing file alone") << QStringList{folder + "/missing.mp4"} << QStringList{};
        QTest::newRow("one file") << QStringList{b} << QStringList{b};
    }
    void DropsTakeFilesUpToTheFirstThatIsNot()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, added);
        Window w;
        QVERIFY(w.Drop(dropped));
        QCOMPARE(input_paths(w), added);
        // Each added row must have one task in Tavro, so the task count equals the number of rows
        // expected.
        QCOMPARE(w->Tavro->TaskCount(), int(added.size()));
    }

    void AfterARunADropAddsRowsButAddVideoStaysOff()
    {
        Window w;
        w->SetAddEnabled(false); // as a finished run leaves it
        QVERIFY(w.Drop({Clips::Make("after_run.mp4")}));
        // The drop still adds its row while bAdd stays off. Remove, remove all, clear and start
        // turn on because the list is no longer empty.
        QCOMPARE(w->Files->Count(), 1);
        QVERIFY(!w.Action("bAdd")->isEnabled());
        verify_list_buttons(w, true);
    }

    void DropsDuringARunAreRefused()
    {
        Window w;
        // Setting the Converting flag alone is enough to refuse the drop; no run is started. Only
        // the presence of a status message is checked, not its wording.
        w->Converting = true;
        QVERIFY(w.Drop({Clips::Make("during_run.mp4")}));
        QCOMPARE(w->Files->Count(), 0);
        QCOMPARE(w->Tavro->TaskCount(), 0);
        QVERIFY(!w->statusBar()->currentMessage().isEmpty());
    }

    void AddingManyFilesReportsEachAndKeepsTheirOrder()
    {
        QStringList files;
        for (int i = 0; i < 5; ++i) files << Clips::Make(QStringLiteral("many_%1.mp4").arg(i));
        Window w;
        QStringList messages;
        // Records every text the status bar shows, including the transient progress texts that the
        // final state no longer holds.
        connect(w->statusBar(), &QStatusBar::messageChanged, this, [&](const QString& m) { messages << m; });
        QVERIFY(w.AddVideo(files));
        QCOMPARE(input_paths(w), files);
        // Each of the five "Adding i of 5" texts must have appeared. A failure prints all the
        // messages joined by '|'.
        for (int i = 1; i <= 5; ++i) QVERIFY2(messages.contains(QStringLiteral("Adding %1 of 5").arg(i)), qPrintable(messages.join('|')));
        // When adding ends, the status bar is left empty.
        QVERIFY(w->statusBar()->currentMessage().isEmpty());
        // Row i's task must be Tavro's i-th task, so the two lists stay aligned index by index.
        for (int i = 0; i < 5; ++i) QCOMPARE(w->Files->Row(i).Task.id, w->Tavro->TaskIdOf(i));
    }

    void RemovingRowsKeepsRowsAndTasksTogether()
    {
        const QStringList files = {Clips::Make("rm_0.mp4"), Clips::Make("rm_1.mp4"), Clips::Make("rm_2.mp4")};
        Window w;
        QVERIFY(w.AddVideo(files));
        // Removes the middle row. The row now at index 1, rm_2, must carry the task that Tavro now
        // holds at index 1, which shows that the task was removed at the same position.
        w.Select(1);
        w.Action("bRemove")->trigger();
        QCOMPARE(input_paths(w), (QStringList{files[0], files[2]}));
        QCOMPARE(w->Tavro->TaskCount(), 2);
        QCOMPARE(w->Files->Row(1).Task.id, w->Tavro->TaskIdOf(1));
        verify_list_buttons(w, true);
    }

    void RemovingTheOnlyRowDisablesTheListButtons()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("only.mp4")}));
        w.Select(0);
        w.Action("bRemove")->trigger();
        // Removing the last row leaves no tasks and turns the list buttons off. Adding stays
        // possible.
        QCOMPARE(w->Files->Count(), 0);
        QCOMPARE(w->Tavro->TaskCount(), 0);
        verify_list_buttons(w, false);
        QVERIFY(w.Action("bAdd")->isEnabled());
    }

    void RemoveOrOpenFolderWithoutASelectionAsksForOne()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("unselected.mp4")}));
        OpenedUrls opened;
        MessageCatcher messages;
        // Select(-1) leaves no row selected. Remove and open folder then each ask for a selection
        // once, which gives two identical messages, and neither of them changes the list or opens
        // anything.
        w.Select(-1);
        w.Action("bRemove")->trigger();
        w.Action("mnuOpenFolder")->trigger();
        QCOMPARE(messages.texts(), (QStringList{"Select the video.", "Select the video."}));
        QCOMPARE(w->Files->Count(), 1);
        QVERIFY(opened.urls.isEmpty());
    }

    void OpenOutputFolderOpensTheRowsFolder()
    {
        Window w;
        // The folder carries a trailing slash. The check compares canonical paths, so the slash
        // and any symlink in the temp path do not matter.
        const QString out = clips_folder() + "/open-out/";
        QDir().mkpath(out);
        // The output folder is set before the file is added, so the row's output is placed in it.
        w->SetOutputFolder(out);
        QVERIFY(w.AddVideo({Clips::Make("folder.mp4")}));
        OpenedUrls opened;
        w.Select(0);
        w.Action("mnuOpenFolder")->trigger();
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(QDir(opened.urls[0].toLocalFile()).canonicalPath(), QDir(out).canonicalPath());
    }

    void ClearAllEmptiesTheListAndTheOverallBar()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("clear_0.mp4"), Clips::Make("clear_1.mp4")}));
        // The overall bar is set to 40 only so that clearing can be seen to reset it to 0.
        w.Find<QProgressBar>("ProgressBar1")->setValue(40);
        w->SetAddEnabled(false); // as after a run
        w.Action("bRemoveAll")->trigger();
        QCOMPARE(w->Files->Count(), 0);
        QCOMPARE(w->Tavro->TaskCount(), 0);
        QCOMPARE(w.Find<QProgressBar>("ProgressBar1")->value(), 0);
        // Clearing the list turns bAdd back on even after a run had turned it off.
        QVERIFY(w.Action("bAdd")->isEnabled());
        verify_list_buttons(w, false);
    }

    void ConversionSettingsOnAProducedRowPlaysItsOutput()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("produced.mp4")}));
        // The output file is made by Clips::Make, so it exists. Together with Produced this makes
        // the row a produced one, and the edit action then opens the output instead of the dialog,
        // logging no edit block.
        auto& row = w->Files->Row(0);
        row.OutputFile = Clips::Make("produced_output.mp4");
        row.Produced = true;
        OpenedUrls opened;
        w.Select(0);
        w.Action("mnuEdit1")->trigger();
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(row.OutputFile)}));
        QCOMPARE(w.Blocks("***File has been edited to convert list."), 0);
    }

    void PlayNeedsAProducedOutputThatExists()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("play.mp4")}));
        OpenedUrls opened;
        w.Select(0);
        // The first trigger meets a row that is not produced. The second meets a produced row
        // whose file was never written. Neither may open a URL.
        w.Action("mnuPlay")->trigger(); // not produced
        w->Files->Row(0).Produced = true;
        w->Files->Row(0).OutputFile = clips_folder() + "/never-written.mpeg";
        w.Action("mnuPlay")->trigger(); // produced, but gone
        QVERIFY(opened.urls.isEmpty());
    }

    void EditingStoresTheNewChoicesAndKeepsTheTask()
    {
        Window w;
        QVERIFY(w.AddVideo({Clips::Make("edit.mp4")}));
        // The task id is kept so the test can show that editing reuses the row's task rather than
        // adding a new one.
        const quillon::TaskId task = w->Files->Row(0).Task.id;
        // The raw pointer is taken before ownership moves to the window, so the test can still
        // read the chooser's choices after the edit.
        auto chooser = std::make_unique<DefaultOutputChooser>();
        auto* choices = chooser.get();
        w->SetOutputChooser(std::move(chooser));
        // The stand-in restores the row's own choices; change them as a user would.
        w->Files->Row(0).Data.FormatIndex = 6;
        w->Files->Row(0).Data.TVTypeIndex = 1;
        w->Files->Row(0).Produced = false;
        w.Select(0);
        w.Action("mnuEdit1")->trigger();
        QCOMPARE(choices->Choices().Format, 6);
        const auto& row = w->Files->Row(0);
        QCOMPARE(row.Task.id, task);
        QCOMPARE(w->Tavro->TaskCount(), 1);
        // The DVD choice renames the output with a _dvd suffix and .mpg, and sets target 3. The
        // list's output name column still shows the name the row was added with.
        QVERIFY2(row.OutputFile.endsWith("edit_dvd.mpg"), qPrintable(row.OutputFile));
        QCOMPARE(row.Data.OutputOptions.Target, 3);
        QCOMPARE(row.OutputName, QStringLiteral("edit.mpeg")); // the column keeps the name it was added with
        QCOMPARE(w.Blocks("***File has been edited to convert list."), 1);
    }

    void AReadOnlyOutputFolderIsRefused()
    {
        Window w;
        const QString before = clips_folder() + "/";
        w->SetOutputFolder(before);
        const QString locked = clips_folder() + "/locked/";
        QDir().mkpath(locked);
        // The owner may read and enter the folder but not write to it. chosen_folder is what the
        // fixture's folder dialog returns when the button is clicked.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        w.chosen_folder = locked;
        MessageCatcher messages;
        w.Find<QToolButton>("btnOutPath")->click();
        QCOMPARE(w->OutputFolder(), before);
        // Exactly one message is shown, and it must mention "read-only".
        QCOMPARE(messages.texts().size(), 1);
        QVERIFY2(messages.texts()[0].contains("read-only"), qPrintable(messages.texts()[0]));

        const QString writable = clips_folder() + "/writable/";
        QDir().mkpath(writable);
        w.chosen_folder = writable;
        w.Find<QToolButton>("btnOutPath")->click();
        QCOMPARE(w->OutputFolder(), writable);
        // The writable folder is taken and adds no message, so the count stays at one.
        QCOMPARE(messages.texts().size(), 1);
    }

    void ClosingDuringARunDetachesTheHandlersBeforeStopping()
    {
        Window w;
        auto chooser = std::make_unique<DefaultOutputChooser>();
        // Format 6 with TV type 1 gives a DVD encode, which takes long enough to pause mid-run.
        chooser->SetChoices({.Format = 6, .TVType = 1}); // DVD: a slow encode
        w->SetOutputChooser(std::move(chooser));
        w->SetOutputFolder(clips_folder() + "/run-out/");
        QDir().mkpath(clips_folder() + "/run-out/");
        // The 20-second clip keeps the encode running while the test pauses it and closes the
        // window.
        QVERIFY(w.AddVideo({Clips::Make("long.mp4", {.duration = 20.0, .width = 320, .height = 240})}));
        // The task's record is copied, and AddOutput attaches a second output with the same file
        // name to task 0.
        auto record = w->Files->Row(0).Data.OutputOptions;
        QVERIFY(w->Tavro->AddOutput(0, record.FileName, &record));

        // The counters are atomic so the handlers can bump them from whichever thread the engine
        // calls them on, while the test thread reads them.
        std::atomic<int> progress{0}, ends{0};
        w->Tavro->SetProgressInterval(100);
        w->Tavro->SetOnProgress([&](int, int, int, int, float, float, int64_t, int) { ++progress; });
        w->Tavro->SetOnTerminate([&](int, bool, bool, const std::string&) { ++ends; });
        w->Tavro->StartConvert(1);
        // Waits up to 60 s for the first progress call, so the run is truly underway before it is
        // paused.
        QTRY_VERIFY_WITH_TIMEOUT(progress > 0, 60000);
        w->Tavro->PauseConvert();
        // The end count is read after pausing. The window's close must then add no end call, and
        // the count must still be zero at that point.
        const int ends_before = ends;
        QVERIFY(w->close());
        QCOMPARE(ends.load(), ends_before); // the stopped task's end reached no handler
        QCOMPARE(ends_before, 0);
    }
};

QTEST_MAIN(MainWindowListTest)
#include "main_window_list_test.moc"

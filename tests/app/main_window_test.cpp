// The main window as a user first sees it, and adding files to its list.
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "Formatting/display_text.h"
#include "main/desktop.h"
#include "run/error_boxes.h"
#include "quillon_version.h"
#include "support/window_fixture.h"

using quillon::app::FileListModel;
using quillon::apptest::Clips;
using quillon::apptest::MessageCatcher;
using quillon::apptest::Window;

namespace {

// Shows the window, makes it active and waits until it is. Key clicks reach shortcuts and focus
// chains only in an active window.
void show_active(Window& w)
{
    w->show();
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void CaptionCarriesTheVersionAndMinimumSize()
    {
        Window w;
        // The version macro joins the literal at compile time, so the title is "Quillon " followed
        // by the version string.
        QCOMPARE(w->windowTitle(), QStringLiteral("Quillon " QUILLON_VERSION));
        QCOMPARE(w->minimumSize(), QSize(820, 400));
    }

    void ANewWindowCanOnlyAdd()
    {
        Window w;
        QVERIFY(w.Action("bAdd")->isEnabled());
        // Every other list and run action starts disabled. Resume is checked for being hidden, not
        // merely disabled.
        for (QAction* off : {w.Action("bRemove"), w.Action("bRemoveAll"), w.Action("mnuClear"), w.Action("bStart"), w.Action("bStop"), w.Action("bPause")})
            QVERIFY2(!off->isEnabled(), qPrintable(off->text()));
        QVERIFY(!w.Action("bResume")->isVisible());
    }

    void TheListShowsItsColumnsWithTwoHidden()
    {
        Window w;
        // Eleven captions in column order. The leading spaces are part of the captions, and the
        // ninth column has no caption.
        const QStringList captions = {" File", "Total Time", "File Size", "Output File", "Current Time",
                                      "File Size", "FPS", " Progress", "", " Status", "Time Left"};
        QCOMPARE(w->Files->columnCount(), int(captions.size()));
        for (int c = 0; c < captions.size(); ++c) {
            QCOMPARE(w->Files->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
            // Only the output and full path columns are hidden. The status column keeps a fixed
            // width, which the status delegate paints into.
            const bool hidden = c == FileListModel::ColOutput || c == FileListModel::colFulPath;
            QCOMPARE(w.Find<QTableView>("lvFiles")->isColumnHidden(c), hidden);
        }
        QCOMPARE(w.Find<QTableView>("lvFiles")->horizontalHeader()->sectionResizeMode(FileListModel::colStatus), QHeaderView::Fixed);
    }

    void ShortcutsReachTheirActions()
    {
        Window w;
        show_active(w);
        int dialogs = 0;
        // The file dialog is replaced by a counter that returns no files. Ctrl+O can then be seen
        // to reach the add action without a real dialog or any row being added.
        w->ChooseFiles = [&] { ++dialogs; return QStringList{}; };
        QTest::keyClick(w.window.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        quillon::apptest::OpenedUrls opened;
        QTest::keyClick(w.window.get(), Qt::Key_F1);
        // F1 must open the guide as a local-file URL, and the guide file must exist at that path.
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(quillon::app::UserGuidePath())}));
        QVERIFY(QFileInfo(quillon::app::UserGuidePath()).isFile()); // the build tree holds the guide too
        QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
        // Ctrl+Q hides the window.
        QVERIFY(!w->isVisible());
    }

    // Delete removes the selected row and Ctrl+Return converts the list.
    void ListShortcutsRemoveAndConvert()
    {
        Window w;
        show_active(w);
        const QString clip = Clips::Make("shortcuts.mp4");
        // The same clip added twice gives two rows. Delete must remove exactly one of them.
        QVERIFY(w.AddVideo({clip, clip}));
        w.Select(0);
        QTest::keyClick(w.window.get(), Qt::Key_Delete);
        QCOMPARE(w->Files->Count(), 1);
        const QString out = QDir::tempPath() + "/quillon-shortcuts-out/";
        QDir().mkpath(out);
        w->SetOutputFolder(out);
        QTest::keyClick(w.window.get(), Qt::Key_Return, Qt::ControlModifier);
        // Waits up to 60 s for the remaining row to finish and the run to end. The output must
        // then exist with a non-zero size.
        QTRY_VERIFY_WITH_TIMEOUT(w->Files->Row(0).Status() == quillon::app::RowStatus::done && !w->Converting, 60000);
        QVERIFY(w->Files->Row(0).Produced);
        QVERIFY(QFileInfo(QString::fromStdString(w->Files->Row(0).Data.OutputOptions.FileName)).size() > 0);
        // The output folder under the temp path is removed so later runs start without it.
        QDir(out).removeRecursively();
    }

    // Ctrl+, opens Settings wherever the focus is, and the menu item shows
    // the key. During a run the key says why not; a menu opened during a run
    // does not leave the key off afterwards.
    void SettingsOpenByTheirKeyFromAnyControl()
    {
        Window w;
        show_active(w);
        QAction* settings = w.Action("Settings1");
        QCOMPARE(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QVERIFY(settings->isShortcutVisibleInContextMenu());
        int opened = 0;
        // Sends Ctrl+, to whichever widget has the focus, so each pass of the loop tests the key
        // from a different control.
        const auto press = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier); };
        for (const char* name : {"lvFiles", "edtOutPath", "btnOutPath", "bHelp"}) {
            show_active(w); // back from the dialog, as the window manager does
            w.Find<QWidget>(name)->setFocus();
            QCOMPARE(QApplication::focusWidget(), w.Find<QWidget>(name));
            // EditSettings runs the press and hands any settings dialog that opens to the
            // callback. The callback counts the openings, four in all, one per control.
            w.EditSettings([&](QDialog&) { ++opened; }, press);
        }
        QCOMPARE(opened, 4);

        // With Converting set, merely showing the popup menu disables the settings action.
        w->Converting = true;
        auto* menu = w.Find<QMenu>("PopupMenu2");
        menu->popup(QPoint(0, 0));
        QVERIFY(!settings->isEnabled());
        menu->hide();
        show_active(w);
        w.EditSettings([&](QDialog&) { ++opened; }, press);
        // During the run the key opens nothing, so the count stays at 4, and the status bar
        // explains why.
        QCOMPARE(opened, 4);
        QCOMPARE(w->statusBar()->currentMessage(), QString("Settings can be changed when the conversion has ended."));
        w->Converting = false;
        // Once Converting is cleared the key works again, so the menu shown during the run left no
        // lasting disable behind.
        w.EditSettings([&](QDialog&) { ++opened; }, press);
        QCOMPARE(opened, 5);
    }

    // Tab goes round every toolbar button that can be pressed, in the order
    // shown, and the list, which has the focus at first and is left at once
    // by Tab; Space presses the button with the focus.
    void TabReachesEveryToolbarButton()
    {
        Window w;
        show_active(w);
        auto* list = w.Find<QTableView>("lvFiles");
        // The list holds the focus as soon as the window is active.
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(w.AddVideo({Clips::Make("tab.mp4")})); // a row whose cells Tab must not walk
        w.Select(0);
        list->setFocus();
        QList<QWidget*> visited;
        // Presses Tab until the focus is back on the list. The loop is capped at 40 presses so a
        // cycle that never returns still ends, and the check after it then fails.
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        } while (visited.last() != list && visited.size() < 40);
        QCOMPARE(visited.last(), list);

        auto* toolbar = w.Find<QToolBar>("ToolBar1");
        QList<QWidget*> pressable;
        // Lists the widgets of the visible, enabled, non-separator toolbar actions in toolbar
        // order.
        for (QAction* action : toolbar->actions())
            if (!action->isSeparator() && action->isVisible() && action->isEnabled())
                pressable << toolbar->widgetForAction(action);
        QList<QWidget*> reached;
        for (QWidget* widget : visited)
            if (pressable.contains(widget)) reached << widget;
        QCOMPARE(reached, pressable);
        QVERIFY(pressable.contains(w.Find<QWidget>("bHelp")));

        int dialogs = 0;
        w->ChooseFiles = [&] { ++dialogs; return QStringList{}; };
        QWidget* add = toolbar->widgetForAction(w.Action("bAdd"));
        add->setFocus();
        // Space on the focused add button must call the file chooser once.
        QTest::keyClick(add, Qt::Key_Space);
        QCOMPARE(dialogs, 1);
    }

    // In the list, Return opens the current row's settings as a double click
    // does, and Shift+F10 opens the list's menu as the Menu key does.
    void ListKeysEditTheRowAndOpenItsMenu()
    {
        Window w;
        show_active(w);
        QVERIFY(w.AddVideo({Clips::Make("list-keys.mp4")}));
        auto* list = w.Find<QTableView>("lvFiles");
        // The row becomes current but not selected, so the window sees no selection until Return
        // acts on the current row.
        list->setCurrentIndex(w->Files->index(0, 0)); // as the list marks it when it takes the focus
        list->selectionModel()->clearSelection();
        QCOMPARE(w->SelectedRow(), -1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(w->SelectedRow(), 0);
        // Return selects the current row and edits it, logging one edit block.
        QCOMPARE(w.Blocks("***File has been edited to convert list."), 1);
        auto* menu = w.Find<QMenu>("PopupMenu1");
        // Shift+F10 must show the list's popup menu, with the edit item enabled for the row.
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(menu->isVisible());
        QVERIFY(w.Action("mnuEdit1")->isEnabled());
        menu->hide();
    }

    // A desktop with no application for the guide says so instead of doing nothing.
    void OpeningWithoutAnApplicationSaysSo()
    {
        Window w;
        QStringList asked;
        // The opener reports failure. The guide's path must be asked for once, and the message
        // quotes that path.
        w->OpenWithApp = [&](const QString& path) { asked << path; return false; };
        MessageCatcher messages;
        w.Action("Help1")->trigger();
        QCOMPARE(asked, QStringList{quillon::app::UserGuidePath()});
        QCOMPARE(messages.texts(), QStringList{"No application is set up to open \"" + quillon::app::UserGuidePath() + "\"."});
    }

    void ControlsHaveAccessibleNames()
    {
        Window w;
        // The fixed controls plus every toolbar button that has a widget and is not a separator.
        // Each needs a non-empty accessible name, and a failure names the widget's class.
        QList<QWidget*> controls = {w.Find<QTableView>("lvFiles"), w.Find<QLineEdit>("edtOutPath"), w.Find<QToolButton>("btnOutPath"), w.Find<QProgressBar>("ProgressBar1"), w.Find<QPlainTextEdit>("mmoLog"), w.Find<QToolButton>("bHelp")};
        for (QAction* action : w.Find<QToolBar>("ToolBar1")->actions())
            if (QWidget* button = w.Find<QToolBar>("ToolBar1")->widgetForAction(action); button && !action->isSeparator())
                controls << button;
        for (QWidget* control : controls)
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
    }

    // The file dialog matches its patterns with case on Linux: ours carry both cases.
    void TheOpenDialogsFilterIgnoresCase()
    {
        const QStringList filters = quillon::app::VideoFileFilters();
        // Four filters: the combined video and picture filter first and "All Files (*)" last.
        QCOMPARE(filters.size(), 4);
        QVERIFY(filters[0].startsWith("Video & Picture Files ("));
        QCOMPARE(filters[3], QStringLiteral("All Files (*)"));
        const auto matches = [&](int filter, const QString& name) {
            // Takes the text after the first '(' and drops the last character, the ')'. Each
            // space-separated pattern becomes an anchored regular expression that keeps case.
            const QString patterns = filters[filter].section('(', 1).chopped(1);
            for (const QString& pattern : patterns.split(' '))
                if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
                    return true;
            return false;
        };
        // Matching keeps case, so mixed-case names such as "Film.Mkv" pass only if the patterns
        // cover that case.
        for (const char* name : {"CLIP.AVI", "clip.mp4", "Film.Mkv", "disc.VOB", "photo.JPG"}) QVERIFY2(matches(0, name), name);
        QVERIFY(!matches(0, "notes.txt"));
        // Filter 1 holds no picture patterns, while filter 2 accepts an upper-case PNG.
        QVERIFY(!matches(1, "photo.png"));
        QVERIFY(matches(2, "PHOTO.PNG"));
    }

    // The files users have: the open dialog shows them, and the desktop
    // entry offers the program for their type ("Open With").
    void CommonVideoFilesAreOfferedAndOpenedWith()
    {
        const QStringList filters = quillon::app::VideoFileFilters();
        const QString video_patterns = filters[1].section('(', 1).chopped(1);
        // The desktop entry's path comes from the build. Its MimeType= line is read, mid(9) skips
        // the nine-character key, and the trailing ';' leaves an empty piece that is dropped.
        QFile entry(QUILLON_DESKTOP_ENTRY);
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList entry_types;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith("MimeType=")) entry_types = line.mid(9).split(';', Qt::SkipEmptyParts);
        const QMimeDatabase types;
        for (const char* extension : {"webm", "m4v", "m2ts", "mts", "ts", "vob", "ogv", "3gp", "flv", "wmv", "avi",
                                      "mkv", "mp4", "mov", "mpg"}) {
            // Upper-casing the extension, as in "Clip.WEBM", also checks the filter's case
            // handling.
            const QString name = QString("Clip.") + QString(extension).toUpper();
            bool shown = false;
            for (const QString& pattern : video_patterns.split(' '))
                shown |= QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch();
            QVERIFY2(shown, qPrintable(name + " is not in the open dialog's video filter"));
            // "clip.ts" may also be a translation file: the video types of the name count.
            QStringList names;
            // A name can map to several types. Only the video ones and their aliases count, and
            // the entry needs to list any one of them.
            for (const QMimeType& type : types.mimeTypesForFileName(name))
                if (type.name().startsWith("video/")) names << type.name() << type.aliases();
            if (names.isEmpty()) continue; // the system knows no video type for it
            const bool offered = std::any_of(names.begin(), names.end(),
                                             [&](const QString& n) { return entry_types.contains(n); });
            QVERIFY2(offered, qPrintable(name + ": " + names.join(", ") + " is not in the desktop entry"));
        }
    }

    // The output folder is chosen with its button: the field takes no typing and looks it.
    void TheOutputFolderFieldIsPlainlyReadOnly()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        const QString shown = w.Find<QLineEdit>("edtOutPath")->text();
        // Typed keys must leave the field's text unchanged.
        w.Find<QLineEdit>("edtOutPath")->setFocus();
        QTest::keyClicks(w.Find<QLineEdit>("edtOutPath"), "typed");
        QCOMPARE(w.Find<QLineEdit>("edtOutPath")->text(), shown);
        QVERIFY(w.Find<QLineEdit>("edtOutPath")->isReadOnly());
        const QPalette look = w.Find<QLineEdit>("edtOutPath")->palette();
        // The base colour equals the window colour, so the field does not look editable. A tooltip
        // explains how the folder is chosen instead.
        QCOMPARE(look.color(QPalette::Base), look.color(QPalette::Window));
        QVERIFY(!w.Find<QLineEdit>("edtOutPath")->toolTip().isEmpty());
    }

    // An error box left open would keep the program running after its window
    // closed: closing the window closes the boxes, and with them the program.
    void ClosingTheWindowWithAnErrorBoxOpenEndsTheProgram()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        quillon::app::ShowFailureBox("The file could not be converted.");
        // Waits until the failure box is open before closing the window.
        QTRY_COMPARE(quillon::app::OpenMessageBoxes().size(), 1);
        QVERIFY(w->close());
        QTRY_VERIFY(quillon::app::OpenMessageBoxes().isEmpty());
        // No window is left to keep the program running.
        const auto visible_windows = [] {
            QStringList shown;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible()) shown << widget->metaObject()->className();
            return shown;
        };
        QTRY_COMPARE(visible_windows(), QStringList());
    }

    void OneFileBecomesARowWithItsLengthAndSize()
    {
        // The 3-second clip gives "00:00:03" in the total time column.
        const QString clip = Clips::Make("one.mp4", {.duration = 3.0});
        Window w;
        // An empty chosen folder ensures that only the folder set on the next line decides where
        // the output goes.
        w.chosen_folder.clear();
        w->SetOutputFolder(QString::fromStdString(Clips::Folder().string()) + "/out/");
        QVERIFY(w.AddVideo({clip}));
        QCOMPARE(w->Files->Count(), 1);
        QCOMPARE(w->Tavro->TaskCount(), 1);
        const auto cell = [&](int column) { return w->Files->index(0, column).data().toString(); };
        // The file column shows the name with a leading space. The hidden output column shows the
        // .mpeg name, and the hidden full path column shows the input path.
        QCOMPARE(cell(FileListModel::ColFile), QStringLiteral(" one.mp4"));
        QCOMPARE(cell(FileListModel::ColTotalTime), QStringLiteral("00:00:03"));
        QCOMPARE(cell(FileListModel::ColFileSize),
                 QString::fromStdString(quillon::FormatSize(QFileInfo(clip).size())));
        QCOMPARE(cell(FileListModel::ColOutput), QStringLiteral("one.mpeg"));
        QCOMPARE(cell(FileListModel::ColTime), QStringLiteral("00:00:00"));
        QCOMPARE(cell(FileListModel::ColSize), QString());
        // A new row shows progress "0", an empty output size and status "0" in the status role.
        QCOMPARE(cell(FileListModel::ColProgress), QStringLiteral("0"));
        QCOMPARE(cell(FileListModel::colFulPath), clip);
        QCOMPARE(w->Files->index(0, FileListModel::colStatus).data(FileListModel::StatusRole).toString(),
                 QStringLiteral("0"));
        QCOMPARE(w->Tavro->TaskIdOf(0), w->Files->Row(0).Task.id);
        QCOMPARE(w.Blocks("***File has been added to convert list."), 1);
        // The whole log is exactly one added block between newlines.
        QCOMPARE(w.Log(), QStringLiteral("\n***File has been added to convert list.\n"));
        for (QAction* on : {w.Action("bAdd"), w.Action("bRemove"), w.Action("bRemoveAll"), w.Action("mnuClear"), w.Action("bStart")})
            QVERIFY2(on->isEnabled(), qPrintable(on->text()));
    }

    void AnUnreadableMiddleFileIsLoggedAndTheOthersAdded()
    {
        // The middle file is not media. It must be skipped, with the other two added in order
        // around it.
        const QStringList files = {Clips::Make("first.avi", {.container = quillon::fixtures::Container::avi}),
                                   Clips::NotMedia("middle.mkv"), Clips::Make("third.mp4")};
        Window w;
        QVERIFY(w.AddVideo(files));
        QCOMPARE(w->Files->Count(), 2);
        QCOMPARE(w->Tavro->TaskCount(), 2);
        QCOMPARE(w->Files->Row(0).InputPath, files[0]);
        QCOMPARE(w->Files->Row(1).InputPath, files[2]);
        // The bad file gives one load error block, and the two good files give one added block
        // each.
        QCOMPARE(w.Blocks("***File load error: "), 1);
        QCOMPARE(w.Blocks("***File has been added to convert list."), 2);
        // Three-line form: the error stands between empty lines.
        const QStringList lines = w.Log().split('\n');
        const int error = int(lines.indexOf(QRegularExpression("^\\*\\*\\*File load error: .+")));
        // The bounds check guarantees that lines exist on both sides of the error before they are
        // read.
        QVERIFY(error > 0 && error + 1 < lines.size());
        QVERIFY(lines[error - 1].isEmpty() && lines[error + 1].isEmpty());
    }

    void TheSameFileTwiceGivesTwoRowsAndTwoTasks()
    {
        const QString clip = Clips::Make("twice.mp4");
        Window w;
        QVERIFY(w.AddVideo({clip}));
        QVERIFY(w.AddVideo({clip}));
        QCOMPARE(w->Files->Count(), 2);
        QCOMPARE(w->Tavro->TaskCount(), 2);
        // Each add makes its own task even for the same input. The output file is the same for
        // both rows.
        QVERIFY(w->Files->Row(0).Task.id != w->Files->Row(1).Task.id);
        QCOMPARE(w->Files->Row(0).OutputFile, w->Files->Row(1).OutputFile);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

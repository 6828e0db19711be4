// Libraries that cannot be loaded: a box at start-up names the library and
// its Debian package, and the list's buttons stay off with the reason shown.
// This suite's process must not have loaded the libraries before.
#include <QStatusBar>
#include <QtTest>
#include <fstream>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/loader.h"
#include "main/library_problem.h"
#include "support/window_fixture.h"

using quillon::Library;
using quillon::TFFmpegLoader;
using quillon::app::DescribeLibraryProblem;
using quillon::apptest::Clips;
using quillon::apptest::MessageCatcher;
using quillon::apptest::Window;

class LibraryMissingTest : public QObject {
    Q_OBJECT
private slots:
    void TheLoadersMessageNamesTheLibraryAndItsPackage()
    {
        const std::string swscale = TFFmpegLoader::file_name(Library::swscale);
        const std::string avcodec = TFFmpegLoader::file_name(Library::avcodec);
        const std::string myutil = TFFmpegLoader::file_name(Library::myutil);
        const struct {
            std::string error;
            QString library, package;
        } cases[] = {
            {"Load library /opt/q/" + swscale + " error: file too short", QString::fromStdString(swscale),
             "libswscale" + QString::number(LIBSWSCALE_VERSION_MAJOR)},
            {"Load library " + avcodec + " error: " + avcodec + ": cannot open shared object file",
             QString::fromStdString(avcodec), "libavcodec" + QString::number(LIBAVCODEC_VERSION_MAJOR)},
            {"Load library " + myutil + " error: not found", QString::fromStdString(myutil), {}},
            {"something else went wrong", {}, {}},
        };
        for (const auto& c : cases) {
            const auto problem = DescribeLibraryProblem(c.error);
            QCOMPARE(problem.library, c.library);
            QCOMPARE(problem.package, c.package);
            QCOMPARE(problem.reason, QString::fromStdString(c.error));
        }
    }

    void AWindowWithoutLibrariesSaysWhichAndAddsNothing()
    {
        QVERIFY2(!TFFmpegLoader::is_loaded(Library::avutil), "the libraries were loaded before this test");
        // A damaged copy of one library in the folder the window loads from.
        const auto folder = Clips::Folder() / "broken-libraries";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / TFFmpegLoader::file_name(Library::swscale)) << "not a library";
        const QString package = "libswscale" + QString::number(LIBSWSCALE_VERSION_MAJOR);

        Window w;
        w->LibraryFolder = QString::fromStdString(folder.string()) + "/";
        MessageCatcher boxes;
        w->show();
        QTRY_COMPARE(boxes.texts().size(), 1);
        const QString box = boxes.texts().first();
        QVERIFY2(box.contains(QString::fromStdString(TFFmpegLoader::file_name(Library::swscale))), qPrintable(box));
        QVERIFY2(box.contains("sudo apt install " + package), qPrintable(box));
        for (QAction* off : {w.Action("bAdd"), w.Action("bRemove"), w.Action("bRemoveAll"), w.Action("bStart")}) QVERIFY(!off->isEnabled());
        QVERIFY2(w->statusBar()->currentMessage().contains(package), qPrintable(w->statusBar()->currentMessage()));

        // A drop (or a file handed over) is refused the same way: no row, no dialog.
        w.Drop({Clips::Make("no-libraries.avi")});
        QCOMPARE(w->Files->Count(), 0);
        QVERIFY(w->statusBar()->currentMessage().contains(package));
    }
};

QTEST_MAIN(LibraryMissingTest)
#include "library_missing_test.moc"

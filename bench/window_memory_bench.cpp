// Converts a long list of short generated clips to MPEG-1 through the real
// main window (offscreen unless a platform is set), as a user would after
// adding them, and prints the program's resident memory after adding, every
// 25 converted files and after Clear All: memory kept per file shows as a
// rising column.
//   window_memory_bench [WORK_FOLDER] [FILES]   (default 200 files)
#include <malloc.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "fixtures/fixture.h"
#include "main/application.h"
#include "main/main_window.h"
#include "program_run.h"

namespace fs = std::filesystem;
using quillon::app::RowStatus;
using quillon::app::TfrmMain;

namespace {

constexpr int kMinutes = 60 * 1000;

int converted(TfrmMain& window)
{
    int done = 0;
    for (int i = 0; i < window.Files->Count(); ++i) done += window.Files->Row(i).Status() == RowStatus::done;
    return done;
}

long rss_kb() { return quillon::bench::status_kb(getpid(), "VmRSS"); }

// Resident memory, and what the allocator hands out (live objects): the two
// apart show memory kept by the allocator rather than by the program.
void report(const char* moment, int done, double seconds)
{
    const double in_use = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
    std::printf("%-16s %5d files  %8.1f MiB  %8.1f MiB in use  %7.1f s\n", moment, done, rss_kb() / 1024.0, in_use,
                seconds);
    std::fflush(stdout);
}

// One generated 2 s clip, linked under `count` names so each file is its own row and output.
QStringList make_sources(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    const fs::path clip = folder / "source.mpg";
    if (!fs::exists(clip))
        quillon::fixtures::make_clip(clip, {.container = quillon::fixtures::Container::mpeg_ps, .duration = 2});
    QStringList files;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip-%03d.mpg", i);
        const fs::path file = folder / name;
        if (!fs::exists(file)) fs::create_hard_link(clip, file);
        files << QString::fromStdString(file.string());
    }
    return files;
}

} // namespace

int main(int argc, char* argv[])
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quillon-bench";
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    if (count < 1) {
        std::fprintf(stderr, "usage: window_memory_bench [WORK_FOLDER] [FILES]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's own settings are neither read nor written.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((work / "window-config").string()));
    quillon::app::QuillonApplication app(argc, argv); // the program's own, as it runs
    QApplication::setOrganizationName("Quillon");

    const QStringList files = make_sources(work / "window-sources", count);
    const fs::path out = work / "window-out";
    fs::remove_all(out);
    fs::create_directories(out);

    TfrmMain window;
    window.SetOutputChooser(std::make_unique<quillon::app::DefaultOutputChooser>()); // no dialog to answer
    window.show();
    window.SetOutputFolder(QString::fromStdString(out.string()) + "/");
    QElapsedTimer clock;
    clock.start();
    report("window shown", 0, 0);
    window.DropFiles(files);
    if (!QTest::qWaitFor([&] { return !window.IsAdding(); }, 10 * kMinutes) || window.Files->Count() != count) {
        std::fprintf(stderr, "window_memory_bench: %d of %d files were added\n", window.Files->Count(), count);
        return 1;
    }
    report("added", 0, clock.elapsed() / 1000.0);

    clock.restart();
    window.findChild<QAction*>("bStart")->trigger();
    for (int next = 25;; next = std::min(next + 25, count)) {
        if (!QTest::qWaitFor([&] { return converted(window) >= next || !window.Converting; }, 30 * kMinutes)) break;
        report("converting", converted(window), clock.elapsed() / 1000.0);
        if (converted(window) >= count || !window.Converting) break;
    }
    if (!QTest::qWaitFor([&] { return !window.Converting; }, kMinutes))
        std::fprintf(stderr, "window_memory_bench: the run did not end\n");
    report("run ended", converted(window), clock.elapsed() / 1000.0);
    const int done = converted(window);
    window.mnuClearClick();
    QTest::qWait(200); // let the removed rows' views go
    report("list cleared", done, clock.elapsed() / 1000.0);
    std::printf("peak resident memory %.1f MiB; %zu outputs written\n",
                quillon::bench::status_kb(getpid(), "VmHWM") / 1024.0,
                static_cast<std::size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator())));
    fs::remove_all(out);
    return done == count ? 0 : 1;
}

// Makes the README's picture of the window: a few generated clips added and
// converted through the real window, then the window grabbed as it is drawn.
//   readme_screenshot OUT.png
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "fixtures/fixture.h"
#include "main/main_window.h"
#include "support/test_support.h"

using quillon::fixtures::ClipSpec;
using quillon::fixtures::Container;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool wait_for(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

bool all_done(quillon::app::TfrmMain& window)
{
    for (int i = 0; i < window.Files->Count(); ++i)
        if (window.Files->Row(i).Status() != quillon::app::RowStatus::done) return false;
    return window.Files->Count() > 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: readme_screenshot OUT.png\n");
        return 2;
    }
    // The picture shows a first start: the user's own settings are not read or written.
    quillon::test::ScratchDir scratch("readme-screenshot");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch / "config").string()));
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Quillon");
    const std::pair<const char*, ClipSpec> clips[] = {
        {"holiday.mp4", {.duration = 6, .width = 640, .height = 360}},
        {"interview.avi", {.container = Container::avi, .duration = 4}},
        {"concert.mkv", {.container = Container::matroska, .duration = 5}},
    };
    QStringList files;
    for (const auto& [name, spec] : clips) {
        quillon::fixtures::make_clip(scratch / name, spec);
        files << QString::fromStdString((scratch / name).string());
    }
    const QString out = QString::fromStdString((scratch / "VideoOutput").string()) + "/";
    QDir().mkpath(out);

    quillon::app::TfrmMain window;
    window.SetOutputChooser(std::make_unique<quillon::app::DefaultOutputChooser>()); // no dialog to answer
    window.resize(980, 600);
    window.show();
    window.SetOutputFolder(out);
    window.findChild<QAction*>("ShowLog1")->setChecked(true);
    window.ShowLog1Click();
    window.DropFiles(files);
    if (!wait_for([&] { return !window.IsAdding() && window.Files->Count() == int(files.size()); }, 60000)) {
        std::fprintf(stderr, "readme_screenshot: the files were not added\n");
        return 1;
    }
    window.findChild<QAction*>("bStart")->trigger();
    const bool started = wait_for([&] { return window.Converting || all_done(window); }, 5000);
    if (!started || !wait_for([&] { return all_done(window) && !window.Converting; }, 120000))
        std::fprintf(stderr, "readme_screenshot: the run did not finish; the picture shows the list as it is\n");
    window.findChild<QTableView*>("lvFiles")->selectRow(0);
    wait_for([] { return false; }, 300); // let the last repaints land
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "readme_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// The engine's preview window: its caption, its size, closing it, several at
// once, and pictures handed over from another thread as the engine does.
#include <QtTest>

#include <functional>
#include <thread>
#include <utility>

#include "Bitmap/bitmap.h"
#include "run/preview_window.h"
#include "run/qt_handoff.h"
#include "support/run_bench.h"

extern "C" {
#include <libavutil/avutil.h>
}

using namespace quillon;
using namespace quillon::app;

namespace {

// A picture of one colour (blue, green, red bytes).
void fill(TBitmap& bitmap, int width, int height, uint8_t blue, uint8_t green, uint8_t red)
{
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
            pixel[0] = blue, pixel[1] = green, pixel[2] = red;
        }
}

QColor shown_at(PreviewWindow* window, int x, int y)
{
    return window->grab().toImage().pixelColor(x, y);
}

} // namespace

class PreviewerWindowTest : public QObject {
    Q_OBJECT
private slots:
    void CaptionTimeText_data()
    {
        QTest::addColumn<qint64>("pts");
        QTest::addColumn<QString>("text");
        QTest::newRow("hours, minutes, seconds, ms") << qint64(3723456789) << "01:02:03.456";
        QTest::newRow("no time stamp") << qint64(AV_NOPTS_VALUE) << "N/A";
        QTest::newRow("zero") << qint64(0) << "00:00:00.000";
        QTest::newRow("below a millisecond") << qint64(999) << "00:00:00.000";
        QTest::newRow("a day and more") << qint64(90000001000) << "25:00:00.001";
    }
    void CaptionTimeText()
    {
        QFETCH(qint64, pts);
        QFETCH(QString, text);
        QCOMPARE(PreviewTimeText(pts), text);
    }

    // The first picture sizes the window; a later one of another size is
    // drawn at the top left without resizing it.
    void FirstPictureSizesTheWindow()
    {
        QtPreviewer previewer(QtHandoff::Instance());
        TBitmap picture;
        fill(picture, 64, 48, 255, 0, 0);
        QVERIFY(previewer.ShowFrame(picture, 1, 1500000));
        PreviewWindow* window = previewer.Window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->size(), QSize(64, 48));
        QCOMPARE(window->windowTitle(), QString("00:00:01.500"));
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY((window->windowFlags() & Qt::Tool) == Qt::Tool);
        QCOMPARE(shown_at(window, 10, 10), QColor(0, 0, 255));

        fill(picture, 32, 16, 0, 0, 255);
        QVERIFY(previewer.ShowFrame(picture, 2, AV_NOPTS_VALUE));
        QCOMPARE(window->size(), QSize(64, 48));
        QCOMPARE(window->windowTitle(), QString("N/A"));
        QCOMPARE(shown_at(window, 5, 5), QColor(255, 0, 0));
        QCOMPARE(shown_at(window, 50, 40), QColor(0, 0, 255)); // the first picture outside the second
    }

    void WindowSizeFitsHalfTheScreen_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::newRow("small") << QSize(352, 288) << QSize(1920, 1080) << QSize(352, 288);
        QTest::newRow("exactly half") << QSize(960, 540) << QSize(1920, 1080) << QSize(960, 540);
        QTest::newRow("hd on hd") << QSize(1920, 1080) << QSize(1920, 1080) << QSize(960, 540);
        QTest::newRow("wide film") << QSize(1920, 800) << QSize(1280, 1024) << QSize(640, 266);
        QTest::newRow("portrait") << QSize(720, 1280) << QSize(1920, 1080) << QSize(303, 540);
        QTest::newRow("no screen") << QSize(1920, 1080) << QSize() << QSize(1920, 1080);
    }
    void WindowSizeFitsHalfTheScreen()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QCOMPARE(PreviewWindowSize(picture, screen), window);
    }

    // A picture larger than half the screen is shown whole, scaled down.
    void LargePictureIsShownScaledDown()
    {
        QtPreviewer previewer(QtHandoff::Instance());
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        TBitmap picture;
        fill(picture, screen.width() * 2, screen.height() * 2, 0, 255, 0);
        QVERIFY(previewer.ShowFrame(picture, 1, 0));
        PreviewWindow* window = previewer.Window();
        QCOMPARE(window->size(), PreviewWindowSize(QSize(screen.width() * 2, screen.height() * 2), screen));
        QCOMPARE(shown_at(window, window->width() - 2, window->height() - 2), QColor(0, 255, 0));
    }

    void ClosingEndsShowing()
    {
        QtPreviewer previewer(QtHandoff::Instance());
        TBitmap picture;
        fill(picture, 20, 20, 1, 2, 3);
        QVERIFY(previewer.ShowFrame(picture, 1, 0));
        QPointer<PreviewWindow> window = previewer.Window();
        QVERIFY(window->close());
        QVERIFY(!previewer.ShowFrame(picture, 2, 40000));
        QVERIFY(!previewer.ShowFrame(picture, 3, 80000));
        QCOMPARE(previewer.Window(), window.data()); // not made again
        QVERIFY(!window->isVisible());
    }

    // Two windows closed and freed in both orders.
    void TwoPreviewersCloseInEitherOrder_data()
    {
        QTest::addColumn<bool>("first_goes_first");
        QTest::newRow("creation order") << true;
        QTest::newRow("reverse order") << false;
    }
    void TwoPreviewersCloseInEitherOrder()
    {
        QFETCH(bool, first_goes_first);
        auto first = std::make_unique<QtPreviewer>(QtHandoff::Instance());
        auto second = std::make_unique<QtPreviewer>(QtHandoff::Instance());
        TBitmap picture;
        fill(picture, 40, 30, 9, 9, 9);
        QVERIFY(first->ShowFrame(picture, 1, 0));
        QVERIFY(second->ShowFrame(picture, 1, 0));
        QPointer<PreviewWindow> first_window = first->Window(), second_window = second->Window();
        QVERIFY(first_window != second_window);

        auto& closing = first_goes_first ? first : second;
        auto& staying = first_goes_first ? second : first;
        closing->Window()->close();
        QVERIFY(!closing->ShowFrame(picture, 2, 0));
        QVERIFY(staying->ShowFrame(picture, 2, 0));
        closing.reset();
        QVERIFY(staying->ShowFrame(picture, 3, 0));
        staying->Window()->close();
        staying.reset();
        QVERIFY(!first_window && !second_window);
    }

    // From the engine's thread: the window is made and painted on the UI
    // thread while the caller waits for it.
    void PicturesFromAnotherThread()
    {
        auto previewer = std::make_unique<QtPreviewer>(QtHandoff::Instance());
        TBitmap picture;
        fill(picture, 24, 24, 0, 255, 0);
        std::atomic<int> shown{0};
        std::thread engine([&] {
            for (int frame = 0; frame < 3; ++frame)
                if (previewer->ShowFrame(picture, frame, frame * 40000)) ++shown;
        });
        QTRY_COMPARE_WITH_TIMEOUT(shown.load(), 3, 30000);
        engine.join();
        QCOMPARE(previewer->Window()->thread(), QThread::currentThread());
        QCOMPARE(previewer->Window()->windowTitle(), QString("00:00:00.080"));
        QCOMPARE(shown_at(previewer->Window(), 3, 3), QColor(0, 255, 0));
        // The pointer is empty before its destructor has run, so the thread says when it has.
        std::atomic<bool> torn_down{false};
        std::thread tear_down([&] {
            previewer.reset();
            torn_down = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(torn_down.load(), 30000);
        tear_down.join();
    }

    // A real run with previewing turned on while its task waits: the engine
    // opens a window for its task, sized by its pictures; closing it does not
    // disturb the conversion, and the window goes with the task.
    void RunShowsThePreview()
    {
        QVERIFY(test::load_app_libraries());
        RegisterPreviewWindows(QtHandoff::Instance());
        test::RunBench bench;
        QVERIFY(bench.add_file(test::small_clip(bench.scratch.path(), "a.mpg", 3), "a-out.mpg"));
        bench.component.pause_at_first_log = true;
        bench.run.Convert();
        QTRY_VERIFY_WITH_TIMEOUT(bench.component.Task(0).is_paused(), 60000);
        bench.run.Preview(true);
        QVERIFY(bench.component.Preview());
        // A short clip can end, and take its window with it, between two looks:
        // the run is paused again the moment the window shows.
        PauseWhenShown pause_when_shown([&] { bench.run.Pause(); });
        qApp->installEventFilter(&pause_when_shown);
        bench.run.Resume();
        QTRY_COMPARE_WITH_TIMEOUT(preview_windows().size(), 1, 60000);
        qApp->removeEventFilter(&pause_when_shown);
        PreviewWindow* window = preview_windows().first();
        QCOMPARE(window->size(), QSize(160, 120));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(window->windowTitle()).hasMatch());
        window->close();
        bench.run.Resume();
        QVERIFY(bench.wait_for_end());
        QCOMPARE(bench.view.cell(0, test::RunListView::colStatus), QString("2"));
        QTRY_VERIFY(allPreviewWindows().isEmpty());
        SetPreviewerFactory(nullptr);
    }

private:
    // Calls its action once, when the first preview window is shown.
    class PauseWhenShown : public QObject {
    public:
        explicit PauseWhenShown(std::function<void()> action) : action_(std::move(action)) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (action_ && event->type() == QEvent::Show && qobject_cast<PreviewWindow*>(watched))
                std::exchange(action_, nullptr)();
            return false;
        }

    private:
        std::function<void()> action_;
    };

    // The preview windows that exist, and those of them still open.
    static QList<PreviewWindow*> allPreviewWindows()
    {
        QList<PreviewWindow*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<PreviewWindow*>(widget)) windows << window;
        return windows;
    }
    static QList<PreviewWindow*> preview_windows()
    {
        QList<PreviewWindow*> windows = allPreviewWindows();
        windows.removeIf([](PreviewWindow* window) { return window->Closed(); });
        return windows;
    }
};

QTEST_MAIN(PreviewerWindowTest)
#include "previewer_window_test.moc"

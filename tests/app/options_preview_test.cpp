// The options dialog's preview: the slider's scale for the file's duration,
// the picture at the slider's position (decoded off the UI thread, only the
// latest position waiting), still pictures, files without pictures, and
// hiding the dialog.
#include <QLabel>
#include <QSlider>
#include <QtTest>
#include <cmath>

#include "Probe/av_probe.h"
#include "options/option_dialog.h"
#include "options/preview_grabber.h"
#include "options/preview_pane.h"
#include "support/options_support.h"

using namespace quillon;
using namespace quillon::app;
namespace fs = std::filesystem;
using fixtures::Container;

namespace {

// Every frame a key frame, so a seek lands on the very frame asked for.
const fixtures::ClipSpec intra_clip{.container = Container::avi, .duration = 2.0, .video_codec = "mjpeg",
                                    .audio = false};

int frame_number_of(const QImage& picture)
{
    // Converting first gives one pixel layout for both the pane's picture and a screen grab. The
    // stride is passed separately, since a QImage row can be longer than three bytes times the
    // width.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    return fixtures::read_frame_number(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()));
}

// What the prober itself gives for the position, through a prober of its own.
int grabbed_frame_number(const fs::path& clip, int64_t position)
{
    TAVProbe probe;
    // -2 comes back when the file does not load, so the comparison against the pane's frame fails
    // instead of passing by chance.
    if (!probe.LoadFile(clip.string())) return -2;
    // The bitmap is a reference into the prober, so it is read before the function returns and the
    // prober goes away.
    const TBitmap& bitmap = probe.GetFrameBitmap(probe.FirstVideoStream(), position);
    return fixtures::read_frame_number(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride());
}

int64_t duration_of(TAVProbe& probe)
{
    TFileStreamInfo info;
    // The duration is in the same microseconds as the slider positions, so tests can compare it
    // with ShownPosition and divide it by the scale's step.
    probe.GetFileStreamInfo(info);
    return info.Duration;
}

// The dialog shown with the prober's file, as the main window shows it.
struct ShownDialog {
    // The prober is set before show(), so the showing itself starts the first decode at position
    // 0, which the later tests wait for.
    explicit ShownDialog(TAVProbe& probe)
    {
        dialog.SetProbe(&probe);
        dialog.show();
    }
    PreviewPane& pane() { return *dialog.Preview(); }
    QSlider& slider() { return *pane().Slider(); }
    TfrmOption dialog;
};

} // namespace

class OptionsPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // An empty text means the libraries loaded, and a non-empty one is printed as the failure
        // message.
        const QString error = optionstest::LoadLibraries();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void ScaleFollowsTheDuration_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("arrow");
        QTest::addColumn<int>("ticks");
        QTest::newRow("90 minutes") << qint64(5'400'000'000) << qint64(1'000'000) << 5400 << 100 << 234;
        QTest::newRow("2 seconds") << qint64(2'000'000) << qint64(100) << 20000 << 1000 << 869;
        QTest::newRow("0.1 seconds") << qint64(100'000) << qint64(10) << 10000 << 100 << 434;
        QTest::newRow("32767 units") << qint64(327'670) << qint64(10) << 32767 << 1000 << 1424;
        QTest::newRow("one more") << qint64(327'680) << qint64(100) << 3276 << 100 << 142;
        QTest::newRow("101 units") << qint64(1010) << qint64(10) << 101 << 10 << 4;
        QTest::newRow("no duration") << qint64(-1) << qint64(10) << 0 << 1 << 0;
        QTest::newRow("no timestamp") << qint64(INT64_MIN) << qint64(10) << 0 << 1 << 0;
    }
    void ScaleFollowsTheDuration()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, step);
        QFETCH(int, units);
        QFETCH(int, arrow);
        QFETCH(int, ticks);
        // The expected rows show how PreviewScaleFor picks its numbers: for 2,000,000 µs with step
        // 100 it gives 20000 units, an arrow step of 1000, a page step of 5000 and ticks every
        // 20000 / 23 = 869. The rows for 327,670 and 327,680 µs sit on the edge where ten more
        // microseconds move the step from 10 to 100, cutting the units from 32767 to 3276. A
        // duration of -1 or INT64_MIN gives 0 units, an arrow step of 1 and no ticks.
        const PreviewScale scale = PreviewScaleFor(duration, 250);
        QCOMPARE(scale.Step, step);
        QCOMPARE(scale.Units, units);
        QCOMPARE(scale.SingleStep, arrow);
        QCOMPARE(scale.PageStep, 5 * arrow);
        QCOMPARE(scale.TickInterval, ticks);
    }

    void SecondsShowMilliseconds()
    {
        // Microseconds become seconds with three decimals, and the leftover microseconds are
        // dropped, not rounded: 12,345,678 reads 12.345, not 12.346. 1,007,000 keeps the zeros of
        // 1.007.
        QCOMPARE(FormatSeconds(12'345'678), QString("12.345"));
        QCOMPARE(FormatSeconds(0), QString("0.000"));
        QCOMPARE(FormatSeconds(5'400'000'000), QString("5400.000"));
        QCOMPARE(FormatSeconds(1'007'000), QString("1.007"));
    }

    // Generated clips of 2 s, 0.1 s and 90 minutes (one jump over the middle).
    void SliderFitsTheClip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("jump");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<int>("arrow");
        QTest::newRow("2 s") << "two.mkv" << 2.0 << 0.0 << qint64(100) << 1000;
        QTest::newRow("0.1 s") << "tenth.mkv" << 0.1 << 0.0 << qint64(10) << 100;
        QTest::newRow("90 min") << "long.mkv" << 1.0 << 5399.0 << qint64(1'000'000) << 100;
    }
    void SliderFitsTheClip()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        QFETCH(double, jump);
        QFETCH(qint64, step);
        QFETCH(int, arrow);
        // When a jump is asked for, the timestamps leap by the jump halfway through. A 1 s clip
        // with a jump of 5399 s then spans 5400 s, which is the 90-minute case with a step of
        // 1,000,000 µs.
        const fs::path clip = optionstest::Clip(name.toStdString(),
                                         {.container = Container::matroska, .duration = seconds, .frame_rate = {50, 1},
                                          .audio = false, .jump_at = jump > 0 ? 0.5 : -1, .jump_by = jump});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        const int64_t duration = duration_of(probe);
        ShownDialog shown(probe);
        QCOMPARE(shown.pane().Scale().Step, step);
        // The slider's maximum is the duration divided by the step, with the remainder dropped.
        QCOMPARE(shown.slider().maximum(), int(duration / step));
        QCOMPARE(shown.slider().singleStep(), arrow);
        QCOMPARE(shown.slider().pageStep(), 5 * arrow);
        // The tick spacing is the maximum over 23, as in the table of ScaleFollowsTheDuration.
        QCOMPARE(shown.slider().tickInterval(), shown.slider().maximum() / 23);
        QCOMPARE(shown.slider().value(), 0);
        QVERIFY(shown.slider().isEnabled());
        // The decode runs off the UI thread, so the picture is awaited with QTRY and not read at
        // once.
        QTRY_VERIFY(!shown.pane().Picture()->Picture().isNull());
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), 0);
    }

    void PictureShowsTheFrameAtTheSlider()
    {
        const fs::path clip = optionstest::Clip("intra.avi", intra_clip);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        QCOMPARE(shown.pane().Scale().Step, 100);
        // At a step of 100 µs, 10000 units is 1,000,000 µs.
        shown.slider().setValue(10000); // 1.000 s: frame 25 at 25 fps
        // The label changes at once, before any decode, and ends in "sec " with a trailing space.
        QCOMPARE(shown.pane().PositionLabel()->text(), QString("1.000 sec "));
        // ShownPosition changes only when the decoded picture arrives, so waiting on it also means
        // the picture is ready.
        QTRY_COMPARE(shown.pane().ShownPosition(), 1'000'000);
        const int expected = grabbed_frame_number(clip, 1'000'000);
        QCOMPARE(expected, 25);
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), expected);
        // What is drawn: the picture scaled into the area, keeping its 4:3 shape.
        PreviewPicture& area = *shown.pane().Picture();
        // The drawn rectangle must lie inside the area and fill it on at least one side. Its width
        // over its height must be within 0.02 of 4:3.
        const QRect drawn = area.PictureRect();
        QVERIFY(area.rect().contains(drawn));
        QVERIFY(drawn.width() == area.width() || drawn.height() == area.height());
        QVERIFY(qAbs(double(drawn.width()) / drawn.height() - 4.0 / 3.0) < 0.02);
        // The frame number is read back from the screen pixels inside the drawn rectangle, so
        // scaling has to leave it readable.
        const QImage screen = area.grab().toImage().copy(drawn);
        QCOMPARE(frame_number_of(screen), expected);
    }

    // Key pictures 4 s apart: the picture shown is the one at the slider's
    // position, decoded forward from the key picture before it.
    void LongPictureGroupsShowThePictureAtTheSlider()
    {
        const fs::path clip = optionstest::Clip("long-gop.mp4", {.duration = 8.0, .width = 160, .height = 120,
                                                                 .audio = false, .key_interval = 100});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        // The first decode at 0 is awaited before the slider moves, so it cannot race the later
        // positions.
        QTRY_COMPARE(shown.pane().ShownPosition(), 0);
        const int64_t step = shown.pane().Scale().Step;
        for (const int64_t wanted : {5'300'000, 2'500'000, 6'100'000}) {
            shown.slider().setValue(int(wanted / step));
            // The position is read back from the slider, since wanted / step truncates and the
            // slider may clamp the value.
            const int64_t position = shown.slider().value() * step;
            QTRY_COMPARE(shown.pane().ShownPosition(), position);
            // The expected frame is the first one at or after the position at 25 fps: 5,300,000 µs
            // gives 132.5, so frame 133. The 1e-9 keeps a product that should be a whole number
            // from rounding up to the next frame.
            const int frame = int(std::ceil(double(position) * 25 / 1e6 - 1e-9));
            QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), frame);
        }
    }

    // A phone's portrait recording (stored sideways with a display matrix)
    // converts upright, so the preview shows it upright too.
    void RotatedSourceIsShownUpright()
    {
        const fs::path clip = optionstest::Clip("turned.mp4", {.duration = 1.0, .rotation = 90});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        QTRY_VERIFY(!shown.pane().Picture()->Picture().isNull());
        const QImage picture = shown.pane().Picture()->Picture();
        // The portrait size and a readable frame number together show that the rotation was
        // applied, not only the size swapped.
        QCOMPARE(picture.size(), QSize(240, 320));
        // Upright, the frame number the clip drew on top reads again.
        QCOMPARE(frame_number_of(picture), 0);
        const QRect drawn = shown.pane().Picture()->PictureRect();
        QVERIFY2(drawn.height() > drawn.width(), "drawn in landscape shape");
    }

    // The end of the slider shows the last picture (a seek to the very end
    // finds no picture after it).
    void SliderEndShowsTheLastPicture()
    {
        const fs::path clip = optionstest::Clip("intra.avi", intra_clip);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        const int64_t duration = duration_of(probe);
        ShownDialog shown(probe);
        shown.slider().setValue(shown.slider().maximum());
        // At the slider's end the pane asks for the file's own duration, not maximum × step, while
        // the label still shows maximum × step. Here 49 is the last of the 50 frames.
        QTRY_COMPARE(shown.pane().ShownPosition(), duration);
        QCOMPARE(shown.pane().PositionLabel()->text(),
                 FormatSeconds(shown.slider().maximum() * shown.pane().Scale().Step) + " sec ");
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), 49); // 2 s at 25 fps
        // Back to the middle and to the end again: the seeks start from the end of the file.
        shown.slider().setValue(shown.slider().maximum() / 2);
        QTRY_COMPARE(shown.pane().ShownPosition(), shown.slider().value() * shown.pane().Scale().Step);
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), 25);
        shown.slider().setValue(shown.slider().maximum());
        QTRY_COMPARE(shown.pane().ShownPosition(), duration);
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), 49);
    }

    // Moving over many positions at once decodes only a few; the last one shows.
    void OnlyTheLatestPositionIsDecoded()
    {
        const fs::path clip = optionstest::Clip("intra-long.avi", {.container = Container::avi, .duration = 8.0,
                                                            .video_codec = "mjpeg", .audio = false});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        QTRY_COMPARE(shown.pane().ShownPosition(), 0);
        const int before = shown.pane().Grabber()->DecodedCount();
        const int moves = 300;
        // apart is the maximum over 301, so the 300 moves climb evenly without reaching the end.
        // The last position is 300 × apart × step.
        const int apart = shown.slider().maximum() / (moves + 1);
        for (int i = 1; i <= moves; ++i) shown.slider().setValue(i * apart);
        const int64_t last = int64_t(moves) * apart * shown.pane().Scale().Step;
        QTRY_COMPARE(shown.pane().ShownPosition(), last);
        const int decoded = shown.pane().Grabber()->DecodedCount() - before;
        // Fewer than 100 decodes for 300 moves shows that positions waiting behind a newer one are
        // dropped.
        QVERIFY2(decoded < moves / 3, qPrintable(QString("%1 decodes for %2 moves").arg(decoded).arg(moves)));
        // The last picture must match what a prober of its own decodes at that position.
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), grabbed_frame_number(clip, last));
    }

    void StillPictureHasNoPosition_data()
    {
        QTest::addColumn<int>("container");
        QTest::newRow("png") << int(Container::png);
        QTest::newRow("jpeg") << int(Container::jpeg);
    }
    void StillPictureHasNoPosition()
    {
        QFETCH(int, container);
        const Container kind = Container(container);
        const fs::path still = optionstest::Clip(kind == Container::png ? "still.png" : "still.jpg", {.container = kind});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(still.string()));
        QVERIFY(probe.IsStillPicture());
        ShownDialog shown(probe);
        QCOMPARE(shown.slider().minimum(), 0);
        QCOMPARE(shown.slider().maximum(), 0);
        QVERIFY(!shown.slider().isEnabled());
        QTRY_VERIFY(!shown.pane().Picture()->Picture().isNull());
        // For a still picture the shown position equals whatever duration the prober reports,
        // while the label reads 0.000.
        QCOMPARE(shown.pane().ShownPosition(), duration_of(probe));
        QCOMPARE(shown.pane().PositionLabel()->text(), QString("0.000 sec "));
        QCOMPARE(frame_number_of(shown.pane().Picture()->Picture()), 0);
    }

    // Before a file, and for a file without pictures, the area keeps its fill.
    void NoPictureKeepsTheEmptyFill()
    {
        TAVProbe probe;
        const fs::path sound = optionstest::Clip("tone.wav", {.container = Container::wav, .video = false});
        // The first pass uses a prober with no file, and the second uses the same prober loaded
        // with a sound-only file. Each pass builds a fresh dialog.
        for (bool loaded : {false, true}) {
            if (loaded) QVERIFY(probe.LoadFile(sound.string()));
            ShownDialog shown(probe);
            QCOMPARE(shown.slider().maximum(), loaded ? int(duration_of(probe) / shown.pane().Scale().Step) : 0);
            // Queued events get their turn, so a decode that was wrongly started would show in the
            // checks below.
            QCoreApplication::processEvents();
            QVERIFY(shown.pane().Picture()->Picture().isNull());
            QCOMPARE(shown.pane().Grabber()->DecodedCount(), 0);
            const QImage drawn = shown.pane().Picture()->grab().toImage();
            // The middle of the empty area must still show the fill colour.
            QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(166, 202, 240));
            // Only the pass with a loaded file gives a tooltip.
            QCOMPARE(shown.pane().Picture()->toolTip().isEmpty(), !loaded);
        }
    }

    void TooltipIsTheProbersInfoText()
    {
        const fs::path clip = optionstest::Clip("intra.avi", intra_clip);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        QCOMPARE(shown.pane().Picture()->toolTip(), QString::fromStdString(probe.InfoText()));
    }

    // Hiding puts the slider back to 0 without decoding, and leaves the
    // prober free: it may be closed and reloaded at once.
    void HidingResetsTheSliderAndFreesTheProber()
    {
        const fs::path clip = optionstest::Clip("intra-long.avi", {.container = Container::avi, .duration = 8.0,
                                                            .video_codec = "mjpeg", .audio = false});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        // The 50 moves queue decodes that may still be running when the dialog hides.
        for (int i = 1; i <= 50; ++i) shown.slider().setValue(i * 1000);
        shown.dialog.reject();
        const int decoded = shown.pane().Grabber()->DecodedCount();
        // Closing and reloading right after reject() checks that the pane no longer holds the
        // prober.
        probe.CloseFile();
        QVERIFY(probe.LoadFile(clip.string()));
        // Hiding alone brought the slider back to 0 and its range to nothing, without the pane
        // seeing the reloaded file.
        QCOMPARE(shown.slider().maximum(), 0);
        QCOMPARE(shown.slider().value(), 0);
        QCoreApplication::processEvents();
        // No decode started after hiding, not even for the reset to 0.
        QCOMPARE(shown.pane().Grabber()->DecodedCount(), decoded);
        // Set up while hidden: the picture waits for the showing.
        shown.dialog.SetProbe(&probe);
        QCoreApplication::processEvents();
        QCOMPARE(shown.pane().Grabber()->DecodedCount(), decoded);
        shown.dialog.show();
        QTRY_COMPARE(shown.pane().ShownPosition(), 0);
        QCOMPARE(shown.pane().Grabber()->DecodedCount(), decoded + 1);
    }

    // The README's picture of the dialog; written when QUILLON_SCREENSHOT_DIR is set.
    void Screenshot()
    {
        const QByteArray folder = qgetenv("QUILLON_SCREENSHOT_DIR");
        // Without the variable the test is skipped, so ordinary runs write no file.
        if (folder.isEmpty()) QSKIP("QUILLON_SCREENSHOT_DIR is not set");
        const fs::path clip = optionstest::Clip("clip.mp4", {.container = Container::mp4, .duration = 4.0,
                                                      .width = 640, .height = 360});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        ShownDialog shown(probe);
        OutputChoices dvd_pal{.Format = 6, .Quality = 4, .TVType = 1};
        shown.dialog.RestoreChoices(dvd_pal);
        // The slider is set three eighths of the way along, and the grab waits until that picture
        // is shown.
        shown.slider().setValue(shown.slider().maximum() * 3 / 8);
        QTRY_COMPARE(shown.pane().ShownPosition(), shown.slider().value() * shown.pane().Scale().Step);
        QVERIFY(shown.dialog.grab().save(QString::fromUtf8(folder) + "/options-dialog.png"));
    }
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot in order.
QTEST_MAIN(OptionsPreviewTest)
#include "options_preview_test.moc"

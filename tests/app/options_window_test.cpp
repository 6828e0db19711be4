// The options dialog in the main window: Add Video with one and several
// files, drops, Cancel, the empty output folder, and Conversion Settings
// bringing a row's choices back through its TOutFileData.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ChoiceMapping/choice_source.h"
#include "Probe/av_probe.h"
#include "options/dialog_output_chooser.h"
#include "options/option_dialog.h"
#include "options/preview_pane.h"
#include "support/window_fixture.h"

using namespace quillon;
using namespace quillon::app;
using quillon::apptest::Clips;
using quillon::apptest::Window;

namespace {

// What the dialog showed when it came up.
struct Showing {
    int video_stream = -1;
    int slider_maximum = 0;
    QString tooltip;
    OutputChoices choices; // as restored, before the answer changed them
    bool centred = false;
};

// Answers every modal showing of the options dialog: records what it shows,
// sets the choices (when given) and presses OK, or Cancel.
class DialogAnswer {
public:
    DialogAnswer(std::optional<OutputChoices> choices, bool ok = true) : choices_(std::move(choices)), ok_(ok)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }
    QList<Showing> showings;

private:
    void answer()
    {
        auto* dialog = qobject_cast<TfrmOption*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        const QPoint centre = dialog->parentWidget()->frameGeometry().center();
        showings << Showing{dialog->VideoStream(), dialog->Preview()->Slider()->maximum(),
                            dialog->Preview()->Picture()->toolTip(), dialog->Choices(),
                            (dialog->frameGeometry().center() - centre).manhattanLength() < 8};
        if (choices_) dialog->RestoreChoices(*choices_);
        QTest::mouseClick(dialog->findChild<QPushButton*>(ok_ ? "btnOk" : "btnCancel"), Qt::LeftButton);
    }

    QTimer timer_;
    std::optional<OutputChoices> choices_;
    bool ok_;
};

// A main window that asks the real dialog.
struct DialogWindow : Window {
    DialogWindow()
    {
        auto chooser = std::make_unique<DialogOutputChooser>(window.get());
        dialog_chooser = chooser.get();
        window->SetOutputChooser(std::move(chooser));
        window->show(); // loads the stored folder first
        window->SetOutputFolder(QString::fromStdString((Clips::Folder() / "out").string()) + "/");
        std::filesystem::create_directories(Clips::Folder() / "out");
    }
    DialogOutputChooser* dialog_chooser;
};

// The records the mapping builds for the file with the choices, directly.
TOutputOptions mapped(const QString& file, const OutputChoices& choices, const QString& folder)
{
    TAVProbe probe;
    if (!probe.LoadFile(file.toStdString())) return {};
    return BuildOutputOptions(choices, folder.toStdString(), ChoiceSourceFromProbe(probe));
}

const OutputChoices dvd_pal{.Format = 6, .Quality = 4, .FrameSize = "720x576", .FrameRate = 3, .Aspect = 2,
                             .TVType = 1, .AdjustVolume = true, .Volume = 300, .SetVideoBitRate = true,
                             .VideoKbps = 4000, .SampleRate = 4, .Channels = 2};
const OutputChoices mpeg2_pal_rate{.Format = 1, .Quality = 3, .FrameSize = "640x480", .FrameRate = 3,
                                    .Aspect = 1, .SetAudioBitRate = true, .AudioKbps = 128, .SampleRate = 2,
                                    .Channels = 1, .AviContainer = true};

// The choices as a row keeps them (a slider whose box is off keeps no position).
OutputChoices as_row(const OutputChoices& choices)
{
    TOutFileData data;
    SetChoices(data, choices);
    return ChoicesOf(data);
}

} // namespace

class OptionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void OneFileShowsItsPreviewAndItsChoicesMakeTheRow()
    {
        DialogWindow w;
        const QString clip = Clips::Make("one.mp4");
        DialogAnswer answer(dvd_pal);
        QVERIFY(w.AddVideo({clip}));
        QCOMPARE(answer.showings.size(), 1);
        const Showing& shown = answer.showings[0];
        QVERIFY(shown.video_stream >= 0);
        QVERIFY(shown.slider_maximum > 0);
        QVERIFY2(shown.tooltip.contains("one.mp4"), qPrintable(shown.tooltip));
        QVERIFY(shown.centred);
        QCOMPARE(w->Files->Count(), 1);
        const TOutFileData& data = w->Files->Row(0).Data;
        QCOMPARE(ChoicesOf(data), dvd_pal);
        QVERIFY(data.OutputOptions == mapped(clip, dvd_pal, w->OutputFolder()));
        QVERIFY2(data.OutputOptions.FileName.ends_with("/out/one_dvd.mpg"), data.OutputOptions.FileName.c_str());
        QVERIFY(w.dialog_chooser->Dialog().isModal());
        QCOMPARE(w.dialog_chooser->Dialog().parentWidget(), w.window.get());
    }

    void SeveralFilesShowTheDialogOnceWithoutAFile()
    {
        DialogWindow w;
        const QStringList clips = {Clips::Make("many-a.mp4"), Clips::Make("many-b.avi", {.container = fixtures::Container::avi}),
                                   Clips::Make("many-c.mkv", {.container = fixtures::Container::matroska})};
        DialogAnswer answer(mpeg2_pal_rate);
        QVERIFY(w.AddVideo(clips));
        QCOMPARE(answer.showings.size(), 1);
        QCOMPARE(answer.showings[0].video_stream, -1);
        QCOMPARE(answer.showings[0].slider_maximum, 0);
        QCOMPARE(w->Files->Count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ChoicesOf(w->Files->Row(i).Data), mpeg2_pal_rate);
            QVERIFY(w->Files->Row(i).Data.OutputOptions == mapped(clips[i], mpeg2_pal_rate, w->OutputFolder()));
        }
    }

    void DropsShowTheDialogAndCancelAddsNothing()
    {
        DialogWindow w;
        const QStringList clips = {Clips::Make("drop-a.mp4"), Clips::Make("drop-b.mp4")};
        {
            DialogAnswer cancel(std::nullopt, false);
            QVERIFY(w.Drop(clips));
            QVERIFY(w.Drop({clips[0]}));
            QCOMPARE(cancel.showings.size(), 2);
            QCOMPARE(w->Files->Count(), 0);
        }
        DialogAnswer answer(dvd_pal);
        QVERIFY(w.Drop(clips));
        QCOMPARE(answer.showings.size(), 1);
        QCOMPARE(w->Files->Count(), 2);
        QCOMPARE(ChoicesOf(w->Files->Row(1).Data), dvd_pal);
    }

    // One dialog for the window's life: the next file starts with the last choices.
    void TheDialogKeepsTheLastChoices()
    {
        DialogWindow w;
        {
            DialogAnswer answer(mpeg2_pal_rate);
            QVERIFY(w.AddVideo({Clips::Make("keep-a.mp4")}));
        }
        DialogAnswer unchanged(std::nullopt);
        QVERIFY(w.AddVideo({Clips::Make("keep-b.mp4")}));
        QCOMPARE(unchanged.showings.size(), 1);
        QCOMPARE(as_row(unchanged.showings[0].choices), mpeg2_pal_rate);
        QCOMPARE(ChoicesOf(w->Files->Row(1).Data), mpeg2_pal_rate);
    }

    void OkFillsTheWindowsEmptyOutputFolder()
    {
        DialogWindow w;
        w->SetOutputFolder("");
        const QString clip = Clips::Make("beside.mp4");
        DialogAnswer answer(OutputChoices{});
        QVERIFY(w.AddVideo({clip}));
        const QString folder = QFileInfo(clip).absolutePath() + "/";
        QCOMPARE(w->OutputFolder(), folder);
        QCOMPARE(QString::fromStdString(w->Files->Row(0).Data.OutputOptions.FileName), folder + "beside.mpeg");
    }

    // Each row's choices, every one of them away from its default, come back
    // in the dialog through the row's data, whatever the dialog showed last.
    void ConversionSettingsRestoresTheRowsChoices()
    {
        DialogWindow w;
        const QList<OutputChoices> rows = {dvd_pal, mpeg2_pal_rate,
                                            OutputChoices{.Format = 4, .Quality = 2, .FrameSize = "352x240",
                                                           .FrameRate = 4, .TVType = 2, .Channels = 2}};
        for (int i = 0; i < rows.size(); ++i) {
            DialogAnswer answer(rows[i]);
            QVERIFY(w.AddVideo({Clips::Make(QString("row-%1.mp4").arg(i))}));
        }
        for (int i : {0, 1, 2, 1, 0}) {
            DialogAnswer unchanged(std::nullopt);
            w.Select(i);
            w.Action("mnuEdit1")->trigger();
            QCOMPARE(unchanged.showings.size(), 1);
            QCOMPARE(as_row(unchanged.showings[0].choices), rows[i]);
            QCOMPARE(ChoicesOf(w->Files->Row(i).Data), rows[i]);
        }
        // A changed choice reaches the row and its output record.
        DialogAnswer changed(OutputChoices{.Format = 2, .Quality = 5});
        w.Select(2);
        w.Action("mnuEdit1")->trigger();
        QCOMPARE(w->Files->Row(2).Data.FormatIndex, 2);
        QVERIFY(w->Files->Row(2).OutputFile.endsWith("row-2.m1v"));
    }
};

QTEST_MAIN(OptionsWindowTest)
#include "options_window_test.moc"

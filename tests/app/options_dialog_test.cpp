// The options dialog: its lists and design states, the format and TV type
// rules, the slider labels, restoring a row's choices, and the records it
// builds for generated clips through the choice mapping.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <fstream>

#include "ChoiceMapping/choice_source.h"
#include "Probe/av_probe.h"
#include "options/option_dialog.h"
#include "options/option_group.h"
#include "support/options_support.h"

using namespace quillon;
using namespace quillon::app;
namespace fs = std::filesystem;

namespace {

QString text_of(std::string_view text)
{
    // The explicit length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QStringList items_of(const QComboBox* combo)
{
    // The combo's texts, in item order.
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

template <typename List>
QStringList texts_of(const List& list)
{
    QStringList texts;
    for (const auto& item : list) {
        // The requires check is decided at compile time for each list type. Items with a Text
        // member give that text, and plain strings are converted directly, so the same helper
        // serves format, quality and frame size lists.
        if constexpr (requires { item.Text; }) texts << text_of(item.Text);
        else texts << text_of(item);
    }
    return texts;
}

// The dialog's controls, found by their names as a user finds them by sight.
struct Controls {
    // Each control is looked up once by object name. The dialog owns them all, so a Controls must
    // not outlive its dialog.
    explicit Controls(TfrmOption& dialog)
        : formats(dialog.findChild<QComboBox*>("grpFormats")),
          quality(dialog.findChild<QComboBox*>("cmbBitRate")),
          frame_size(dialog.findChild<QComboBox*>("cboFrameSize")),
          frame_rate(dialog.findChild<QComboBox*>("grpFrameRate")),
          audio_codec(dialog.findChild<QComboBox*>("grpAudioCodec")),
          video_codec(dialog.findChild<QComboBox*>("grpVideoCodec")),
          aspect(dialog.findChild<OptionGroup*>("grpAspectRatio")),
          tv_type(dialog.findChild<OptionGroup*>("grpNorm")),
          sample_rate(dialog.findChild<OptionGroup*>("grpAudioSampleRate")),
          channels(dialog.findChild<OptionGroup*>("grpAudioChannels")),
          adjust_volume(dialog.findChild<QCheckBox*>("chkAudioVolume")),
          video_bit_rate(dialog.findChild<QCheckBox*>("chkVideoBitRate")),
          audio_bit_rate(dialog.findChild<QCheckBox*>("chkAudioBitRate")),
          avi(dialog.findChild<QCheckBox*>("chkAVICont")),
          volume(dialog.findChild<QSlider*>("TrackBar1")),
          video_kbps(dialog.findChild<QSlider*>("TrackBar2")),
          audio_kbps(dialog.findChild<QSlider*>("TrackBar3")),
          volume_label(dialog.findChild<QLabel*>("labVolume")),
          video_label(dialog.findChild<QLabel*>("labVideBit")),
          audio_label(dialog.findChild<QLabel*>("labAudioBit")),
          advanced(dialog.findChild<QPushButton*>("btnAdv")),
          advanced_group(dialog.findChild<QWidget*>("grpAdvanced")),
          ok(dialog.findChild<QPushButton*>("btnOk")),
          cancel(dialog.findChild<QPushButton*>("btnCancel"))
    {
    }

    // A click on the radio button with the text, as the user makes it.
    static void click(OptionGroup* group, const QString& text)
    {
        // ClickItem returns false when no item with the text is shown, and the failure then names
        // the group's title.
        QVERIFY2(optionstest::ClickItem(group, text), qPrintable("no item " + text + " shown in " + group->title()));
    }
    static void pick(QComboBox* combo, const QString& text)
    {
        // findText matches the whole text. setCurrentIndex emits currentIndexChanged, so the
        // dialog reacts as it would to the user.
        const int index = combo->findText(text);
        QVERIFY2(index >= 0, qPrintable("no item " + text + " in " + combo->objectName()));
        combo->setCurrentIndex(index);
    }
    void pick_format(std::string_view name)
    {
        // Matches the format's internal name, such as "dvd", and then picks its display text in
        // the combo.
        for (const FormatItem& format : OutputFormats())
            if (format.Name == name) return pick(formats, text_of(format.Text));
        QFAIL("no such format");
    }

    QComboBox *formats, *quality, *frame_size, *frame_rate, *audio_codec, *video_codec;
    OptionGroup *aspect, *tv_type, *sample_rate, *channels;
    QCheckBox *adjust_volume, *video_bit_rate, *audio_bit_rate, *avi;
    QSlider *volume, *video_kbps, *audio_kbps;
    QLabel *volume_label, *video_label, *audio_label;
    QPushButton* advanced;
    QWidget* advanced_group;
    QPushButton *ok, *cancel;
};

// The quality list as the dialog shows it for the format.
QStringList quality_texts(const FormatItem& format)
{
    QStringList texts;
    // The quality texts are built with the dialog's own QualityText, one for each quality index of
    // the format.
    for (int i = 0; i < int(format.Quality.size()); ++i) texts << QString::fromStdString(QualityText(format, i));
    return texts;
}

std::string folder_of(const fs::path& folder)
{
    // Appends a '/', so a scratch folder becomes the folder form these tests pass as an output
    // folder.
    return folder.string() + "/";
}

void touch(const fs::path& file)
{
    // Writes a short text, so the file exists and its name counts as taken.
    std::ofstream(file) << "taken";
}

} // namespace

class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Loads the libraries once for the whole case. A non-empty error fails every test before
        // it runs.
        const QString error = optionstest::LoadLibraries();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void ListsAndDesignStates()
    {
        TfrmOption dialog;
        Controls c(dialog);
        QCOMPARE(dialog.windowTitle(), QString("Output Options"));
        QVERIFY(dialog.isModal());
        QCOMPARE(items_of(c.formats), texts_of(OutputFormats()));
        // Index 6 is the DVD format, which the main window tests also rely on.
        QCOMPARE(c.formats->itemText(6), QString("DVD compatible MPEG2 Format (*.mpg)"));
        QCOMPARE(c.formats->maxVisibleItems(), 12);
        QCOMPARE(items_of(c.quality), texts_of(OutputFormats()[0].Quality));
        QCOMPARE(c.quality->itemText(1), QString("1. Low Quality    Video:512kbps /Audio:96kbps"));
        QCOMPARE(items_of(c.frame_size), texts_of(FrameSizes()));
        QCOMPARE(items_of(c.frame_rate), texts_of(FrameRates()));
        QCOMPARE(items_of(c.audio_codec), QStringList({"Auto", "AAC", "AC3", "FLAC", "MP3"}));
        QCOMPARE(items_of(c.video_codec), QStringList({"Auto", "DivX", "XviD", "X264"}));
        // The video codec combo is not in this loop because it is hidden rather than set.
        for (QComboBox* combo : {c.formats, c.quality, c.frame_size, c.frame_rate, c.audio_codec})
            QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!c.audio_codec->isEnabled());
        QVERIFY(c.video_codec->isHidden());
        QCOMPARE(c.aspect->title(), QString("Aspect Ratio"));
        QCOMPARE(c.aspect->ItemText(2), QString("16:9 - Wide TV"));
        QCOMPARE(c.tv_type->title(), QString("TV Type"));
        QVERIFY(c.tv_type->isHidden());
        QCOMPARE(c.sample_rate->Count(), 5);
        QCOMPARE(c.channels->ItemText(1), QString("Mono"));
        QVERIFY(c.advanced->isCheckable() && !c.advanced->isChecked());
        QVERIFY(c.advanced_group->isHidden());
        // For each slider: its check box, the slider, its maximum, its start position, its label
        // and the label's text. The volume runs to 512 with 256 as normal.
        const std::tuple<QCheckBox*, QSlider*, int, int, QLabel*, QString> sliders[] = {
            {c.adjust_volume, c.volume, 512, 256, c.volume_label, "Volume: 0 - Normal"},
            {c.video_bit_rate, c.video_kbps, 5000, 200, c.video_label, "200 kbps"},
            {c.audio_bit_rate, c.audio_kbps, 224, 64, c.audio_label, "64 kbps"},
        };
        for (const auto& [check, slider, maximum, position, label, text] : sliders) {
            QVERIFY(!check->isChecked());
            QVERIFY(!slider->isEnabled());
            QCOMPARE(slider->maximum(), maximum);
            QCOMPARE(slider->value(), position);
            QCOMPARE(label->text(), text);
        }
        // The volume moves two at a time, with a tick every 16 positions.
        QCOMPARE(c.volume->singleStep(), 2);
        QCOMPARE(c.volume->tickInterval(), 16);
        QVERIFY(c.ok->isDefault());
    }

    void EachFormatShowsItsQualityListAndLocks()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        // Walks the formats from last to first. Each pick differs from the one before, so every
        // pick triggers the change handling.
        for (int format = int(OutputFormats().size()) - 1; format >= 0; --format) {
            const FormatItem& item = OutputFormats()[format];
            c.pick(c.formats, text_of(item.Text));
            // A format with a Target above 0 is a disc. Only discs show the TV type, and they lock
            // frame size and rate.
            const bool disc = item.Target > 0;
            QCOMPARE(items_of(c.quality), quality_texts(item));
            QCOMPARE(c.quality->currentIndex(), 0);
            QCOMPARE(c.tv_type->isVisible(), disc);
            QCOMPARE(c.frame_rate->isEnabled(), !disc);
            QCOMPARE(c.frame_size->isEnabled(), !disc);
            QVERIFY(!c.audio_codec->isEnabled());
            QVERIFY(c.aspect->isVisible());
        }
    }

    // For a disc the list shows what the output gets: the norm's size and rate.
    void TvTypeFixesTheDiscsPictureAndRate_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("rate");
        QTest::newRow("vcd pal") << "vcd" << "PAL" << "352x288" << "25";
        // NTSC shows its rate as 29.97 in the list.
        QTest::newRow("vcd ntsc") << "vcd" << "NTSC" << "352x240" << "29.97";
        QTest::newRow("svcd pal") << "svcd" << "PAL" << "480x576" << "25";
        QTest::newRow("svcd ntsc") << "svcd" << "NTSC" << "480x480" << "29.97";
        QTest::newRow("dvd pal") << "dvd" << "PAL" << "720x576" << "25";
        QTest::newRow("dvd ntsc") << "dvd" << "NTSC" << "720x480" << "29.97";
        QTest::newRow("dvd auto") << "dvd" << "Auto" << "Auto - Original" << "Auto";
    }
    void TvTypeFixesTheDiscsPictureAndRate()
    {
        QFETCH(QString, format);
        QFETCH(QString, tv);
        QFETCH(QString, size);
        QFETCH(QString, rate);
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        c.pick_format(format.toStdString());
        // Auto is reached from NTSC and every other type from PAL.
        Controls::click(c.tv_type, tv == "Auto" ? "NTSC" : "PAL"); // from another type
        Controls::click(c.tv_type, tv);
        QCOMPARE(c.frame_size->currentText(), size);
        QCOMPARE(c.frame_rate->currentText(), rate);
        QVERIFY(!c.frame_size->isEnabled());
        QVERIFY(!c.frame_rate->isEnabled());
        // The chosen TV type equals the radio group's index.
        QCOMPARE(dialog.Choices().TVType, c.tv_type->ItemIndex());
    }

    void SwitchingFromDvdBackToMpeg1FreesTheLists()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        // The user's rate and size are set before DVD takes over both.
        Controls::pick(c.frame_rate, "24");
        Controls::pick(c.frame_size, "640x480");
        c.pick_format("dvd");
        Controls::click(c.tv_type, "PAL");
        Controls::pick(c.quality, QString::fromStdString(QualityText(OutputFormats()[6], 5)));
        // DVD PAL forces the rate to 25.
        QCOMPARE(c.frame_rate->currentText(), QString("25"));
        c.pick_format("mpeg1");
        QVERIFY(c.tv_type->isHidden());
        // Going back to mpeg1 hides the TV type and resets it to index 0. The size returns to
        // index 0 rather than 640x480, and the quality list becomes mpeg1's with its first entry
        // selected.
        QCOMPARE(c.tv_type->ItemIndex(), 0);
        QVERIFY(c.frame_size->isEnabled());
        QCOMPARE(c.frame_size->currentIndex(), 0);
        QCOMPARE(items_of(c.quality), quality_texts(OutputFormats()[0]));
        QCOMPARE(c.quality->currentIndex(), 0);
        QVERIFY(c.frame_rate->isEnabled());
        // Only the frame rate returns to the user's earlier choice.
        QCOMPARE(c.frame_rate->currentText(), QString("24")); // the user's rate, not the disc's
    }

    // What a disc decides is shown, disabled, in the controls it takes over;
    // the user's own choices come back with a format that leaves them free.
    void DiscFormatsShowTheirAudioAndRatesDisabled_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("sample_rate"); // the caption's value
        QTest::addColumn<int>("audio_kbps");
        QTest::addColumn<int>("video_kbps"); // 0: the user's to choose
        QTest::newRow("vcd") << "vcd" << "44100" << 224 << 1150;
        QTest::newRow("svcd") << "svcd" << "44100" << 224 << 0;
        QTest::newRow("dvd") << "dvd" << "48000" << 448 << 0;
    }
    void DiscFormatsShowTheirAudioAndRatesDisabled()
    {
        QFETCH(QString, format);
        QFETCH(QString, sample_rate);
        QFETCH(int, audio_kbps);
        QFETCH(int, video_kbps);
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        // Opens the advanced controls and sets the user's own sample rate, channels and video rate
        // of 700 before the disc takes them over. own keeps these choices.
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        Controls::click(c.sample_rate, "22050");
        Controls::click(c.channels, "Mono");
        QTest::mouseClick(c.video_bit_rate, Qt::LeftButton);
        c.video_kbps->setValue(700);
        const OutputChoices own = dialog.Choices();

        c.pick_format(format.toStdString());
        QVERIFY(!c.sample_rate->isEnabled() && !c.channels->isEnabled());
        QVERIFY2(c.sample_rate->title().endsWith(": " + sample_rate), qPrintable(c.sample_rate->title()));
        // For 48000 the selected item's text is empty, while 44100 is an item of the group, so its
        // text shows.
        QCOMPARE(c.sample_rate->ItemText(c.sample_rate->ItemIndex()), sample_rate == "48000" ? QString() : sample_rate);
        QCOMPARE(c.channels->ItemText(c.channels->ItemIndex()), QString("Stereo"));
        QVERIFY(c.audio_bit_rate->isChecked() && !c.audio_bit_rate->isEnabled() && !c.audio_kbps->isEnabled());
        QCOMPARE(c.audio_label->text(), QString("%1 kbps").arg(audio_kbps));
        QCOMPARE(c.video_bit_rate->isEnabled(), video_kbps == 0);
        // The label shows the disc's video rate, or the user's 700 when the disc leaves the rate
        // free.
        QCOMPARE(c.video_label->text(), QString("%1 kbps").arg(video_kbps ? video_kbps : 700));
        // The record gets what the controls show.
        const TOutputOptions record = dialog.BuildOutputOptions("/out/");
        QCOMPARE(record.AudioSampleRate, sample_rate.toInt());
        QCOMPARE(record.AudioChannels, 2);
        // kbps becomes bits per second in the record: for DVD, 448 gives 448000.
        QCOMPARE(record.AudioBitrate, audio_kbps * 1000);
        QCOMPARE(record.VideoBitrate, (video_kbps ? video_kbps : 700) * 1000);

        c.pick_format("mpeg1");
        // mpeg1 frees the controls, and every choice made before the disc comes back unchanged.
        QCOMPARE(dialog.Choices(), own);
        QVERIFY(c.sample_rate->isEnabled() && c.audio_bit_rate->isEnabled() && c.video_kbps->isEnabled());
        QCOMPARE(c.sample_rate->title(), QString("Audio Sample Rate (Hz)"));
        // The audio slider's maximum returns to the dialog's own limit, and the audio rate check
        // is off again.
        QCOMPARE(c.audio_kbps->maximum(), TfrmOption::audio_kbps_maximum);
        QVERIFY(!c.audio_bit_rate->isChecked());
    }

    void SliderLabels_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("volume normal") << "TrackBar1" << 256 << "Volume: 0 - Normal";
        // The label shows the position minus 256 with a sign: 300 gives +44, 200 gives -56, and
        // 256 reads "0 - Normal".
        QTest::newRow("volume up") << "TrackBar1" << 300 << "Volume: +44";
        QTest::newRow("volume down") << "TrackBar1" << 200 << "Volume: -56";
        QTest::newRow("volume off") << "TrackBar1" << 0 << "Volume: -256";
        QTest::newRow("volume top") << "TrackBar1" << 512 << "Volume: +256";
        QTest::newRow("video") << "TrackBar2" << 1250 << "1250 kbps";
        QTest::newRow("video zero") << "TrackBar2" << 0 << "0 kbps";
        QTest::newRow("audio") << "TrackBar3" << 224 << "224 kbps";
    }
    void SliderLabels()
    {
        QFETCH(QString, slider);
        QFETCH(int, position);
        QFETCH(QString, label);
        TfrmOption dialog;
        Controls c(dialog);
        const std::map<QString, std::pair<QSlider*, QLabel*>> pairs = {
            {"TrackBar1", {c.volume, c.volume_label}},
            {"TrackBar2", {c.video_kbps, c.video_label}},
            {"TrackBar3", {c.audio_kbps, c.audio_label}},
        };
        const auto [bar, text] = pairs.at(slider);
        // For position 300, for example, the bar moves from 256 to 300.
        bar->setValue(position == 256 ? 0 : 256); // a change either way
        bar->setValue(position);
        QCOMPARE(text->text(), label);
    }

    void CheckBoxesEnableTheirSliders()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        for (auto [check, slider] : {std::pair{c.adjust_volume, c.volume}, std::pair{c.video_bit_rate, c.video_kbps},
                                     std::pair{c.audio_bit_rate, c.audio_kbps}}) {
            // Each check box turns its slider on when checked and off again when unchecked.
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(check->isChecked());
            QVERIFY(slider->isEnabled());
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(!slider->isEnabled());
        }
    }

    // The labels keep the width of their widest text, so the dialog does not
    // change width while a slider moves.
    void MovingASliderKeepsTheDialogsWidth()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        // Posted layout requests are run so the width read is the laid-out one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int width = dialog.width();
        for (int position : {300, 0, 512, 256}) {
            c.volume->setValue(position);
            // The video slider moves to nine times the volume: 2700, 0, 4608 and 2304, all within
            // its maximum of 5000.
            c.video_kbps->setValue(position * 9);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(dialog.width(), width);
        }
    }

    void AdvancedGrowsTheDialogAndClosingReleasesIt()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        const int short_height = dialog.height();
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        QVERIFY(c.advanced_group->isVisible());
        // QTRY waits because the dialog's resize follows through events.
        QTRY_VERIFY(dialog.height() > short_height);
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        QVERIFY(!c.advanced_group->isVisible());
        QTRY_COMPARE(dialog.height(), short_height);
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        // Escape rejects with the advanced part open. The dialog must then reset the button and
        // hide the group, so the next showing starts short.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!c.advanced->isChecked());
        QVERIFY(c.advanced_group->isHidden());
    }

    // With "Advanced..." open the whole dialog, title bar and a desktop panel
    // included, still fits a 1280x800 screen: its rows sit beside each other.
    void AdvancedFitsA1280By800Screen()
    {
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        QTRY_VERIFY(c.advanced_group->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // 800 less 64 leaves 736 px of height, with 1280 px of width.
        const int room = 800 - 32 - 32; // a panel and a title bar
        QVERIFY2(dialog.height() <= room && dialog.width() <= 1280,
                 qPrintable(QString("%1x%2 px").arg(dialog.width()).arg(dialog.height())));
        // The avi and channel controls, both inside the advanced part, must be shown on screen.
        QVERIFY(c.avi->isVisible() && c.channels->isVisible());
    }

    // Every choice away from its default, through a dialog last used for
    // another format: the format's rules come first, the choices after.
    void RestoredChoicesComeBackUnchanged_data()
    {
        // Each row gives indices for the format, quality, rate and TV type, and the frame size as
        // text.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("tv");
        QTest::newRow("mpeg1") << 0 << 5 << "640x480" << 3 << 0;
        QTest::newRow("mpeg2") << 1 << 6 << "720x576" << 2 << 0;
        QTest::newRow("m1v") << 2 << 1 << "Auto - Original" << 5 << 0;
        QTest::newRow("m2v") << 3 << 2 << "352x288" << 0 << 0;
        QTest::newRow("vcd pal") << 4 << 3 << "352x288" << 3 << 1;
        QTest::newRow("svcd ntsc") << 5 << 5 << "480x480" << 4 << 2;
        QTest::newRow("dvd auto") << 6 << 6 << "Auto - Original" << 0 << 0;
        QTest::newRow("dvd pal") << 6 << 4 << "720x576" << 3 << 1;
    }
    void RestoredChoicesComeBackUnchanged()
    {
        QFETCH(int, format);
        QFETCH(int, quality);
        QFETCH(QString, size);
        QFETCH(int, rate);
        QFETCH(int, tv);
        // Every choice differs from its default. The avi container applies only to formats below
        // index 4, and effort and loudness vary with the format index.
        const OutputChoices row{.Format = format, .Quality = quality, .FrameSize = size.toStdString(),
                                 .FrameRate = rate, .Aspect = 2, .TVType = tv, .AdjustVolume = true, .Volume = 300,
                                 .SetVideoBitRate = true, .VideoKbps = 0, .SetAudioBitRate = false, .AudioKbps = 64,
                                 .SampleRate = 4, .Channels = 1, .AviContainer = format < 4, .Effort = format % 3,
                                 .NormaliseLoudness = format % 2 == 0, .LoudnessTarget = -16.5};
        // Three earlier states (defaults, DVD NTSC, SVCD quality 5) are each restored into a fresh
        // dialog before the row. Choices must then equal the row field for field.
        for (const OutputChoices& before :
             {OutputChoices{}, OutputChoices{.Format = 6, .TVType = 2}, OutputChoices{.Format = 5, .Quality = 5}}) {
            TfrmOption dialog;
            Controls c(dialog);
            dialog.RestoreChoices(before);
            dialog.RestoreChoices(row);
            QCOMPARE(dialog.Choices(), row);
            const FormatItem& item = OutputFormats()[format];
            QCOMPARE(items_of(c.quality), quality_texts(item));
            QCOMPARE(c.tv_type->isVisibleTo(&dialog), item.Target > 0);
            QCOMPARE(c.frame_size->isEnabled(), item.Target == 0);
            // A volume of 300 shows as +44.
            QCOMPARE(c.volume_label->text(), QString("Volume: +44"));
            const bool vcd = item.Target == 1; // a VCD shows its one video rate instead of the user's
            // Only a VCD shows 1150 and disables the video slider. The audio slider stays off
            // because the row does not set an audio rate.
            QCOMPARE(c.video_label->text(), QString(vcd ? "1150 kbps" : "0 kbps"));
            QVERIFY(c.volume->isEnabled() && c.video_kbps->isEnabled() != vcd && !c.audio_kbps->isEnabled());
        }
    }

    void SetProbeTakesTheFirstStreams()
    {
        TAVProbe probe;
        TfrmOption dialog;
        // With nothing loaded both streams are -1. A WAV has audio stream 0 and no video.
        dialog.SetProbe(&probe); // nothing loaded, as when several files are added
        QCOMPARE(dialog.VideoStream(), -1);
        QCOMPARE(dialog.AudioStream(), -1);
        const fs::path sound = optionstest::Clip("tone.wav", {.container = fixtures::Container::wav, .video = false});
        QVERIFY(probe.LoadFile(sound.string()));
        dialog.SetProbe(&probe);
        QCOMPARE(dialog.VideoStream(), -1);
        QCOMPARE(dialog.AudioStream(), 0);
        const fs::path clip = optionstest::Clip("clip.avi", {.container = fixtures::Container::avi});
        QVERIFY(probe.LoadFile(clip.string()));
        dialog.SetProbe(&probe);
        // An AVI gives the probe's first video and audio streams.
        QCOMPARE(dialog.VideoStream(), probe.FirstVideoStream());
        QCOMPARE(dialog.AudioStream(), probe.FirstAudioStream());
        const TInputOptions input = dialog.BuildInputOptions();
        QCOMPARE(input.FileName, clip.string());
        // The input record leaves the file format empty.
        QCOMPARE(input.FileFormat, std::string());
    }

    void Mpeg1AutoTakesTheSourcesRatesAndName()
    {
        const fs::path clip = optionstest::Clip("clip.avi", {.container = fixtures::Container::avi});
        const fs::path out = optionstest::ScratchFolder() / "auto-out";
        fs::create_directories(out);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        TfrmOption dialog;
        dialog.SetProbe(&probe);
        // With default choices the output is mpeg1: clip.mpeg in the given folder, mpeg container,
        // mpeg1video and libmp3lame.
        const TOutputOptions o = dialog.BuildOutputOptions(QString::fromStdString(folder_of(out)));
        QCOMPARE(o.FileName, (out / "clip.mpeg").string());
        QCOMPARE(o.FileFormat, std::string("mpeg"));
        QCOMPARE(o.VideoCodec, std::string("mpeg1video"));
        QCOMPARE(o.AudioCodec, std::string("libmp3lame"));
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(-1, video);
        TAudioStreamInfo audio;
        probe.GetAudioStreamInfo(-1, audio);
        // The bit rates are taken from the source's streams, so both must be known and non-zero.
        QVERIFY(video.BitRate > 0 && audio.BitRate > 0);
        QCOMPARE(o.VideoBitrate, video.BitRate);
        QCOMPARE(o.AudioBitrate, audio.BitRate);
        QCOMPARE(o.Target, 0);
        QCOMPARE(o.Info.TimeStamp, 0.0);
        QVERIFY(o.DisableSubtitle);
        // The dialog's record must equal the one BuildOutputOptions gives for default choices
        // drawn from the probe.
        QVERIFY(o == BuildOutputOptions({}, folder_of(out), ChoiceSourceFromProbe(probe)));
    }

    void TakenNamesGetTheNextFreeNumber()
    {
        const fs::path clip = optionstest::Clip("clip.avi", {.container = fixtures::Container::avi});
        const fs::path out = optionstest::ScratchFolder() / "taken-out";
        fs::create_directories(out);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        TfrmOption dialog;
        dialog.SetProbe(&probe);
        const QString folder = QString::fromStdString(folder_of(out));
        // A taken clip.mpeg gives clip_(1).mpeg, and once that too is taken, clip_(2).mpeg.
        touch(out / "clip.mpeg");
        QCOMPARE(dialog.BuildOutputOptions(folder).FileName, (out / "clip_(1).mpeg").string());
        touch(out / "clip_(1).mpeg");
        QCOMPARE(dialog.BuildOutputOptions(folder).FileName, (out / "clip_(2).mpeg").string());
    }

    void DiscRecordsFollowTheLockedControls_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("norm");
        QTest::addColumn<QString>("name");
        QTest::newRow("dvd pal") << "dvd" << "PAL" << "720x576" << "25" << 3 << 1 << "clip_dvd.mpg";
        // The record holds NTSC's rate as 30000/1001 where the list shows 29.97. Auto leaves size
        // and rate empty with norm 0.
        QTest::newRow("vcd ntsc") << "vcd" << "NTSC" << "352x240" << "30000/1001" << 1 << 2 << "clip_vcd.mpg";
        QTest::newRow("svcd auto") << "svcd" << "Auto" << "" << "" << 2 << 0 << "clip_svcd.mpg";
    }
    void DiscRecordsFollowTheLockedControls()
    {
        QFETCH(QString, format);
        QFETCH(QString, tv);
        QFETCH(QString, size);
        QFETCH(QString, rate);
        QFETCH(int, target);
        QFETCH(int, norm);
        QFETCH(QString, name);
        const fs::path clip = optionstest::Clip("clip.avi", {.container = fixtures::Container::avi});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        dialog.SetProbe(&probe);
        c.pick_format(format.toStdString());
        Controls::click(c.tv_type, tv);
        const TOutputOptions o = dialog.BuildOutputOptions("/discs/");
        QCOMPARE(QString::fromStdString(o.FrameSize), size);
        QCOMPARE(QString::fromStdString(o.FrameRate), rate);
        QCOMPARE(o.Target, target);
        QCOMPARE(o.TargetNorm, norm);
        // In every row the default norm is 1. The name gains the disc's suffix with .mpg, and
        // container and codecs stay empty.
        QCOMPARE(o.DefaultNorm, 1);
        QCOMPARE(QString::fromStdString(o.FileName), "/discs/" + name);
        QVERIFY(o.FileFormat.empty() && o.VideoCodec.empty() && o.AudioCodec.empty());
    }

    void AdvancedChoicesReachTheRecord()
    {
        // The name has two dots, so only the last extension is replaced: a.b.mpeg.
        const fs::path clip = optionstest::Clip("a.b.avi", {.container = fixtures::Container::avi});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        TfrmOption dialog;
        Controls c(dialog);
        dialog.show();
        dialog.SetProbe(&probe);
        QTest::mouseClick(c.advanced, Qt::LeftButton);
        QTest::mouseClick(c.video_bit_rate, Qt::LeftButton);
        c.video_kbps->setValue(0);
        QTest::mouseClick(c.adjust_volume, Qt::LeftButton);
        // Volume 256 is stored as 256 and labelled normal.
        c.volume->setValue(256);
        Controls::click(c.channels, "Mono");
        Controls::click(c.sample_rate, "11025");
        QTest::mouseClick(c.avi, Qt::LeftButton);
        // The folder has no trailing slash, yet the file name still gains its '/'.
        const TOutputOptions o = dialog.BuildOutputOptions("/out");
        QCOMPARE(o.VideoBitrate, 0); // not applied: the engine keeps its default
        QCOMPARE(o.AudioVolume, 256);
        QCOMPARE(c.volume_label->text(), QString("Volume: 0 - Normal"));
        QCOMPARE(o.AudioChannels, 1);
        QCOMPARE(o.AudioSampleRate, 11025);
        // The AVI box sets the container to avi while the name keeps .mpeg.
        QCOMPARE(o.FileFormat, std::string("avi"));
        QCOMPARE(o.FileName, std::string("/out/a.b.mpeg")); // only the last extension goes
    }

    // OK fills an empty output folder with the shown file's folder; without a
    // folder the output goes next to the source.
    void OkFillsAnEmptyOutputFolder()
    {
        const fs::path clip = optionstest::Clip("clip.avi", {.container = fixtures::Container::avi});
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        TfrmOption dialog;
        Controls c(dialog);
        dialog.SetProbe(&probe);
        // An empty folder puts the output beside the source.
        QCOMPARE(QString::fromStdString(dialog.BuildOutputOptions("").FileName),
                 QString::fromStdString((clip.parent_path() / "clip.mpeg").string()));
        // A folder of blanks counts as empty, and OK fills it with the shown file's folder and a
        // trailing '/'.
        dialog.SetOutputFolder("   ");
        dialog.show();
        QTest::mouseClick(c.ok, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.OutputFolder(), QString::fromStdString(folder_of(clip.parent_path())));
        dialog.SetOutputFolder("/kept/");
        dialog.show();
        // Return on OK keeps a folder already set.
        QTest::keyClick(c.ok, Qt::Key_Return);
        QCOMPARE(dialog.OutputFolder(), QString("/kept/"));
        probe.CloseFile();
        // After the probe's file is closed, an empty folder stays empty when OK is pressed.
        dialog.SetProbe(&probe);
        dialog.SetOutputFolder("");
        dialog.show();
        QTest::mouseClick(c.ok, Qt::LeftButton);
        QCOMPARE(dialog.OutputFolder(), QString()); // no file shown: each output beside its source
    }
};

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"

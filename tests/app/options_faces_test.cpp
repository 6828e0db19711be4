// The two faces of the output choices: the options dialog, operated by its
// visible texts, and the quillon command line with the same choices must
// give equal records for the same file, so neither can drift from the
// other. The window's own record builder is checked beside them, and two
// cases go through the real quillon program.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "ChoiceMapping/choice_source.h"
#include "Probe/av_probe.h"
#include "cli/cli_args.h"
#include "main/out_file_data.h"
#include "options/option_dialog.h"
#include "options/option_group.h"
#include "support/options_support.h"
#include "support/test_support.h"

using namespace quillon;
using namespace quillon::app;
namespace fs = std::filesystem;

namespace {

// One control set as a user sets it: a list item or radio button by its
// text, a check box switched on, a slider moved to a position.
struct Step {
    // Object name of the control, looked up with findChild on the dialog; a name that matches
    // nothing fails the step with this name as the message.
    const char* control;
    // For a list or option group, the exact item text to pick. For a spin box or slider, a number
    // parsed from the text. For a check box it is not read.
    QString value;
};

struct FaceCase {
    // Becomes the data tag of the row, so a failure report names the case.
    const char* name;
    QStringList arguments; // of "quillon convert"
    QList<Step> steps;     // in the dialog
};

// The quality list's text for one item of the output format at the given index in OutputFormats. A
// dialog step selects it by the same text the user sees.
QString quality(int format, int item)
{
    return QString::fromStdString(QualityText(OutputFormats()[format], item));
}

// The string_view is copied with its explicit size, since its data need not end in a terminator.
QString format_text(int format)
{
    const std::string_view text = OutputFormats()[format].Text;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The table is built once, on the first call, and shared by both tests. Rows are addressed by
// position, so inserting or reordering rows shifts the indices 5 and 6 used by the program-run
// test.
const QList<FaceCase>& face_cases()
{
    // Each row holds the same choice twice: as quillon convert arguments and as dialog steps. Rows
    // that leave a choice out rely on the default being the same on both sides.
    static const QList<FaceCase> cases = {
        {"defaults", {}, {}},
        {"mpeg2 preset", {"-f", "mpeg2", "-q", "3"}, {{"grpFormats", format_text(1)}, {"cmbBitRate", quality(1, 3)}}},
        {"m1v in avi", {"-f", "m1v", "--avi"}, {{"grpFormats", format_text(2)}, {"chkAVICont", "on"}}},
        {"m2v size and rate",
         {"-f", "m2v", "--size", "640x480", "--rate", "25"},
         {{"grpFormats", format_text(3)}, {"cboFrameSize", "640x480"}, {"grpFrameRate", "25"}}},
        {"mpeg1 film rate",
         {"--rate", "23.976", "--size", "352x288", "-q", "5", "--aspect", "4:3"},
         {{"grpFrameRate", "23.976"}, {"cboFrameSize", "352x288"}, {"cmbBitRate", quality(0, 5)},
          {"grpAspectRatio", "4:3 - Standard TV"}}},
        {"mpeg1 audio choices",
         {"--volume", "300", "--video-kbps", "0", "--audio-kbps", "96", "--sample-rate", "11025", "--channels", "stereo"},
         {{"chkAudioVolume", "on"}, {"TrackBar1", "300"}, {"chkVideoBitRate", "on"}, {"TrackBar2", "0"},
          {"chkAudioBitRate", "on"}, {"TrackBar3", "96"}, {"grpAudioSampleRate", "11025"},
          {"grpAudioChannels", "Stereo"}}},
        {"vcd ntsc", {"-f", "vcd", "--tv", "ntsc", "-q", "2"},
         {{"grpFormats", format_text(4)}, {"grpNorm", "NTSC"}, {"cmbBitRate", quality(4, 2)}}},
        {"svcd pal wide",
         {"-f", "svcd", "--tv", "pal", "--aspect", "16:9", "--video-kbps", "2000"},
         {{"grpFormats", format_text(5)}, {"grpNorm", "PAL"}, {"grpAspectRatio", "16:9 - Wide TV"},
          {"chkVideoBitRate", "on"}, {"TrackBar2", "2000"}}},
        // The disc decides its audio: the dialog shows its values, the command line's asks are overridden.
        {"dvd auto with audio asked",
         {"-f", "dvd", "--audio-kbps", "192", "--sample-rate", "44100", "--channels", "mono"},
         {{"grpFormats", format_text(6)}}},
        {"dvd ntsc best", {"-f", "dvd", "--tv", "ntsc", "-q", "6", "--aspect", "4:3"},
         {{"grpFormats", format_text(6)}, {"grpNorm", "NTSC"}, {"cmbBitRate", quality(6, 6)},
          {"grpAspectRatio", "4:3 - Standard TV"}}},
        {"dvd best effort", {"-f", "dvd", "--effort", "best"}, {{"grpFormats", format_text(6)}, {"grpEffort", "Best"}}},
        {"mpeg1 fast effort", {"--effort", "fast"}, {{"grpEffort", "Fast"}}},
        {"dvd loudness", {"-f", "dvd", "--loudness"}, {{"grpFormats", format_text(6)}, {"chkLoudness", "on"}}},
        {"mpeg2 loudness target", {"-f", "mpeg2", "--loudness=-16.5"},
         {{"grpFormats", format_text(1)}, {"chkLoudness", "on"}, {"spinLoudnessTarget", "-16.5"}}},
    };
    return cases;
}

// Dispatches on the control's concrete type. A QVERIFY failure here returns only from this helper,
// so callers must check QTest::currentTestFailed afterwards. A control of any other type is passed
// over without effect.
void operate(TfrmOption& dialog, const Step& step)
{
    QWidget* control = dialog.findChild<QWidget*>(step.control);
    QVERIFY2(control, step.control);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // findText matches exactly and case-sensitively by default. A label that differs by one
        // character gives -1 and fails.
        const int index = combo->findText(step.value);
        QVERIFY2(index >= 0, qPrintable(step.value));
        // setCurrentIndex would also change a disabled list. This check keeps the step to what a
        // user could actually pick.
        QVERIFY2(combo->isEnabled(), step.control);
        combo->setCurrentIndex(index);
    } else if (auto* group = qobject_cast<OptionGroup*>(control)) {
        QVERIFY2(optionstest::ClickItem(group, step.value), qPrintable(step.value));
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // A click toggles the box, so a box that was already on would end up off. The check that
        // follows catches that.
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(check->isChecked());
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
        QVERIFY2(spin->isEnabled(), step.control);
        // QDoubleSpinBox clamps out-of-range values. An out-of-range step therefore lands on a
        // limit rather than failing, and the record comparison is what exposes it.
        spin->setValue(step.value.toDouble());
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        QVERIFY2(slider->isEnabled(), step.control);
        // The slider clamps too. For example, 300 on a slider whose maximum is lower would quietly
        // become the maximum.
        slider->setValue(step.value.toInt());
    }
}

// Flattens a record into one line for failure messages. Newlines in ExtOptions become spaces so
// that each face stays on a single line.
QString describe(const TOutputOptions& o)
{
    // A multi-string arg fills %1 to %4 in one call. Each later arg replaces the lowest
    // placeholder still left, so the fields stay in the order written.
    return QString("%1 fmt=%2 v=%3 a=%4 vb=%5 ab=%6 sr=%7 ch=%8 vol=%9 size=%10 rate=%11 aspect=%12 target=%13/%14 "
                   "encoder=%15")
        .arg(QString::fromStdString(o.FileName), QString::fromStdString(o.FileFormat),
             QString::fromStdString(o.VideoCodec), QString::fromStdString(o.AudioCodec))
        .arg(o.VideoBitrate)
        .arg(o.AudioBitrate)
        .arg(o.AudioSampleRate)
        .arg(o.AudioChannels)
        .arg(o.AudioVolume)
        .arg(QString::fromStdString(o.FrameSize), QString::fromStdString(o.FrameRate),
             QString::fromStdString(o.FrameAspectRatio))
        .arg(o.Target)
        .arg(o.TargetNorm)
        .arg(QString::fromStdString(o.ExtOptions).replace('\n', ' '));
}

// Builds the argument list without a program name: convert, -O and the folder, then the case's
// arguments, with the clip always last.
std::vector<std::string> convert_arguments(const QStringList& arguments, const std::string& folder, const fs::path& clip)
{
    std::vector<std::string> args = {"convert", "-O", folder};
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    args.push_back(clip.string());
    return args;
}

// The dialog shown for the clip, set by the steps.
struct OperatedDialog {
    // The steps run only after btnAdv has been clicked, so every control they touch is in the
    // state it has after that click. The probe is given by address, so each test declares it
    // before this object.
    OperatedDialog(TAVProbe& probe, const QList<Step>& steps)
    {
        dialog.SetProbe(&probe);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnAdv"), Qt::LeftButton);
        for (const Step& step : steps) operate(dialog, step);
    }
    TfrmOption dialog;
};

} // namespace

class OptionsFacesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString error = optionstest::LoadLibraries();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void DialogAndCommandLineBuildEqualRecords_data()
    {
        QTest::addColumn<int>("row");
        // Each row carries only its index into face_cases, and the tag comes from the case name.
        for (int i = 0; i < face_cases().size(); ++i) QTest::newRow(face_cases()[i].name) << i;
    }
    void DialogAndCommandLineBuildEqualRecords()
    {
        QFETCH(int, row);
        const FaceCase& face = face_cases()[row];
        const fs::path clip = optionstest::Clip("face.avi", {.container = fixtures::Container::avi});
        // The trailing separator is part of the folder string. Both faces receive the identical
        // string, so their file names can compare equal.
        const std::string folder = (optionstest::ScratchFolder() / "faces").string() + "/";
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        OperatedDialog operated(probe, face.steps);
        // Stops here if a step failed inside operate. Otherwise the test would go on to compare a
        // half-set dialog.
        if (QTest::currentTestFailed()) return;
        const TOutputOptions from_dialog = operated.dialog.BuildOutputOptions(QString::fromStdString(folder));
        const TInputOptions input_from_dialog = operated.dialog.BuildInputOptions();

        const cli::CliRequest request = cli::parse_command_line(convert_arguments(face.arguments, folder, clip));
        // The command-line side takes its file facts from the same loaded probe as the dialog. Any
        // difference therefore comes from the choices alone.
        const ChoiceSource source = ChoiceSourceFromProbe(probe);
        const TOutputOptions from_command_line = BuildOutputOptions(request.choices, request.output_dir, source);
        QVERIFY2(from_dialog == from_command_line,
                 qPrintable("dialog:       " + describe(from_dialog) + "\ncommand line: " + describe(from_command_line)));
        QVERIFY(input_from_dialog == BuildInputOptions(source));

        // The row the window keeps is built from the dialog's choices alone.
        const TOutFileData row_data = MakeOutFileData(probe, operated.dialog.Choices(), folder);
        // Checks the window's row builder, fed only the dialog's Choices and the probe, against
        // the record the dialog built itself.
        QVERIFY2(row_data.OutputOptions == from_dialog, qPrintable("row: " + describe(row_data.OutputOptions)));
        QVERIFY(row_data.InputOptions == input_from_dialog);
    }

    // The real program names its output as the dialog's record does.
    void QuillonConvertWritesTheDialogsOutput_data()
    {
        QTest::addColumn<int>("row");
        // Indices into face_cases: 6 is "vcd ntsc" and 5 is "mpeg1 audio choices".
        QTest::newRow("vcd ntsc") << 6;
        QTest::newRow("mpeg1 audio choices") << 5;
    }
    void QuillonConvertWritesTheDialogsOutput()
    {
        QFETCH(int, row);
        const FaceCase& face = face_cases()[row];
        // A clip half a second long keeps the real encode short.
        const fs::path clip = optionstest::Clip("run.avi", {.container = fixtures::Container::avi, .duration = 0.5});
        // One folder per row, so the two runs never write into the same place.
        const fs::path out = optionstest::ScratchFolder() / ("run-" + std::to_string(row));
        fs::create_directories(out);
        TAVProbe probe;
        QVERIFY(probe.LoadFile(clip.string()));
        OperatedDialog operated(probe, face.steps);
        const QString expected = QString::fromStdString(operated.dialog.BuildOutputOptions(QString::fromStdString(out.string())).FileName);

        QProcess quillon;
        QStringList arguments;
        for (const std::string& argument : convert_arguments(face.arguments, out.string(), clip))
            arguments << QString::fromStdString(argument);
        // The --json flag is appended to the list after the clip argument, and the program is
        // started from the build tree's bin folder.
        quillon.start(QString::fromStdString((quillon::test::build_dir() / "bin" / "quillon").string()), arguments << "--json");
        // The wait is capped at 120000 ms, two minutes. A timeout returns false and fails here
        // rather than hanging the suite.
        QVERIFY(quillon.waitForFinished(120000));
        QCOMPARE(quillon.exitCode(), 0);
        QString written;
        // Each standard-output line is parsed on its own. A line that is not JSON yields an empty
        // object and is skipped, and the last event carrying "output" wins.
        for (const QByteArray& line : quillon.readAllStandardOutput().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.contains("output")) written = event.value("output").toString();
        }
        QCOMPARE(written, expected);
        // std::filesystem::file_size throws if the file is missing, so an absent output fails the
        // test as an error rather than as a false comparison.
        QVERIFY(fs::file_size(expected.toStdString()) > 0);
    }
};

// QTEST_MAIN supplies main, which creates the application object the dialog widgets need before
// the slots run.
QTEST_MAIN(OptionsFacesTest)
#include "options_faces_test.moc"

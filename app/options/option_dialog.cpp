/*
 * Builds the modal output options dialog and maps its widgets to and from OutputChoices. The
 * constructor lays out the choice column, the preview pane, the buttons and a hidden advanced
 * group, wires the rules, then runs FormatChanged once so the controls match the first format.
 * FormatChanged and ApplyTVType keep the TV type, picture size and frame rate in step with disc
 * formats. Choices reads the controls back, while RestoreChoices writes them in an order that lets
 * those rules run once. SetProbe, Source, OkClicked and hideEvent each wait for the preview pane
 * to go idle before reading or replacing the prober.
 */
#include "options/option_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ChoiceMapping/choice_source.h"
#include "ChoiceMapping/encoder_settings.h"
#include "Probe/av_probe.h"
#include "options/option_group.h"
#include "options/preview_pane.h"

namespace quillon::app {
namespace {

// Shown but not chosen by any format: audio follows the format, and the
// video codec list stays hidden.
constexpr std::string_view audio_codecs[] = {"Auto", "AAC", "AC3", "FLAC", "MP3"};
constexpr std::string_view video_codecs[] = {"Auto", "DivX", "XviD", "X264"};

QString text_of(std::string_view text)
{
    // The size is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A combo with the given items and the first one selected; an empty span, as for the quality list,
// leaves it empty until FillQuality fills it.
QComboBox* combo_of(const char* name, std::span<const std::string_view> items)
{
    QComboBox* combo = new QComboBox;
    combo->setObjectName(name);
    for (std::string_view item : items) combo->addItem(text_of(item));
    combo->setCurrentIndex(0);
    return combo;
}

// A slider running from 0 to the maximum, ticked below and disabled until its check box is ticked.
QSlider* slider_of(const char* name, int maximum, int tick, int position)
{
    QSlider* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, maximum);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(position);
    slider->setEnabled(false);
    return slider;
}

QLabel* label_for(const QString& text, QWidget* buddy)
{
    QLabel* label = new QLabel(text);
    label->setBuddy(buddy);
    // The label's mnemonic moves focus to the buddy, and the buddy takes the label's text as its
    // accessible name.
    buddy->setAccessibleName(text);
    return label;
}

// A check box that enables its slider, and the slider's label.
// The label keeps the width of its widest text, so the dialog (whose size
// follows its contents) does not change width while the slider moves.
void add_slider_row(QGridLayout* layout, int row, QCheckBox* check, QSlider* slider, QLabel* label,
                    const QString& widest)
{
    // The label is measured while showing its widest text, then given back its current text.
    const QString shown = label->text();
    label->setText(widest);
    label->setMinimumWidth(label->sizeHint().width());
    label->setText(shown);
    slider->setAccessibleName(check->text());
    layout->addWidget(check, row, 0);
    layout->addWidget(slider, row, 1);
    layout->addWidget(label, row, 2);
    // Ticking the box enables the slider, and unticking it disables it again.
    QObject::connect(check, &QCheckBox::toggled, slider, &QSlider::setEnabled);
}

void show_kbps(QSlider* slider, QLabel* label)
{
    // The label shows the current position at once and then follows every change.
    const auto show = [label](int position) { label->setText(QStringLiteral("%1 kbps").arg(position)); };
    show(slider->value());
    QObject::connect(slider, &QSlider::valueChanged, label, show);
}

int index_in(const QComboBox* combo, int index)
{
    // Falls back to the first item for anything out of range: with 5 items, 7 and -1 both become
    // 0.
    return index >= 0 && index < combo->count() ? index : 0;
}

} // namespace

TfrmOption::TfrmOption(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmOption");
    setWindowTitle(tr("Output Options"));
    // The fixed-size hint goes with the fixed-size layout below, so the user cannot resize the
    // dialog.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    preview_ = new PreviewPane;
    preview_->setObjectName("grpPreview");
    QHBoxLayout* top = new QHBoxLayout;
    // The choices column takes the spare width, so the preview keeps its own size.
    top->addWidget(MakeChoicesColumn(), 1);
    top->addWidget(preview_);

    btnAdv_ = new QPushButton(tr("Advanced..."));
    btnAdv_->setObjectName("btnAdv");
    btnAdv_->setCheckable(true);
    // Only OK is the default button, so Enter never toggles Advanced or cancels.
    btnAdv_->setAutoDefault(false);
    btnOk_ = new QPushButton(tr("OK"));
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("Cancel"));
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setAutoDefault(false);
    QHBoxLayout* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdv_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);

    grpAdvanced_ = MakeAdvancedGroup();
    grpAdvanced_->hide();

    QVBoxLayout* layout = new QVBoxLayout(this);
    // The dialog is held at its layout's size hint, so it grows when the advanced group is shown
    // and shrinks when it is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize); // the height follows "Advanced..."
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(grpAdvanced_);
    // The rules are connected before FormatChanged runs directly, because the combos' first index
    // was set before any connection existed and fired nothing.
    ConnectRules();
    FormatChanged();
}

TfrmOption::~TfrmOption() = default;

QWidget* TfrmOption::MakeChoicesColumn()
{
    std::vector<std::string_view> formats;
    // The format combo lists OutputFormats in order, so its current index is the index into
    // OutputFormats that DiscFormat and FormatChanged use.
    for (const FormatItem& format : OutputFormats()) formats.push_back(format.Text);
    grpFormats_ = combo_of("grpFormats", formats);
    grpFormats_->setMaxVisibleItems(12);
    cmbBitRate_ = combo_of("cmbBitRate", {});
    cboFrameSize_ = combo_of("cboFrameSize", FrameSizes());
    grpFrameRate_ = combo_of("grpFrameRate", FrameRates());
    grpAudioCodec_ = combo_of("grpAudioCodec", audio_codecs);
    grpVideoCodec_ = combo_of("grpVideoCodec", video_codecs);
    grpAspectRatio_ = new OptionGroup(tr("Aspect Ratio"), AspectRatios(), 3);
    grpAspectRatio_->setObjectName("grpAspectRatio");
    grpNorm_ = new OptionGroup(tr("TV Type"), TVTypes(), 3);
    grpNorm_->setObjectName("grpNorm");
    // The TV type group is shown only while a disc format is selected.
    grpNorm_->hide();

    QWidget* column = new QWidget;
    QGridLayout* grid = new QGridLayout(column);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label_for(tr("Output Format"), grpFormats_), 0, 0, 1, 2);
    grid->addWidget(grpFormats_, 1, 0, 1, 2);
    grid->addWidget(label_for(tr("Output Quality"), cmbBitRate_), 2, 0, 1, 2);
    grid->addWidget(cmbBitRate_, 3, 0, 1, 2);
    grid->addWidget(label_for(tr("Video Size"), cboFrameSize_), 4, 0);
    grid->addWidget(label_for(tr("Frame Rate"), grpFrameRate_), 4, 1);
    grid->addWidget(cboFrameSize_, 5, 0);
    grid->addWidget(grpFrameRate_, 5, 1);
    grid->addWidget(label_for(tr("Audio Codec"), grpAudioCodec_), 6, 0);
    labVideoCodec_ = label_for(tr("Video Codec"), grpVideoCodec_);
    grid->addWidget(labVideoCodec_, 6, 1);
    grid->addWidget(grpAudioCodec_, 7, 0);
    grid->addWidget(grpVideoCodec_, 7, 1);
    labVideoCodec_->hide();
    grpVideoCodec_->hide();
    grid->addWidget(grpAspectRatio_, 8, 0, 1, 2);
    grid->addWidget(grpNorm_, 9, 0, 1, 2);
    grid->setRowStretch(10, 1);
    return column;
}

QWidget* TfrmOption::MakeVolumeGroup()
{
    chkAudioVolume_ = new QCheckBox(tr("Adjust Volume"));
    chkAudioVolume_->setObjectName("chkAudioVolume");
    // Runs from 0 to 512 with 256 as normal volume, moving 2 per arrow key.
    volume_slider_ = slider_of("TrackBar1", 512, 16, 256);
    volume_slider_->setSingleStep(2);
    labVolume_ = new QLabel;
    labVolume_->setObjectName("labVolume");
    // Fills the label before the slider's valueChanged is connected in ConnectRules.
    ShowVolume(volume_slider_->value());
    QGroupBox* group = new QGroupBox(tr("Audio Volume"));
    QGridLayout* layout = new QGridLayout(group);
    add_slider_row(layout, 0, chkAudioVolume_, volume_slider_, labVolume_, tr("Volume: 0 - Normal"));
    return group;
}

QWidget* TfrmOption::MakeBitRateGroup()
{
    chkVideoBitRate_ = new QCheckBox(tr("Video Bit Rate"));
    chkVideoBitRate_->setObjectName("chkVideoBitRate");
    // The video rate starts at 200 kbps and the audio rate at 64 kbps.
    video_rate_slider_ = slider_of("TrackBar2", video_kbps_maximum, 250, 200);
    labVideBit_ = new QLabel;
    labVideBit_->setObjectName("labVideBit");
    chkAudioBitRate_ = new QCheckBox(tr("Audio Bit Rate"));
    chkAudioBitRate_->setObjectName("chkAudioBitRate");
    audio_rate_slider_ = slider_of("TrackBar3", audio_kbps_maximum, 12, 64);
    labAudioBit_ = new QLabel;
    labAudioBit_->setObjectName("labAudioBit");
    show_kbps(video_rate_slider_, labVideBit_);
    show_kbps(audio_rate_slider_, labAudioBit_);
    QGroupBox* group = new QGroupBox(tr("Bit Rate (Kbps)"));
    QGridLayout* layout = new QGridLayout(group);
    // Both labels reserve the width of "5000 kbps".
    add_slider_row(layout, 0, chkVideoBitRate_, video_rate_slider_, labVideBit_, QStringLiteral("5000 kbps"));
    add_slider_row(layout, 1, chkAudioBitRate_, audio_rate_slider_, labAudioBit_, QStringLiteral("5000 kbps"));
    return group;
}

QWidget* TfrmOption::MakeAdvancedGroup()
{
    grpAudioSampleRate_ = new OptionGroup(tr("Audio Sample Rate (Hz)"), SampleRates(), 5);
    grpAudioSampleRate_->setObjectName("grpAudioSampleRate");
    grpAudioChannels_ = new OptionGroup(tr("Audio Channel"), AudioChannelItems(), 3);
    grpAudioChannels_->setObjectName("grpAudioChannels");
    chkAVICont_ = new QCheckBox(tr("Check this only if have trouble with conversion"));
    chkAVICont_->setObjectName("chkAVICont");
    grpEffort_ = new OptionGroup(tr("Encoding Effort"), Efforts(), 3);
    grpEffort_->setObjectName("grpEffort");
    // Starts at the balanced effort.
    grpEffort_->SetItemIndex(int(Effort::balanced));
    QGroupBox* container = new QGroupBox(tr(" Use AVI Container"));
    (new QVBoxLayout(container))->addWidget(chkAVICont_);

    QGroupBox* group = new QGroupBox(tr(" Advanced Options "));
    group->setObjectName("grpAdvanced");
    QGridLayout* layout = new QGridLayout(group);
    layout->addWidget(MakeVolumeGroup(), 0, 0);
    layout->addWidget(MakeBitRateGroup(), 0, 1);
    layout->addWidget(grpAudioSampleRate_, 1, 0, 1, 2);
    layout->addWidget(grpAudioChannels_, 2, 0);
    layout->addWidget(container, 2, 1);
    layout->addWidget(grpEffort_, 3, 0, 1, 2);
    layout->addWidget(MakeLoudnessGroup(), 4, 0, 1, 2);
    return group;
}

// EBU R128 loudness: off, or brought to the target (-23 LUFS, the broadcast
// level, unless chosen), the true peak kept at or below -1 dBTP.
QWidget* TfrmOption::MakeLoudnessGroup()
{
    chkLoudness_ = new QCheckBox(tr("Normalise loudness"));
    chkLoudness_->setObjectName("chkLoudness");
    spinLoudnessTarget_ = new QDoubleSpinBox;
    spinLoudnessTarget_->setObjectName("spinLoudnessTarget");
    spinLoudnessTarget_->setRange(-70, 0);
    spinLoudnessTarget_->setDecimals(1);
    spinLoudnessTarget_->setSingleStep(1);
    spinLoudnessTarget_->setSuffix(tr(" LUFS"));
    // Starts at the OutputChoices default target and stays disabled until the box is ticked.
    spinLoudnessTarget_->setValue(OutputChoices().LoudnessTarget);
    spinLoudnessTarget_->setEnabled(false);
    connect(chkLoudness_, &QCheckBox::toggled, spinLoudnessTarget_, &QWidget::setEnabled);
    QGroupBox* group = new QGroupBox(tr("Loudness"));
    QHBoxLayout* layout = new QHBoxLayout(group);
    layout->addWidget(chkLoudness_);
    layout->addWidget(new QLabel(tr("Target:")));
    layout->addWidget(spinLoudnessTarget_);
    layout->addStretch();
    return group;
}

void TfrmOption::ConnectRules()
{
    connect(grpFormats_, &QComboBox::currentIndexChanged, this, &TfrmOption::FormatChanged);
    connect(grpNorm_, &OptionGroup::Clicked, this, &TfrmOption::ApplyTVType);
    connect(volume_slider_, &QSlider::valueChanged, this, &TfrmOption::ShowVolume);
    // The checkable Advanced button shows and hides the advanced group directly.
    connect(btnAdv_, &QPushButton::toggled, grpAdvanced_, &QWidget::setVisible);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmOption::OkClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmOption::DiscFormat() const
{
    // A format counts as a disc when its Target is above zero.
    return OutputFormats()[index_in(grpFormats_, grpFormats_->currentIndex())].Target > 0;
}

// The format decides the quality list and whether the TV type, and through
// it the picture size and frame rate, are the disc's.
void TfrmOption::FormatChanged()
{
    const FormatItem& format = OutputFormats()[index_in(grpFormats_, grpFormats_->currentIndex())];
    const bool disc = format.Target > 0;
    grpAspectRatio_->show();
    grpNorm_->setVisible(disc);
    if (!disc) {
        // Leaving a disc format resets the TV type to its first item and gives the picture size
        // back to the user at its first entry.
        grpNorm_->SetItemIndex(0);
        cboFrameSize_->setEnabled(true);
        cboFrameSize_->setCurrentIndex(0);
    }
    FillQuality(format);
    // The audio codec stays disabled for every format.
    grpAudioCodec_->setEnabled(false);
    // isEnabledTo(this) reads the combo's own state whether or not the dialog is shown. The user's
    // frame rate is saved when moving from a free format to a disc and put back when leaving the
    // disc: a user at item 3 who picks a disc, then a non-disc format, gets item 3 again.
    const bool rate_was_free = grpFrameRate_->isEnabledTo(this);
    if (disc && rate_was_free) chosen_frame_rate_ = grpFrameRate_->currentIndex();
    if (!disc && !rate_was_free) grpFrameRate_->setCurrentIndex(chosen_frame_rate_);
    grpFrameRate_->setEnabled(!disc);
    // ApplyTVType returns at once for a non-disc format.
    ApplyTVType();
    ShowDiscValues();
}

void TfrmOption::FillQuality(const FormatItem& format)
{
    // One entry per quality level of the format, with the first selected.
    cmbBitRate_->clear();
    for (int i = 0; i < int(format.Quality.size()); ++i)
        cmbBitRate_->addItem(QString::fromStdString(QualityText(format, i)));
    cmbBitRate_->setCurrentIndex(0);
}

// A disc's TV type fixes the picture size and the frame rate the output gets;
// with "Auto" the disc's preset picks them from the source.
void TfrmOption::ApplyTVType()
{
    // Does nothing for a non-disc format, whose size and rate stay the user's.
    if (!DiscFormat()) return;
    const int tv_type = grpNorm_->ItemIndex();
    const std::string_view size = DiscFrameSize(grpFormats_->currentIndex(), tv_type);
    // An empty size from DiscFrameSize selects the first picture size entry.
    cboFrameSize_->setCurrentIndex(size.empty() ? 0 : cboFrameSize_->findText(text_of(size)));
    cboFrameSize_->setEnabled(false);
    grpFrameRate_->setCurrentIndex(DiscFrameRateItem(tv_type));
}

void TfrmOption::ShowVolume(int position)
{
    // Shown relative to 256: position 300 reads "Volume: +44" and 200 reads "Volume: -56".
    const int change = position - 256;
    labVolume_->setText(change == 0 ? tr("Volume: 0 - Normal")
                                    : tr("Volume: %1%2").arg(change > 0 ? "+" : "").arg(change));
}

OutputChoices TfrmOption::Choices() const
{
    OutputChoices choices;
    choices.Format = grpFormats_->currentIndex();
    choices.Quality = cmbBitRate_->currentIndex();
    // The picture size is stored as its text, and RestoreChoices finds it again by text.
    choices.FrameSize = cboFrameSize_->currentText().toStdString();
    choices.FrameRate = grpFrameRate_->currentIndex();
    choices.Aspect = grpAspectRatio_->ItemIndex();
    choices.TVType = grpNorm_->ItemIndex();
    choices.AdjustVolume = chkAudioVolume_->isChecked();
    choices.Volume = volume_slider_->value();
    // The bit rates, sample rate and channels come from OwnChoices rather than straight from the
    // sliders and groups.
    const HeldChoices own = OwnChoices();
    choices.SetVideoBitRate = own.SetVideoBitRate;
    choices.VideoKbps = own.VideoKbps;
    choices.SetAudioBitRate = own.SetAudioBitRate;
    choices.AudioKbps = own.AudioKbps;
    choices.SampleRate = own.SampleRate;
    choices.Channels = own.Channels;
    choices.AviContainer = chkAVICont_->isChecked();
    choices.Effort = grpEffort_->ItemIndex();
    choices.NormaliseLoudness = chkLoudness_->isChecked();
    choices.LoudnessTarget = spinLoudnessTarget_->value();
    return choices;
}

void TfrmOption::RestoreChoices(const OutputChoices& choices)
{
    // The user's own values first: a disc format then holds them and shows its own.
    ReleaseDiscValues();
    // A slider whose box was off keeps its last position, as a row keeps none.
    if (choices.AdjustVolume) volume_slider_->setValue(choices.Volume);
    if (choices.SetVideoBitRate) video_rate_slider_->setValue(choices.VideoKbps);
    if (choices.SetAudioBitRate) audio_rate_slider_->setValue(choices.AudioKbps);
    // The boxes are set after the slider positions, so a box that stays off leaves its slider
    // where it was.
    chkAudioVolume_->setChecked(choices.AdjustVolume);
    chkVideoBitRate_->setChecked(choices.SetVideoBitRate);
    chkAudioBitRate_->setChecked(choices.SetAudioBitRate);
    grpAudioSampleRate_->SetItemIndex(choices.SampleRate);
    grpAudioChannels_->SetItemIndex(choices.Channels);
    {
        const QSignalBlocker once(grpFormats_); // the rules run once, below
        grpFormats_->setCurrentIndex(index_in(grpFormats_, choices.Format));
    }
    FormatChanged();
    // Set after FormatChanged, which refills the quality list and would otherwise drop this
    // choice.
    cmbBitRate_->setCurrentIndex(index_in(cmbBitRate_, choices.Quality));
    grpAspectRatio_->SetItemIndex(choices.Aspect);
    // Only a disc takes the stored TV type; FormatChanged has already reset it for other formats.
    if (DiscFormat()) grpNorm_->SetItemIndex(choices.TVType);
    ApplyTVType();
    // Only a free picture size is restored, since a disc has just fixed it; a missing text gives
    // -1, which max turns into the first entry.
    if (cboFrameSize_->isEnabledTo(this))
        cboFrameSize_->setCurrentIndex(std::max(0, cboFrameSize_->findText(QString::fromStdString(choices.FrameSize))));
    if (grpFrameRate_->isEnabledTo(this)) grpFrameRate_->setCurrentIndex(index_in(grpFrameRate_, choices.FrameRate));
    chkAVICont_->setChecked(choices.AviContainer);
    grpEffort_->SetItemIndex(choices.Effort);
    chkLoudness_->setChecked(choices.NormaliseLoudness);
    // The target is restored even when normalising is off, so ticking the box later shows the
    // row's value.
    spinLoudnessTarget_->setValue(choices.LoudnessTarget);
}

int TfrmOption::VideoCodecIndex() const
{
    return grpVideoCodec_->currentIndex();
}

int TfrmOption::AudioCodecIndex() const
{
    return grpAudioCodec_->currentIndex();
}

void TfrmOption::SetProbe(TAVProbe* probe)
{
    // The preview must let go of the old prober before it is replaced.
    preview_->WaitIdle();
    probe_ = probe;
    // Without a probe or an opened file (several files at once) both stream numbers are -1.
    const bool loaded = probe && probe->FormatContext();
    video_stream_ = loaded ? probe->FirstVideoStream() : -1;
    audio_stream_ = loaded ? probe->FirstAudioStream() : -1;
    preview_->Prepare(probe, video_stream_);
}

TOutputOptions TfrmOption::BuildOutputOptions(const QString& output_folder) const
{
    // Combines the current choices with what is known of the shown file.
    return quillon::BuildOutputOptions(Choices(), output_folder.toStdString(), Source());
}

TInputOptions TfrmOption::BuildInputOptions() const
{
    return quillon::BuildInputOptions(Source());
}

// What the mapping needs of the shown file, read once the preview has let go of the prober.
ChoiceSource TfrmOption::Source() const
{
    preview_->WaitIdle();
    // With no prober the mapping gets a default ChoiceSource.
    return probe_ ? ChoiceSourceFromProbe(*probe_, video_stream_, audio_stream_) : ChoiceSource{};
}

// Without an output folder the outputs go next to the shown file. With no
// file shown (several files at once) the folder stays empty, and each output
// goes next to its own source.
void TfrmOption::OkClicked()
{
    preview_->WaitIdle();
    // Whitespace alone counts as empty. For a shown file "/videos/a.mkv" the folder becomes
    // "/videos/".
    if (output_folder_.trimmed().isEmpty() && probe_ && probe_->FormatContext())
        output_folder_ = QFileInfo(QString::fromStdString(probe_->FileName())).absolutePath() + QLatin1Char('/');
    accept();
}

void TfrmOption::hideEvent(QHideEvent* event)
{
    // Stops the preview and waits for it before the dialog hides, then collapses Advanced so the
    // next opening starts compact.
    preview_->FormHide();
    preview_->WaitIdle();
    btnAdv_->setChecked(false);
    QDialog::hideEvent(event);
}

} // namespace quillon::app

// What a disc format decides, shown in the controls it takes over: the
// sample rate, the channels, the audio bit rate and, for a VCD, the video
// bit rate. The controls are disabled and show the disc's values; the user's
// own choices come back when another format is chosen.
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <algorithm>
#include <utility>

#include "ChoiceMapping/disc_formats.h"
#include "options/option_dialog.h"
#include "options/option_group.h"

namespace quillon::app {
namespace {

constexpr int stereo_item = 2;

// A rate the disc fixes: the box checked, the slider at the rate (its range
// widened when the disc's rate lies beyond it), both disabled.
void fix_rate(QCheckBox* check, QSlider* slider, int kbps)
{
    check->setChecked(true);
    slider->setMaximum(std::max(slider->maximum(), kbps));
    slider->setValue(kbps);
    check->setEnabled(false);
    slider->setEnabled(false);
}

void free_rate(QCheckBox* check, QSlider* slider, int maximum, bool checked, int kbps)
{
    slider->setMaximum(maximum);
    slider->setValue(kbps);
    check->setEnabled(true);
    check->setChecked(checked);
    slider->setEnabled(checked);
}

} // namespace

void TfrmOption::ShowDiscValues()
{
    ReleaseDiscValues();
    const int format = std::clamp(grpFormats_->currentIndex(), 0, int(OutputFormats().size()) - 1);
    const quillon::DiscFormat* disc = DiscFormatFor(OutputFormats()[format].Target);
    if (!disc) return;
    held_ = ShownHeldChoices();
    grpAudioSampleRate_->ShowFixed(QString::number(disc->SampleRate));
    grpAudioChannels_->ShowFixed(grpAudioChannels_->ItemText(stereo_item));
    fix_rate(chkAudioBitRate_, audio_rate_slider_, disc->AudioBitRate / 1000);
    if (disc->MinVideoBitRate == disc->MaxVideoBitRate) fix_rate(chkVideoBitRate_, video_rate_slider_, disc->MaxVideoBitRate / 1000);
}

TfrmOption::HeldChoices TfrmOption::ShownHeldChoices() const
{
    return {grpAudioSampleRate_->ItemIndex(), grpAudioChannels_->ItemIndex(), chkVideoBitRate_->isChecked(),
            video_rate_slider_->value(),             chkAudioBitRate_->isChecked(),   audio_rate_slider_->value()};
}

TfrmOption::HeldChoices TfrmOption::OwnChoices() const
{
    HeldChoices own = held_.value_or(ShownHeldChoices());
    if (held_ && chkVideoBitRate_->isEnabled()) { // an SVCD's or a DVD's video rate stays the user's to choose
        own.SetVideoBitRate = chkVideoBitRate_->isChecked();
        own.VideoKbps = video_rate_slider_->value();
    }
    return own;
}

void TfrmOption::ReleaseDiscValues()
{
    if (!held_) return;
    const HeldChoices own = *std::exchange(held_, std::nullopt);
    grpAudioSampleRate_->Release();
    grpAudioSampleRate_->SetItemIndex(own.SampleRate);
    grpAudioChannels_->Release();
    grpAudioChannels_->SetItemIndex(own.Channels);
    free_rate(chkAudioBitRate_, audio_rate_slider_, audio_kbps_maximum, own.SetAudioBitRate, own.AudioKbps);
    free_rate(chkVideoBitRate_, video_rate_slider_, video_kbps_maximum, own.SetVideoBitRate, own.VideoKbps);
}

} // namespace quillon::app

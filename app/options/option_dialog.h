// TfrmOption, "Output Options": where the user decides what a file becomes.
// The lists come from the choice tables and the records from the choice
// mapping that the command line uses too; the dialog only shows the choices,
// keeps its controls consistent with the chosen format, and previews the file.
#pragma once

#include <QDialog>
#include <optional>

#include "ChoiceMapping/output_choices.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace quillon {
class TAVProbe;
}

namespace quillon::app {

class OptionGroup;
class PreviewPane;

class TfrmOption : public QDialog {
    Q_OBJECT
public:
    // The bit-rate sliders' ranges (kbit/s); a disc's own rate may widen them while shown.
    static constexpr int video_kbps_maximum = 5000;
    static constexpr int audio_kbps_maximum = 224;

    explicit TfrmOption(QWidget* parent = nullptr);
    ~TfrmOption() override;

    // The prober whose file the dialog shows (it may have none loaded, as
    // when several files are added at once); not owned.
    void SetProbe(TAVProbe* probe);
    int VideoStream() const { return video_stream_; }
    int AudioStream() const { return audio_stream_; }

    // The main window's output folder; OK fills an empty one with the
    // folder of the shown file.
    void SetOutputFolder(const QString& folder) { output_folder_ = folder; }
    QString OutputFolder() const { return output_folder_; }

    // The choices the controls show, and back: the format's rules are applied
    // first, then the other choices restored within them.
    OutputChoices Choices() const;
    void RestoreChoices(const OutputChoices& choices);
    // The hidden video codec and disabled audio codec lists.
    int VideoCodecIndex() const;
    int AudioCodecIndex() const;

    // The records for the prober's file, built by the choice mapping.
    TOutputOptions BuildOutputOptions(const QString& output_folder) const;
    TInputOptions BuildInputOptions() const;

    PreviewPane* Preview() const { return preview_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* MakeChoicesColumn();
    QWidget* MakeAdvancedGroup();
    QWidget* MakeLoudnessGroup();
    QWidget* MakeVolumeGroup();
    QWidget* MakeBitRateGroup();
    void ConnectRules();

    void FormatChanged();
    void FillQuality(const FormatItem& format);
    void ShowDiscValues();
    void ReleaseDiscValues();
    void ApplyTVType();
    void ShowVolume(int position);
    void OkClicked();
    bool DiscFormat() const;
    ChoiceSource Source() const;

    TAVProbe* probe_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    QString output_folder_;
    int chosen_frame_rate_ = 0; // the user's own rate, kept while a disc format fixes it
    // The user's own audio and bit-rate choices, kept while a disc format
    // shows its values in those controls (option_dialog_disc.cpp).
    struct HeldChoices {
        int SampleRate;
        int Channels;
        bool SetVideoBitRate;
        int VideoKbps;
        bool SetAudioBitRate;
        int AudioKbps;
    };
    std::optional<HeldChoices> held_;
    HeldChoices ShownHeldChoices() const; // what those controls show now
    HeldChoices OwnChoices() const;       // the user's: held where a disc decides, shown where it does not

    QComboBox* grpFormats_;
    QComboBox* cmbBitRate_;
    QComboBox* cboFrameSize_;
    QComboBox* grpFrameRate_;
    QComboBox* grpAudioCodec_;
    QComboBox* grpVideoCodec_;
    QLabel* labVideoCodec_;
    OptionGroup* grpAspectRatio_;
    OptionGroup* grpNorm_;
    QPushButton* btnAdv_;
    QWidget* grpAdvanced_;
    QCheckBox* chkAudioVolume_;
    QSlider* volume_slider_;
    QLabel* labVolume_;
    QCheckBox* chkVideoBitRate_;
    QSlider* video_rate_slider_;
    QLabel* labVideBit_;
    QCheckBox* chkAudioBitRate_;
    QSlider* audio_rate_slider_;
    QLabel* labAudioBit_;
    OptionGroup* grpAudioSampleRate_;
    OptionGroup* grpAudioChannels_;
    QCheckBox* chkAVICont_;
    OptionGroup* grpEffort_;
    QCheckBox* chkLoudness_;
    QDoubleSpinBox* spinLoudnessTarget_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    PreviewPane* preview_;
};

} // namespace quillon::app

// The options dialog's preview: one picture of the file, a slider to move
// through it and the time of the shown picture. Pictures are decoded by a
// PreviewGrabber, so the slider stays responsive on long files.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <cstdint>

#include "options/preview_scale.h"

class QLabel;
class QSlider;

namespace quillon {
class TAVProbe;
}

namespace quillon::app {

class PreviewGrabber;

// The picture area: the light "nothing loaded" fill until a picture comes,
// then the picture scaled to fit, keeping its display shape, on black.
class PreviewPicture : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPicture(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture, double display_aspect);
    void Clear();
    const QImage& Picture() const { return picture_; }
    // Where the picture is drawn inside the widget.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    double display_aspect_ = 0;
};

class PreviewPane : public QGroupBox {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Shows the prober's file (it may have none loaded): the scale for its
    // duration and the picture at its start. The file's facts are read here,
    // once; afterwards only the grabber touches the prober, and only while
    // the preview is shown, so a hidden dialog leaves the prober alone.
    void Prepare(TAVProbe* probe, int video_stream);
    // The dialog was hidden: the slider goes back to 0 without decoding.
    void FormHide();
    // Returns once no picture is being decoded; the prober is then free.
    void WaitIdle();

    const PreviewScale& Scale() const { return scale_; }
    QSlider* Slider() const { return trcPreview_; }
    QLabel* PositionLabel() const { return labPosition_; }
    PreviewPicture* Picture() const { return imgPreview_; }
    PreviewGrabber* Grabber() const { return grabber_; }
    // The position of the last picture shown (microseconds), -1 before one.
    qint64 ShownPosition() const { return shown_position_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetupPreviewScale();
    void GrabPreviewFrame();
    void SliderChanged(int position);
    void ShowFrame(const QImage& picture, qint64 position);

    PreviewPicture* imgPreview_;
    QLabel* labPosition_;
    QSlider* trcPreview_;
    PreviewGrabber* grabber_;
    PreviewScale scale_;
    bool updating_ = false;
    bool grab_on_show_ = false; // pictures are decoded only while the preview is shown
    bool has_video_ = false;
    bool still_ = false;
    int64_t duration_ = -1;
    int64_t last_picture_ = -1; // where the video's last picture starts, from the stream's start
    double display_aspect_ = 0;
    qint64 shown_position_ = -1;
};

} // namespace quillon::app

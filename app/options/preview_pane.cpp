/*
 * PreviewPicture paints the latest delivered picture, letterboxed by its display aspect;
 * PreviewPane ties it to a slider and a PreviewGrabber. Prepare reads the file's duration, aspect
 * and last-picture time from the prober once, then SetupPreviewScale sizes the slider under the
 * updating_ flag so its value changes start no decode, and GrabPreviewFrame asks for the slider's
 * position. While the pane is hidden a grab is only remembered in grab_on_show_ and made later by
 * showEvent. Delivered pictures return through FrameReady into ShowFrame.
 */
#include "options/preview_pane.h"

#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Formatting/display_rotation.h"
#include "Probe/av_probe.h"
#include "options/preview_grabber.h"

namespace quillon::app {
namespace {

const QColor nothing_loaded(166, 202, 240);
constexpr int slider_width = 250;

// Resets a flag when the scope ends, however it ends.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// One picture's time before the end of the video (or of the file).
int64_t last_picture_start(const TVideoStreamInfo& video, int64_t file_duration)
{
    // A stream without its own duration uses the file's; with neither there is no last picture
    // (-1).
    const int64_t end = video.DurationUS > 0 ? video.DurationUS : file_duration;
    if (end <= 0) return -1;
    // At 25/1 fps the interval is 1'000'000 * 1 / 25 = 40'000 µs, so a 10 s video's last picture
    // starts at 9'960'000; an unknown rate gives no interval, and the result never drops below 0.
    const int64_t interval =
        video.FrameRateNum > 0 && video.FrameRateDen > 0 ? 1'000'000LL * video.FrameRateDen / video.FrameRateNum : 0;
    return std::max<int64_t>(end - interval, 0);
}

} // namespace

PreviewPicture::PreviewPicture(QWidget* parent) : QWidget(parent)
{
    setObjectName("imgPreview");
    setMinimumSize(228, 159);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPicture::SetPicture(const QImage& picture, double display_aspect)
{
    picture_ = picture;
    display_aspect_ = display_aspect;
    update();
}

void PreviewPicture::Clear()
{
    picture_ = QImage();
    update();
}

QRect PreviewPicture::PictureRect() const
{
    if (picture_.isNull()) return rect();
    // Without a display aspect the pixel shape is used. The picture takes the full width unless
    // that makes it too tall: 16:9 in a 228×159 widget gives 228 / 1.778 + 0.5 → 128 high, which
    // fits, and is centred.
    const double aspect = display_aspect_ > 0 ? display_aspect_ : double(picture_.width()) / picture_.height();
    QSize size(width(), int(width() / aspect + 0.5));
    if (size.height() > height()) size = QSize(int(height() * aspect + 0.5), height());
    QRect area(QPoint(0, 0), size);
    area.moveCenter(rect().center());
    return area;
}

void PreviewPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no picture the light fill, not black, shows that nothing has arrived.
    if (picture_.isNull()) return painter.fillRect(rect(), nothing_loaded);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), picture_);
}

PreviewPane::PreviewPane(QWidget* parent)
    : QGroupBox(tr(" Preview "), parent),
      imgPreview_(new PreviewPicture),
      labPosition_(new QLabel(tr("0.000 sec "))),
      trcPreview_(new QSlider(Qt::Horizontal)),
      grabber_(new PreviewGrabber(this))
{
    QFont normal = font();
    normal.setBold(false); // set explicitly, so the children do not inherit the caption's weight
    QFont bold = normal;
    bold.setBold(true);
    setFont(bold); // the caption only: the children get the normal font back
    QWidget* area = new QWidget;
    area->setFont(normal);
    area->setObjectName("panPreview");
    area->setAutoFillBackground(true);
    QPalette dark = area->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    area->setPalette(dark);
    labPosition_->setObjectName("labPosition");
    labPosition_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QVBoxLayout* area_layout = new QVBoxLayout(area);
    area_layout->addWidget(imgPreview_, 1);
    area_layout->addWidget(labPosition_);

    trcPreview_->setObjectName("trcPreview");
    trcPreview_->setFont(normal);
    trcPreview_->setFixedWidth(slider_width);
    trcPreview_->setTickPosition(QSlider::TicksAbove);
    // A single position until Prepare sets the scale.
    trcPreview_->setRange(0, 0);
    trcPreview_->setAccessibleName(tr("Preview position"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addWidget(trcPreview_, 0, Qt::AlignHCenter);

    connect(trcPreview_, &QSlider::valueChanged, this, &PreviewPane::SliderChanged);
    connect(grabber_, &PreviewGrabber::FrameReady, this, &PreviewPane::ShowFrame);
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::Prepare(TAVProbe* probe, int video_stream)
{
    // The old picture goes first, and SetSource waits for any decode still using the old source.
    imgPreview_->Clear();
    shown_position_ = -1;
    grabber_->SetSource(probe, video_stream);
    const bool loaded = probe && probe->FormatContext();
    has_video_ = loaded && probe->VideoStreamCount() > 0;
    still_ = loaded && probe->IsStillPicture();
    duration_ = -1;
    last_picture_ = -1;
    display_aspect_ = 0;
    if (loaded) {
        TFileStreamInfo file;
        probe->GetFileStreamInfo(file);
        duration_ = file.Duration;
    }
    if (has_video_) {
        TVideoStreamInfo video;
        probe->GetVideoStreamInfo(video_stream, video);
        display_aspect_ = video.DisplayAspectRatio;
        // The grabber turns a rotated stream's pictures upright, so their shape turns too.
        if (display_rotation(probe->FormatContext()->streams[video_stream]) % 180 && display_aspect_ > 0)
            display_aspect_ = 1 / display_aspect_;
        // Needs the video's frame rate, so it is only worked out when there is a video stream.
        last_picture_ = last_picture_start(video, duration_);
    }
    imgPreview_->setToolTip(loaded ? QString::fromStdString(probe->InfoText()) : QString());
    SetupPreviewScale();
    GrabPreviewFrame();
}

void PreviewPane::SetupPreviewScale()
{
    FlagScope updating(updating_);
    trcPreview_->setEnabled(!still_); // a still picture has no position to choose
    // With the range 0..0 the slider sits at its maximum, so GrabPreviewFrame takes the still
    // branch and asks for duration_.
    if (still_) return trcPreview_->setRange(0, 0);
    scale_ = PreviewScaleFor(duration_, slider_width);
    trcPreview_->setTickInterval(scale_.TickInterval);
    trcPreview_->setRange(0, scale_.Units);
    trcPreview_->setSingleStep(scale_.SingleStep);
    trcPreview_->setPageStep(scale_.PageStep);
    // Under updating_ these value changes start no decode; Prepare grabs afterwards.
    trcPreview_->setValue(0);
}

// At the slider's end the video's last picture (the file's duration, as
// the position asked for); a still picture has only the one.
void PreviewPane::GrabPreviewFrame()
{
    if (updating_ || !has_video_) return;
    // Remembered for showEvent; a hidden pane asks the grabber for nothing.
    if (!isVisible()) return void(grab_on_show_ = true);
    const int position = trcPreview_->value();
    // Below the end, slider units times the step give microseconds: unit 1234 at a 1000 µs step
    // asks for 1.234 s.
    if (position < trcPreview_->maximum()) return grabber_->Request(position * scale_.Step);
    if (still_) return grabber_->Request(duration_);
    // The end position asks for the last picture; the grabber falls back to duration_ when it
    // finds none there.
    grabber_->RequestLast(duration_, last_picture_);
}

void PreviewPane::SliderChanged(int position)
{
    GrabPreviewFrame();
    // The label follows the slider even under updating_, so it reads 0.000 after a new scale.
    labPosition_->setText(FormatSeconds(position * scale_.Step) + QStringLiteral(" sec "));
}

void PreviewPane::ShowFrame(const QImage& picture, qint64 position)
{
    imgPreview_->SetPicture(picture, display_aspect_);
    shown_position_ = position;
}

void PreviewPane::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    // Only a grab deferred while hidden is made now; the flag is cleared either way.
    if (!std::exchange(grab_on_show_, false)) return;
    GrabPreviewFrame();
}

void PreviewPane::FormHide()
{
    grab_on_show_ = false;
    FlagScope updating(updating_);
    // A maximum of 0 pulls the value to 0, and updating_ keeps that from decoding; only the next
    // Prepare restores the range.
    trcPreview_->setMaximum(0);
}

void PreviewPane::WaitIdle()
{
    grabber_->WaitIdle();
}

} // namespace quillon::app

/*
 * Shows engine preview frames in a Qt tool window. Engine threads call QtPreviewer::ShowFrame,
 * which runs the window work on the UI thread through the hand-off and returns whether previewing
 * should go on. The first frame creates the window, sizes it and centres it on the primary screen.
 * Each frame is copied into the window's own canvas, which paintEvent draws either one to one or
 * scaled to the window.
 */
#include "run/preview_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "Bitmap/bitmap.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace quillon::app {

QString PreviewTimeText(int64_t pts)
{
    if (pts == AV_NOPTS_VALUE) return QStringLiteral("N/A");
    const int64_t seconds = pts / 1000000;
    // Example: 90 500 000 gives 90 seconds and 500 milliseconds, shown as "00:01:30.500".
    const int64_t milliseconds = (pts % 1000000) * 1000 / 1000000;
    return QString::asprintf("%.2d:%.2d:%.2d.%.3d", static_cast<int>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                             static_cast<int>(milliseconds));
}

PreviewWindow::PreviewWindow()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // paintEvent fills the whole window from the canvas, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// An HD picture at its own size would cover the main window.
QSize PreviewWindowSize(QSize picture, QSize screen)
{
    const QSize room = screen / 2;
    if (screen.isEmpty() || (picture.width() <= room.width() && picture.height() <= room.height())) return picture;
    // Example: a 1920x1080 picture on a 1920x1080 screen gets room 960x540 and is scaled to
    // 960x540, while a 640x480 picture fits and keeps its size; expandedTo keeps at least one
    // pixel each way.
    return picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void PreviewWindow::ShowPicture(const QImage& picture, int64_t pts)
{
    if (canvas_.isNull()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        setFixedSize(PreviewWindowSize(picture.size(), available.size()));
        canvas_ = QImage(picture.size(), QImage::Format_RGB32);
        canvas_.fill(Qt::black);
        if (screen) move(available.center() - rect().center());
        show();
    }
    setWindowTitle(PreviewTimeText(pts));
    // Drawing into canvas_ copies the pixels, because the picture handed in by ShowFrame only
    // wraps the engine's bitmap for the length of that call.
    QPainter(&canvas_).drawImage(0, 0, picture);
    update();
}

void PreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (canvas_.size() == size()) {
        painter.drawImage(0, 0, canvas_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), canvas_);
}

// A drag anywhere in the window moves it, as a drag on a caption would.
void PreviewWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    closed_ = true;
    event->accept();
}

QtPreviewer::QtPreviewer(std::shared_ptr<MainThreadHandoff> handoff) : handoff_(std::move(handoff)) {}

QtPreviewer::~QtPreviewer()
{
    // The window is a UI-thread widget, so it is deleted there; deleting a null window_ does
    // nothing.
    handoff_->RunOnMain([this] { delete window_; });
}

// The picture is only read while the engine's thread waits here, so the
// window draws straight from the bitmap's rows without a copy of its own.
bool QtPreviewer::ShowFrame(const TBitmap& picture, int, int64_t pts)
{
    if (closed_) return false;
    handoff_->RunOnMain([&] {
        // A window the user closed ends previewing: closed_ makes this call and every later one
        // return false.
        if (window_ && window_->Closed()) {
            closed_ = true;
            return;
        }
        if (picture.Empty()) return;
        if (!window_) window_ = new PreviewWindow;
        const QImage rows(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(),
                          QImage::Format_BGR888);
        window_->ShowPicture(rows, pts);
    });
    return !closed_;
}

void RegisterPreviewWindows(std::shared_ptr<MainThreadHandoff> handoff)
{
    SetPreviewerFactory([handoff] { return std::make_unique<QtPreviewer>(handoff); });
}

} // namespace quillon::app

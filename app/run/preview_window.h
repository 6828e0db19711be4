// The engine's preview window in Qt: a small tool window on top of the others,
// sized by the first picture, with the picture's time in its caption; it can
// be dragged from anywhere in it, and closing it ends previewing for its task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <QImage>
#include <QString>
#include <QWidget>

#include "Component/main_thread_handoff.h"
#include "Previewer/previewer.h"

namespace quillon::app {

// "01:02:03.456" for 3 723 456 789 microseconds; "N/A" without a time.
QString PreviewTimeText(int64_t pts);

// The previewer's size for its first picture on a screen of the given size:
// the picture's own, or scaled down with its shape to half the screen each way.
QSize PreviewWindowSize(QSize picture, QSize screen);

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    PreviewWindow();
    // Draws the picture at (0, 0); the first one sizes the window.
    void ShowPicture(const QImage& picture, int64_t pts);
    bool Closed() const { return closed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QImage canvas_; // what the window shows, kept for repaints
    std::atomic<bool> closed_{false};
};

// One engine's previewer: every window step runs on the UI thread through the
// hand-off while the engine's thread waits.
class QtPreviewer : public TPreviewer {
public:
    explicit QtPreviewer(std::shared_ptr<MainThreadHandoff> handoff);
    ~QtPreviewer() override;
    bool ShowFrame(const TBitmap& picture, int frame_number, int64_t pts) override;
    // The window, once the first frame made it (UI thread only).
    PreviewWindow* Window() const { return window_; }

private:
    std::shared_ptr<MainThreadHandoff> handoff_;
    PreviewWindow* window_ = nullptr; // UI thread only
    std::atomic<bool> closed_{false};
};

// Makes the engines show their previews in PreviewWindow, handed over
// through this hand-off (the component's).
void RegisterPreviewWindows(std::shared_ptr<MainThreadHandoff> handoff);

} // namespace quillon::app

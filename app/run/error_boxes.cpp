/*
 * Reports errors in boxes that never wait for the user: each box is non-modal and frees itself
 * when closed. A process-wide query, swapped under a mutex, decides whether exception boxes are
 * shown, and GuardedCall sends anything a handler throws to ShowAppException.
 */
#include "run/error_boxes.h"

#include <mutex>

#include <QApplication>
#include <QMetaObject>

#include "FFmpeg/ffmpeg_exception.h"

namespace quillon::app {

namespace {

std::mutex query_lock;
std::function<bool()>& suppressed_query()
{
    static std::function<bool()> query;
    return query;
}

QString application_title()
{
    return QApplication::applicationName();
}

// A box that frees itself when closed; the caller does not wait for it.
QMessageBox* open_box(QMessageBox::Icon icon, const QString& text, QWidget* parent = nullptr)
{
    auto* box = new QMessageBox(icon, application_title(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

} // namespace

void SetDialogsSuppressedQuery(std::function<bool()> query)
{
    std::lock_guard guard(query_lock);
    suppressed_query() = std::move(query);
}

bool DialogsSuppressed()
{
    // The query is copied under the lock and called outside it, so a slow query, or one that sets
    // a new query, neither holds nor retakes the lock; with no query set, dialogs are allowed.
    std::function<bool()> query;
    {
        std::lock_guard guard(query_lock);
        query = suppressed_query();
    }
    return query && query();
}

void ShowFailureBox(const QString& text)
{
    // Queued to the application object, so the box is built on that object's thread even when a
    // worker calls this.
    QMetaObject::invokeMethod(qApp, [text] { open_box(QMessageBox::Warning, text); }, Qt::QueuedConnection);
}

QMessageBox* OpenFailureBox(QWidget* parent, const QString& text)
{
    return open_box(QMessageBox::Warning, text, parent);
}

QString ExceptionText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
    return message;
}

void ShowAppException(const std::exception& exception)
{
    if (DialogsSuppressed()) return;
    const bool engine = dynamic_cast<const FFmpegException*>(&exception) != nullptr;
    open_box(engine ? QMessageBox::Warning : QMessageBox::Critical,
             ExceptionText(QString::fromUtf8(exception.what())));
}

void ShowAppException(std::exception_ptr exception)
{
    try {
        // Rethrowing recovers the exception's type; anything not derived from std::exception is
        // shown as "Unknown error".
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        ShowAppException(e);
    } catch (...) {
        ShowAppException(std::runtime_error("Unknown error"));
    }
}

void GuardedCall(const std::function<void()>& handler)
{
    try {
        // Catching everything keeps exceptions from leaving a Qt event handler.
        handler();
    } catch (...) {
        ShowAppException(std::current_exception());
    }
}

QList<QMessageBox*> OpenMessageBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes << box;
    return boxes;
}

} // namespace quillon::app

/*
 * Implements the window suites' helpers. Clips generates media into one process-wide scratch
 * folder on first request; Window owns a main window whose file and folder dialogs return the
 * test's chosen_files and chosen_folder, and it waits on AddingFinished after adds and drops.
 * EditSettings, MessageCatcher and NextBoxAnswer answer modal dialogs, which run their own event
 * loop: each acts from inside that loop, through an application-wide event filter or a polling
 * timer, and queues its answer instead of blocking. OpenedUrls takes over the desktop's handler
 * for file URLs while it lives.
 */
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <fstream>

namespace quillon::apptest {

std::filesystem::path Clips::Folder()
{
    // Static local: one folder per process, made on the first call.
    static test::ScratchDir folder("app-clips");
    return folder.path();
}

QString Clips::Make(const QString& name, fixtures::ClipSpec spec)
{
    const std::filesystem::path path = Folder() / name.toStdString();
    // An existing file is reused as it is, so the first spec given for a name wins.
    if (!std::filesystem::exists(path)) {
        // Exactly 320x240 becomes 160x120 and exactly 2 s becomes 1 s; any other size or length
        // passes through unchanged.
        if (spec.width == 320 && spec.height == 240) spec.width = 160, spec.height = 120;
        if (spec.duration == 2.0) spec.duration = 1.0;
        fixtures::make_clip(path, spec);
    }
    return QString::fromStdString(path.string());
}

QString Clips::NotMedia(const QString& name)
{
    const std::filesystem::path path = Folder() / name.toStdString();
    // Rewritten on every call, unlike Make.
    std::ofstream(path) << "this is not a video\n";
    return QString::fromStdString(path.string());
}

Window::Window() : window(std::make_unique<app::TfrmMain>())
{
    window->SetOutputChooser(std::make_unique<app::DefaultOutputChooser>());
    window->ChooseFiles = [this] { return chosen_files; };
    window->BrowseForFolder = [this](const QString&) { return chosen_folder; };
}

Window::~Window() = default;

bool Window::WaitAdded()
{
    // Returns at once when no adding is under way, since no AddingFinished would come.
    if (!window->IsAdding()) return true;
    QSignalSpy finished(window.get(), &app::TfrmMain::AddingFinished);
    // Waits at most 60 s; false on timeout.
    return finished.wait(60000);
}

bool Window::AddVideo(const QStringList& files)
{
    chosen_files = files;
    // Triggering bAdd makes the window call ChooseFiles, which returns the files set just above.
    Action("bAdd")->trigger();
    return WaitAdded();
}

bool Window::Drop(const QStringList& paths)
{
    window->DropFiles(paths);
    return WaitAdded();
}

QString Window::Log() const { return Find<QPlainTextEdit>("mmoLog")->toPlainText(); }

int Window::Blocks(const QString& message) const
{
    // Counts the log lines that begin with the message, escaped so its characters match literally;
    // "Error" also counts a line "Error: x".
    return int(Log().split('\n').filter(QRegularExpression("^" + QRegularExpression::escape(message))).size());
}

void Window::Select(int row)
{
    QTableView* list = Find<QTableView>("lvFiles");
    // The selection is cleared first, so only the given row ends up selected; a negative row
    // leaves nothing selected.
    list->selectionModel()->clearSelection();
    if (row >= 0)
        list->selectionModel()->select(window->Files->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QAction* Window::Action(const char* name) const
{
    QAction* found = Find<QAction>(name);
    // qFatal ends the test process, so a renamed action stops the suite at this call instead of
    // returning null.
    if (!found) qFatal("the window has no action %s", name);
    return found;
}

// The dialog is answered from the event of its showing, inside its own loop.
void Window::EditSettings(const std::function<void(QDialog& dialog)>& edit, const std::function<void()>& open)
{
    struct OnShow : QObject {
        std::function<void(QDialog&)> edit;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* dialog = qobject_cast<QDialog*>(watched);
            // Only the first Show of a dialog named frmSettings is handled; exchange empties edit
            // below, so later Show events pass straight through.
            if (!edit || event->type() != QEvent::Show || !dialog || dialog->objectName() != "frmSettings") return false;
            // Queued instead of run inside the filter, so the edit runs from the dialog's own loop
            // once it is showing; Esc then closes it.
            QMetaObject::invokeMethod(
                dialog,
                [dialog, edit = std::exchange(this->edit, nullptr)] {
                    edit(*dialog);
                    QTest::keyClick(dialog, Qt::Key_Escape);
                },
                Qt::QueuedConnection);
            return false;
        }
    } on_show;
    on_show.edit = edit;
    qApp->installEventFilter(&on_show);
    if (open) open();
    else Action("Settings1")->trigger();
    // The filter is removed only after open returns; for a modal dialog that is after Esc closed
    // it.
    qApp->removeEventFilter(&on_show);
}

struct MessageCatcher::Impl {
    QTimer timer;
    QStringList texts;
};

MessageCatcher::MessageCatcher() : impl_(std::make_unique<Impl>())
{
    // Every 10 ms the active modal widget is checked; a message box has its text kept and is
    // accepted, and other modal widgets are left alone.
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            impl->texts << box->text();
            box->accept();
        }
    });
    impl_->timer.start(10);
}

MessageCatcher::~MessageCatcher() = default;

QStringList MessageCatcher::texts() const { return impl_->texts; }

NextBoxAnswer::NextBoxAnswer(int button) : button_(button) { qApp->installEventFilter(this); }

NextBoxAnswer::~NextBoxAnswer() { qApp->removeEventFilter(this); }

bool NextBoxAnswer::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QMessageBox*>(watched);
    // Only the first modal message box is answered; answered then lets every later one pass.
    if (answered || event->type() != QEvent::Show || !box || !box->isModal()) return false;
    answered = true;
    text = box->text();
    owner = box->parentWidget();
    // The QPointer guards the queued click: if the box is gone by then, nothing is clicked.
    QPointer<QMessageBox> shown(box);
    QMetaObject::invokeMethod(
        this,
        [shown, button = button_] {
            if (shown) shown->button(QMessageBox::StandardButton(button))->click();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace quillon::apptest

#include <QDesktopServices>

namespace quillon::apptest {

// While this object lives, file URLs opened through QDesktopServices go to its open slot instead
// of the desktop.
OpenedUrls::OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }

OpenedUrls::~OpenedUrls() { QDesktopServices::unsetUrlHandler("file"); }

} // namespace quillon::apptest

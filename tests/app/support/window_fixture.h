// What the window suites share: generated clips, a main window driven
// without system dialogs, waiting for added files and answering message boxes.
#pragma once

#include <QAction>
#include <QDialog>
#include <QString>
#include <functional>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "fixtures/fixture.h"
#include "main/main_window.h"
#include "support/test_support.h"

namespace quillon::apptest {

// A folder of the suite's clips, made once per process.
class Clips {
public:
    // A short clip (1 s, 160x120) of the container, named `name`.
    static QString Make(const QString& name, fixtures::ClipSpec spec = {});
    // A file that is not media.
    static QString NotMedia(const QString& name);
    static std::filesystem::path Folder();
};

// A main window whose chooser is the stand-in and whose open dialog and
// folder browser answer with what the test sets.
struct Window {
    Window();
    ~Window();
    app::TfrmMain& operator*() { return *window; }
    app::TfrmMain* operator->() { return window.get(); }

    // Add Video with these files chosen in the open dialog; waits for the rows.
    bool AddVideo(const QStringList& files);
    // A drop of these paths; waits for the rows when any were taken.
    bool Drop(const QStringList& paths);
    // Waits until the adding thread has finished (true when it did).
    bool WaitAdded();
    QString Log() const;
    int Blocks(const QString& message) const; // how often the log holds the message line
    void Select(int row);
    // The window's controls, found by their object names ("bStart", "lvFiles", ...).
    QAction* Action(const char* name) const;
    template <typename Control>
    Control* Find(const char* name) const
    {
        return window->findChild<Control*>(QString::fromLatin1(name));
    }
    // The settings dialog from Help & Settings (or as `open` asks for it):
    // `edit` changes its controls while it is open, then Esc closes it as a
    // user would.
    void EditSettings(const std::function<void(QDialog& dialog)>& edit, const std::function<void()>& open = {});

    std::unique_ptr<app::TfrmMain> window;
    QStringList chosen_files;
    QString chosen_folder;
};

// Answers the next message boxes with OK and keeps their texts.
class MessageCatcher {
public:
    MessageCatcher();
    ~MessageCatcher();
    QStringList texts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Answers the next message box shown modally with `button` as soon as it is
// shown (from the event of its showing), and keeps its text and owner.
class NextBoxAnswer : public QObject {
public:
    explicit NextBoxAnswer(int button);
    ~NextBoxAnswer() override;
    bool answered = false;
    QString text;
    QWidget* owner = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int button_;
};

} // namespace quillon::apptest

#include <QObject>
#include <QUrl>

namespace quillon::apptest {

// Takes the desktop's "open" requests for local files while it lives.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls();
    ~OpenedUrls() override;
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace quillon::apptest

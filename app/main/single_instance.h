// One window per user: a second `quillon-gui FILE...` hands its files to the
// window that is already open (they are added as if dropped on its list) and
// exits. The open window listens on a local socket whose name is the user's.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace quillon::app {

class TfrmMain;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's name: in the user's runtime folder, else one per user id.
    static QString ServerName();
    // Sends the files (absolute paths) to the running window. True when a
    // window took them, so this process has nothing left to do.
    static bool HandOver(const QStringList& files);

    // Files handed over come to this window, which is brought forward.
    explicit SingleInstance(TfrmMain& window);
    // Starts listening (a stale socket of a crashed window is replaced).
    bool Listen();

signals:
    // A second process handed these files over (may be empty: show the window).
    void FilesReceived(const QStringList& files);

private:
    void take_connection();
    QLocalServer* server_ = nullptr;
};

} // namespace quillon::app

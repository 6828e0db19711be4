/*
 * Lets a second launch pass its files to the window already open, over a local socket named per
 * user. HandOver connects, writes the paths as UTF-8 lines ended by an empty line, and waits for a
 * one-byte "1" reply. In the open window, SingleInstance listens on that name, gathers each
 * connection's bytes until the message is complete, answers "1" and emits FilesReceived. That
 * signal reaches the window queued, and the window is raised and given the files as a drop.
 */
#include "main/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

#include "main/main_window.h"

namespace quillon::app {
namespace {

// Each of HandOver's three waits (connect, write, reply) may take this long, so a silent window
// delays the sender by up to three times this.
constexpr int hand_over_ms = 3000;

// The files as sent: one UTF-8 path per line, ended by an empty line.
QByteArray encode_files(const QStringList& files)
{
    QByteArray message;
    for (const QString& file : files) message += file.toUtf8() + '\n';
    // An empty list is sent as a single newline, which the receiver also treats as a complete
    // message.
    return message + '\n';
}

QStringList decode_files(const QByteArray& message)
{
    QStringList files;
    // Empty lines are skipped, so the closing blank line yields no entry and an empty list decodes
    // to no files.
    for (const QByteArray& line : message.split('\n'))
        if (!line.isEmpty()) files << QString::fromUtf8(line);
    return files;
}

} // namespace

QString SingleInstance::ServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/quillon-gui.socket");
    // Without a runtime folder the name carries the user id, so two users on one machine get
    // different sockets.
    return QStringLiteral("quillon-gui-%1").arg(getuid());
}

bool SingleInstance::HandOver(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(hand_over_ms)) return false;
    socket.write(encode_files(files));
    if (!socket.waitForBytesWritten(hand_over_ms)) return false;
    // The window answers with one byte once it has the whole list.
    return socket.waitForReadyRead(hand_over_ms) && socket.read(1) == "1";
}

SingleInstance::SingleInstance(TfrmMain& window) : QObject(&window), server_(new QLocalServer(this))
{
    // Restricts connections to the user who owns the server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::take_connection);
    connect(this, &SingleInstance::FilesReceived, &window, [&window](const QStringList& files) {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
        window.DropFiles(files);
    }, Qt::QueuedConnection); // the options dialog opens after the sender has its answer
}

bool SingleInstance::Listen()
{
    // A first failure is taken to mean a leftover socket file; it is removed and listening is
    // tried once more.
    if (server_->listen(ServerName())) return true;
    // Nobody answered HandOver, so a socket left behind is stale.
    QLocalServer::removeServer(ServerName());
    return server_->listen(ServerName());
}

void SingleInstance::take_connection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each socket deletes itself once the sender disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by the lambda across calls because readyRead can fire several times for one
        // message.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            // Waits until the message ends with the blank line: "a\n" keeps waiting, while "a\n\n"
            // or a lone "\n" is answered and decoded.
            if (!received->endsWith("\n\n") && *received != "\n") return;
            socket->write("1");
            socket->flush();
            emit FilesReceived(decode_files(*received));
        });
    }
}

} // namespace quillon::app

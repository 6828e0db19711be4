// One window per user: a second quillon-gui process hands its files to the
// open window and exits; a socket left by a window that died is no obstacle.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "main/single_instance.h"
#include "support/window_fixture.h"

using quillon::app::SingleInstance;
using quillon::apptest::Clips;
using quillon::apptest::Window;

namespace {

QString gui_program() { return QString::fromStdString((quillon::test::build_dir() / "bin" / "quillon-gui").string()); }

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A runtime folder of the suite's own, so no window of the user's answers.
        QVERIFY(runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        QVERIFY(SingleInstance::ServerName().startsWith(runtime_.path()));
    }

    void ASecondProcessHandsItsFileToTheOpenWindowAndExits()
    {
        Window w;
        auto* instance = new SingleInstance(*w);
        QVERIFY(instance->Listen());
        QSignalSpy received(instance, &SingleInstance::FilesReceived);
        QSignalSpy added(w.window.get(), &quillon::app::TfrmMain::AddingFinished);
        const QString clip = Clips::Make("handed.avi");

        QProcess second;
        second.setWorkingDirectory(QFileInfo(clip).absolutePath());
        second.start(gui_program(), {QFileInfo(clip).fileName()}); // relative: resolved by the sender
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(received.wait(20000));
        QCOMPARE(received.first().first().toStringList(), QStringList{clip});
        QVERIFY2(second.waitForFinished(20000), "the second process kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(added.wait(60000));
        QCOMPARE(w->Files->Count(), 1);
        QCOMPARE(w->Files->Row(0).InputPath, clip);
    }

    void ASocketLeftByADeadWindowIsReplaced()
    {
        // A socket file nobody listens on, as a window that died leaves it.
        const QByteArray path = SingleInstance::ServerName().toUtf8();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
        QVERIFY(QFileInfo::exists(SingleInstance::ServerName()));

        QElapsedTimer clock;
        clock.start();
        QVERIFY2(!SingleInstance::HandOver({Clips::Make("handed.avi")}), "a dead window took the files");
        QVERIFY(clock.elapsed() < 2000);
        Window w;
        QVERIFY((new SingleInstance(*w))->Listen());
    }

private:
    QTemporaryDir runtime_;
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"

// Keeping the machine awake during a run: the login manager is asked to block
// sleep (and only sleep) and the session's power manager likewise; the screen
// saver is never asked, so an unattended machine still locks. The services
// are stand-ins on a private message bus started by the suite.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include "run/desktop_session.h"

using quillon::app::SleepInhibitor;

namespace {

// What the stand-in services were asked, from their thread.
struct Calls {
    std::mutex lock;
    QStringList asked; // "service method argument"
    void add(const QString& call)
    {
        std::lock_guard guard(lock);
        asked << call;
    }
    QStringList all()
    {
        std::lock_guard guard(lock);
        return asked;
    }
};
Calls calls;
int login_pipe[2] = {-1, -1}; // the read end goes to the caller; the write end tells whether it still holds it

} // namespace

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    uint Inhibit(const QString&, const QString&)
    {
        calls.add("ScreenSaver Inhibit");
        return 11;
    }
    void UnInhibit(uint) { calls.add("ScreenSaver UnInhibit"); }
};

class FakePowerManagement : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public slots:
    uint Inhibit(const QString&, const QString&)
    {
        calls.add("PowerManagement Inhibit");
        return 22;
    }
    void UnInhibit(uint cookie) { calls.add(QString("PowerManagement UnInhibit %1").arg(cookie)); }
};

class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        calls.add("login1 Inhibit " + what + " " + mode);
        QDBusUnixFileDescriptor handed(login_pipe[0]); // a copy of the read end travels with the answer
        ::close(std::exchange(login_pipe[0], -1));
        return handed;
    }
};

class SleepInhibitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon is missing");
        QVERIFY(bus_.waitForReadyRead(10000));
        const QByteArray address = bus_.readLine().trimmed();
        // The session and the "system" bus are both the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QVERIFY(::pipe(login_pipe) == 0);

        services_thread_.start();
        QDBusConnection fakes = QDBusConnection::connectToBus(QString::fromUtf8(address), "fakes");
        QVERIFY(fakes.isConnected());
        const struct {
            QObject* object;
            const char* service;
            const char* path;
        } services[] = {{new FakeScreenSaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                        {new FakePowerManagement, "org.freedesktop.PowerManagement.Inhibit",
                         "/org/freedesktop/PowerManagement/Inhibit"},
                        {new FakeLogin, "org.freedesktop.login1", "/org/freedesktop/login1"}};
        for (const auto& s : services) {
            s.object->moveToThread(&services_thread_); // answers while the caller blocks
            QVERIFY(fakes.registerObject(s.path, s.object, QDBusConnection::ExportAllSlots));
            QVERIFY(fakes.registerService(s.service));
        }
    }

    void OnlySleepIsBlockedAndReleased()
    {
        SleepInhibitor inhibitor;
        inhibitor.Acquire("Converting 3 files");
        QVERIFY(inhibitor.Held());
        QCOMPARE(calls.all(), (QStringList{"PowerManagement Inhibit", "login1 Inhibit sleep block"}));
        pollfd writer{login_pipe[1], POLLOUT, 0};
        QCOMPARE(::poll(&writer, 1, 0), 1);
        QVERIFY2(!(writer.revents & POLLERR), "the login manager's lock was not kept");

        inhibitor.Release();
        QVERIFY(!inhibitor.Held());
        QCOMPARE(calls.all().last(), QString("PowerManagement UnInhibit 22"));
        QVERIFY(::poll(&writer, 1, 0) == 1 && (writer.revents & POLLERR)); // the lock's descriptor is closed
        for (const QString& call : calls.all()) QVERIFY2(!call.startsWith("ScreenSaver"), qPrintable(call));
    }

    void cleanupTestCase()
    {
        services_thread_.quit();
        services_thread_.wait();
        bus_.kill();
        bus_.waitForFinished();
    }

private:
    QProcess bus_;
    QThread services_thread_;
};

QTEST_MAIN(SleepInhibitTest)
#include "sleep_inhibit_test.moc"

/*
 * Talks to desktop services over D-Bus. Acquire asks the session's power-management service and
 * the login manager on the system bus to hold off sleep, keeping a cookie from the first and a
 * file descriptor from the second, and Release gives both back. Each service is looked up before
 * it is called, and each call through call() blocks for at most call_timeout_ms, so a missing or
 * silent service costs a run no more than that wait. NotifyDesktop posts a notification without
 * waiting for it, and RunSummaryText builds the end-of-run sentence from a RunCounts.
 */
#include "run/desktop_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quillon::app {

namespace {

// Upper bound on each blocking call made through call().
constexpr int call_timeout_ms = 2000;

bool has_service(const QDBusConnection& bus, const QString& service)
{
    // Yields false rather than an error when the bus is not connected or has no interface object,
    // so Acquire and NotifyDesktop simply skip that service.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

QDBusMessage call(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, call_timeout_ms);
}

const QString power_management = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString notifications = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// Sleep only: the screen still blanks and locks while an unattended run goes
// on. The login manager blocks suspending; a desktop whose power manager
// suspends on its own (KDE) is asked through its power-management service.
void SleepInhibitor::Acquire(const QString& reason)
{
    // A second Acquire while anything is held does nothing, so no second cookie or descriptor is
    // taken and then lost.
    if (Held()) return;
    const QString who = QCoreApplication::applicationName();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (has_service(session, power_management)) {
        const QDBusMessage reply = call(session, power_management, "/org/freedesktop/PowerManagement/Inhibit",
                                        power_management, "Inhibit", {who, reason});
        // Only a real reply carrying a value sets the cookie; an error or a timeout leaves it at
        // 0, which Held and Release read as none taken.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            power_cookie_ = reply.arguments().first().toUInt();
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (has_service(system, login1)) {
        const QDBusMessage reply = call(system, login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        "Inhibit", {QStringLiteral("sleep"), who, reason, QStringLiteral("block")});
        // The reply carries a descriptor, and keeping it open is what keeps the login manager's
        // block on sleep.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            login_lock_ = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    }
}

void SleepInhibitor::Release()
{
    if (power_cookie_ != 0) {
        call(QDBusConnection::sessionBus(), power_management, "/org/freedesktop/PowerManagement/Inhibit",
             power_management, "UnInhibit", {power_cookie_});
        power_cookie_ = 0;
    }
    login_lock_ = QDBusUnixFileDescriptor(); // closing our copy of the descriptor ends the inhibition
}

bool NotifyDesktop(const QString& summary, const QString& body)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!has_service(session, notifications)) return false;
    QDBusMessage message = QDBusMessage::createMethodCall(notifications, "/org/freedesktop/Notifications",
                                                          notifications, "Notify");
    // The arguments follow the notification spec's Notify call: the app name, 0 to open a new
    // notification rather than replace one, no icon, the summary, the body, no actions, no hints,
    // and -1 for the server's default timeout.
    message.setArguments({QCoreApplication::applicationName(), 0u, QString(), summary, body, QStringList(),
                          QVariantMap(), -1});
    // send only queues the call and does not wait for the reply, so true means the call could be
    // sent, not that anything was shown.
    return session.send(message);
}

QString RunSummaryText(const RunCounts& counts)
{
    QStringList parts{counts.converted == 1 ? QStringLiteral("1 file converted")
                                            : QString("%1 files converted").arg(counts.converted)};
    // Example: converted 3 and failed 1 give the parts "3 files converted" and "1 failed", joined
    // as "3 files converted, 1 failed."; zero counts are left out, but the converted part is
    // always present, so 0 converted reads "0 files converted".
    for (const auto& [count, what] : {std::pair{counts.failed, "failed"}, {counts.stopped, "stopped"},
                                      {counts.not_started, "not started"}})
        if (count > 0) parts << QString("%1 %2").arg(count).arg(QLatin1String(what));
    return parts.join(QStringLiteral(", ")) + '.';
}

} // namespace quillon::app

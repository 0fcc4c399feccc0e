// SPDX-License-Identifier: GPL-3.0-or-later
// A secret service that never answers, as a hung keyring daemon: it owns the
// service's name on the session bus and takes every call to every object without a
// reply, so each caller waits until it gives up. It ends by itself after ten minutes,
// or once its bus has gone.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

class Silent : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Silent silent;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "silent-secret-service: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QTimer::singleShot(std::chrono::minutes(10), &app, &QCoreApplication::quit);
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, &app, [&] {
        if (!QDBusConnection::sessionBus().isConnected())
            app.quit();
    });
    alive.start(std::chrono::seconds(1));
    return app.exec();
}

#include "gui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace velmora {

namespace {

// The lock is held only while one start looks and sets up its application object, well under a
// second; the wait is generous for a loaded machine.
constexpr int kLockWaitMs = 10000;
constexpr int kConnectWaitMs = 2000;
const QByteArray kWakeRequest = QByteArrayLiteral("wake\n");

}  // namespace

QString SingleInstance::BaseName(const QString& title) {
    QString name;
    for (QChar c : title.toLower()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain) {
            name += c;
        } else if (!name.endsWith('-')) {
            name += '-';
        }
    }
    return name;
}

SingleInstance::SingleInstance(const QString& title, const QString& dir) {
    const QString folder =
        dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : dir;
    // Without a private folder there is nowhere safe to meet: run as the first instance.
    if (folder.isEmpty()) return;
    const QString base = QDir(folder).filePath(BaseName(title));
    socketPath_ = base + QStringLiteral(".socket");

    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // A lock left by a crashed start is recognised by its dead process and taken over. Should the
    // lock stay unavailable, go on without it rather than refuse to start.
    if (!lock_->tryLock(kLockWaitMs)) lock_.reset();

    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    // A socket file without a listener (left by a crashed instance) refuses the connection.
    if (!probe.waitForConnected(kConnectWaitMs)) return;
    alreadyRunning_ = true;
    probe.write(kWakeRequest);
    probe.waitForBytesWritten(kConnectWaitMs);
    probe.disconnectFromServer();
    lock_.reset();
}

SingleInstance::~SingleInstance() {
    // Closing the server removes the socket file.
    if (server_) server_->close();
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::listen(std::function<void()> onWake) {
    if (alreadyRunning_ || socketPath_.isEmpty() || server_) return;
    onWake_ = std::move(onWake);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever socket file is still there has no listener: we hold the lock and found none.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        server_.reset();
        lock_.reset();
        return;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto readRequest = [this, peer] {
                if (!peer->canReadLine()) return;
                if (peer->readLine(64) == kWakeRequest && onWake_) onWake_();
                peer->disconnectFromServer();
            };
            QObject::connect(peer, &QLocalSocket::readyRead, peer, readRequest);
            readRequest();
        }
    });
    lock_.reset();
}

}  // namespace velmora

#include "gui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gui/first_paint.h"

namespace velmora {

namespace {

// The lock is held only while one start looks, sets up its application object and shows its window
// (at most a second after that, see kListenFallbackMs), well under this. A start that cannot have
// it within this time finds a live start holding it (a lock left by a dead process is taken over at
// once), and that start becomes the instance.
constexpr int kLockWaitMs = 2000;
// The whole look-up, lock included: a second start ends quickly whatever the first one does.
constexpr int kLookUpMs = 3000;
const QByteArray kWakeRequest = QByteArrayLiteral("wake\n");
constexpr char kHomeFolderName[] = ".velmora-usb-link";

// Asks the instance listening at path to show its window; false when none listens there. Plain
// socket calls, so the start loads no socket classes before its first picture.
bool WakeRunningInstance(const QByteArray& path, const QDeadlineTimer& deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        return false;  // no listener can have such a path either
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    constexpr timespec kPause{0, 10'000'000};
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // A few bytes into a new connection's empty buffer: the send does not wait.
            ::send(fd, kWakeRequest.constData(), static_cast<size_t>(kWakeRequest.size()),
                   MSG_NOSIGNAL);
            ::close(fd);
            return true;
        }
        const int error = errno;
        ::close(fd);
        // A socket file without a listener (left by a crashed instance) refuses the connection.
        // A full backlog means a listener that is busy: ask again until the deadline.
        if ((error != EAGAIN && error != EINTR) || deadline.hasExpired()) return false;
        ::nanosleep(&kPause, nullptr);
    }
}

}  // namespace

// An exclusive lock on a file, held by the kernel for as long as the file stays open: a start that
// dies frees it at once, and taking it writes nothing, so no sync to the disk delays the start. The
// file is removed on release, so whoever waits on it checks that the path still names the file it
// locked.
class SingleInstance::Lock {
public:
    explicit Lock(const QString& path) : path_(QFile::encodeName(path)) {}
    ~Lock() {
        if (fd_ < 0) return;
        ::unlink(path_.constData());  // while still held: nobody can lock a file we then remove
        ::close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    enum class Outcome { Taken, HeldByAnother, Failed };

    Outcome take(QDeadlineTimer deadline) {
        constexpr timespec kPause{0, 20'000'000};
        for (;;) {
            const int fd =
                ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) return Outcome::Failed;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                if (stillNamed(fd)) {
                    fd_ = fd;
                    return Outcome::Taken;
                }
                ::close(fd);  // removed by the holder we waited for: lock the file there now
                continue;
            }
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK) return Outcome::Failed;
            if (deadline.hasExpired()) return Outcome::HeldByAnother;
            ::nanosleep(&kPause, nullptr);
        }
    }

private:
    bool stillNamed(int fd) const {
        struct stat opened {};
        struct stat named {};
        return ::fstat(fd, &opened) == 0 && ::lstat(path_.constData(), &named) == 0 &&
               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    QByteArray path_;
    int fd_ = -1;
};

bool SingleInstance::IsPrivateFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::MeetingFolder() {
    // The runtime folder is the usual place, but only when nobody else can reach into it.
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (IsPrivateFolder(runtime)) return runtime;

    // Otherwise a folder of our own in the home folder. A folder someone else made or opened up
    // is never used: whoever controls it could stand in for the running instance.
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QDir::rootPath()) return QString();
    const QString folder = QDir(home).filePath(QLatin1String(kHomeFolderName));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return QString();
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return QString();
    }
    // Our own folder with loose rights (an old umask, a copy): close it again.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) return QString();
    return IsPrivateFolder(folder) ? folder : QString();
}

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
    const QString folder = dir.isEmpty() ? MeetingFolder() : dir;
    if (folder.isEmpty()) {
        // No home and no private runtime folder: nowhere safe to meet.
        std::fprintf(stderr,
                     "velmora-usb-link: no private folder for the single-instance check; "
                     "starting without it\n");
        return;
    }
    const QString base = QDir(folder).filePath(BaseName(title));
    socketPath_ = base + QStringLiteral(".socket");
    QDeadlineTimer deadline(kLookUpMs);

    lock_ = std::make_unique<Lock>(base + QStringLiteral(".lock"));
    const Lock::Outcome taken = lock_->take(QDeadlineTimer(kLockWaitMs));
    const bool heldByAnother = taken == Lock::Outcome::HeldByAnother;
    if (taken != Lock::Outcome::Taken) lock_.reset();

    if (!WakeRunningInstance(QFile::encodeName(socketPath_), deadline)) {
        // A live start holds the lock and is not listening yet: it becomes the instance and
        // shows its own window; this one ends without touching its files.
        if (heldByAnother) alreadyRunning_ = true;
        return;
    }
    alreadyRunning_ = true;
    lock_.reset();
}

SingleInstance::~SingleInstance() {
    paintWatch_.reset();
    // Closing the server removes the socket file.
    if (server_) server_->close();
}

void SingleInstance::listenAfterFirstPaint(QObject* window, std::function<void()> onWake) {
    if (alreadyRunning_ || socketPath_.isEmpty() || server_ || paintWatch_) return;
    paintWatch_ = std::make_unique<FirstPaintWatch>(
        window, kListenFallbackMs,
        [this, onWake = std::move(onWake)]() mutable { listen(std::move(onWake)); });
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::listen(std::function<void()> onWake) {
    if (alreadyRunning_ || socketPath_.isEmpty() || server_) return;
    onWake_ = std::move(onWake);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, we found no listener: a socket file still there is a crashed instance's.
    // Without the lock it may be a live instance's, and it stays.
    if (lock_) QLocalServer::removeServer(socketPath_);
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

/*
 * Carries 65-byte reports over a Unix SOCK_SEQPACKET socket, so a tool can talk to a simulated ESC
 * in another process as if to a HID adaptor. On the tool side a backend connects, a reader thread
 * receives packets and posts them to the clock, and one checked-out device at a time gets them and
 * writes back. On the device side socket notifiers accept peers and pass each packet to a script
 * or to the ESC, whose replies go out through the clock. Both sides derive the lock file from the
 * socket path. Where both tool-side mutexes are needed, the backend's is taken before the
 * connection's.
 */
#include "sim/socket_adaptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "sim/sim_backend.h"

namespace velmora {

namespace {

// Sole owner of a descriptor, closed once by whichever object holds it last. Any negative value
// means none; 0 is a valid descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and leave -1 behind.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A notifier may be the one whose signal is running right now: switch it off and let the event
// loop delete it.
void Retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    // Callers close the descriptor right after this, so the notifier has to stop watching it
    // first; deletion comes only later, from the event loop.
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

std::optional<sockaddr_un> AddressOf(const QString& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    QByteArray native = path.toLocal8Bit();
    // The zero-filled address supplies the terminator, so the path must be shorter than the field:
    // with Linux's 108 bytes, 107 fit and 108 are refused.
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof(addr.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return addr;
}

// Input and output reports are 65 bytes; a larger buffer lets an oversized packet be seen whole.
constexpr size_t kPacketBuffer = 512;

// Who serves the socket at addr: "program, process PID", "another program" when its process
// cannot be told, empty when nobody does (a stale file).
QString ServerOf(const sockaddr_un& addr) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return {};
    // A stale socket file refuses the connection, which gives the empty answer that lets listen()
    // remove the file. A live server sees this probe as a peer that connects and leaves at once.
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        // A full backlog still means somebody listens.
        return errno == EAGAIN ? QStringLiteral("another program") : QString();
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
        return DescribeProcess(peer.pid);
    }
    return QStringLiteral("another program");
}

}  // namespace

// ---- tool side -------------------------------------------------------------------------------

struct SocketHidBackend::Connection {
    ~Connection() { stopReader(); }
    // The flag must be set before the join, which then lasts about one poll timeout (100 ms) at
    // most when the reader is idle. A second call does nothing, so drop() and the destructor can
    // both use it.
    void stopReader() {
        stop = true;
        if (reader.joinable()) reader.join();
    }
    // Guards fd (closed by drop while a session writes), handler and reservedBy.
    std::mutex mutex;
    UniqueFd fd;
    ReportHandler handler;
    // Only compared with a device's own address, never dereferenced; null means the connection is
    // free to be checked out.
    const HidDevice* reservedBy = nullptr;
    // Reads the socket; ends at stop or when the device side closes it (closed).
    std::thread reader;
    std::atomic<bool> stop{false};
    // Set by the reader thread and read by failed() and enumerate() without the connection's
    // mutex, hence atomic.
    std::atomic<bool> closed{false};
};

namespace {

// Shares ownership of the connection record, so it may outlive drop() and even the backend. By
// then the descriptor is closed and the handler cleared, and writeReport() returns false.
class SocketDevice final : public HidDevice {
public:
    SocketDevice(std::shared_ptr<SocketHidBackend::Connection> connection, AdaptorLock lock)
        : connection_(std::move(connection)), lock_(std::move(lock)) {
        // Made by checkOut, which holds the connection's lock.
        connection_->reservedBy = this;
    }
    ~SocketDevice() override {
        std::lock_guard guard(connection_->mutex);
        // After drop() the reservation is already cleared and there is nothing to undo. Otherwise
        // clearing the handler also silences packets that are posted but not yet delivered.
        if (connection_->reservedBy == this) {
            connection_->reservedBy = nullptr;
            connection_->handler = nullptr;
        }
    }
    // A device exists even when its lock could not be taken, so the caller can ask heldBy() or
    // openProblem() for the reason; writes and handlers are refused meanwhile.
    bool hasReadWriteAccess() const override { return lock_.held(); }
    QString heldBy() const override { return lock_.heldBy(); }
    QString openProblem() const override {
        return lock_.lockFileProblem() ? lock_.error() : QString();
    }
    size_t outputReportByteLength() const override { return kReportSize; }
    bool failed() const override { return connection_->closed; }
    bool writeReport(const uint8_t* report, size_t count) override {
        // Held across the send so that drop() cannot close the descriptor, and the system reuse
        // its number, in between.
        std::lock_guard guard(connection_->mutex);
        if (!lock_.held() || !connection_->fd.valid()) return false;
        // Never blocks: a device side that stops reading makes the write fail, and the link's
        // retry limits apply.
        ssize_t sent = ::send(connection_->fd.get(), report, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A failed send returns -1 and so counts as not written. MSG_NOSIGNAL turns a vanished
        // peer into such a failure instead of a SIGPIPE that would end the process.
        return sent == static_cast<ssize_t>(count);
    }
    void setOnData(ReportHandler handler) override {
        std::lock_guard guard(connection_->mutex);
        if (connection_->reservedBy == this && lock_.held())
            connection_->handler = std::move(handler);
    }

private:
    std::shared_ptr<SocketHidBackend::Connection> connection_;
    AdaptorLock lock_;
};

// How long an idle reader sleeps in poll() before it looks whether it is to stop.
constexpr int kReaderWaitMs = 100;

}  // namespace

// Accepts the path with or without the scheme prefix and stores it bare; devicePath() puts the
// prefix back. The timer is only set up here and runs from start() on.
SocketHidBackend::SocketHidBackend(QString socketPath, Clock& clock)
    : socketPath_(std::move(socketPath)), clock_(clock) {
    if (socketPath_.startsWith(QLatin1String(kVirtualAdaptorScheme))) {
        socketPath_.remove(0, static_cast<int>(std::strlen(kVirtualAdaptorScheme)));
    }
    poll_.setInterval(kVirtualAdaptorPollMs);
    QObject::connect(&poll_, &QTimer::timeout, &context_, [this] {
        bool connectedNow = false;
        {
            std::lock_guard lock(mutex_);
            connectedNow = !connection_ && tryConnect();
        }
        // Outside the lock, because raiseChange() takes mutex_ itself and the mutex is not
        // recursive.
        if (connectedNow) raiseChange();
    });
}

SocketHidBackend::~SocketHidBackend() {
    *alive_ = false;
    poll_.stop();
    std::lock_guard lock(mutex_);
    if (connection_) {
        // The reader uses the backend's clock, so it must have ended before the backend goes.
        // Devices may live on, which is why the descriptor and handler are cleared under the
        // connection's own mutex.
        connection_->stopReader();
        std::lock_guard guard(connection_->mutex);
        connection_->fd.reset();
        connection_->handler = nullptr;
    }
}

// For example, /tmp/esc gives /tmp/esc.lock. checkOut() and the server's close() must agree on
// this name.
std::string VirtualAdaptorLockPath(const QString& socketPath) {
    return QFile::encodeName(socketPath).toStdString() + ".lock";
}

std::string SocketHidBackend::devicePath() const {
    return std::string(kVirtualAdaptorScheme) + socketPath_.toStdString();
}

// Stays true between the reader noticing the close and drop() running on the clock; enumerate()
// already reports nothing in that interval.
bool SocketHidBackend::connected() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

// Call with mutex_ held and no current connection. It announces nothing; the timer callback raises
// the change itself.
bool SocketHidBackend::tryConnect() {
    auto addr = AddressOf(socketPath_);
    if (!addr) return false;
    // Non-blocking: a device side whose backlog is full refuses at once instead of stalling.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
        return false;
    }
    // The thread gets a raw and a weak pointer, not a shared one: as an owner it could end up
    // running the destructor, which joins the thread, from the thread itself.
    auto connection = std::make_shared<Connection>();
    connection->fd = std::move(fd);
    // The reader ends before the connection does (stopReader); the fd stays open until then.
    connection->reader = std::thread([this, c = connection.get(), weak = std::weak_ptr(connection),
                                      fd = connection->fd.get()] { read(c, weak, fd); });
    // The caller still holds mutex_, so even if the device side closes at once, drop() finds this
    // connection in place when it compares.
    connection_ = std::move(connection);
    return true;
}

// Runs on the reader thread and takes neither mutex, which is what allows stopReader() to join it
// while mutex_ is held.
void SocketHidBackend::read(Connection* c, std::weak_ptr<Connection> weak, int fd) {
    std::array<uint8_t, kPacketBuffer> packet{};
    while (!c->stop) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kReaderWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        // A poll error other than EINTR becomes -1 here and ends the reader like a failed receive.
        ssize_t n = ready < 0 ? -1 : ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // Zero means end of stream. Since it returns here, a report posted below has at least one
        // byte and report[0] exists.
        if (n <= 0) {
            // The device side closed: the adaptor is unplugged.
            c->closed = true;
            // Posted rather than called, because drop() joins this very thread.
            clock_.post(0, [this, alive = std::weak_ptr<bool>(alive_), weak] {
                auto a = alive.lock();
                if (a && *a) drop(weak.lock());
            });
            return;
        }
        // Handed to the device's handler on the thread that runs the backend's clock.
        std::vector<uint8_t> report(packet.begin(), packet.begin() + n);
        clock_.post(0, [weak, report = std::move(report)] {
            auto connection = weak.lock();
            if (!connection) return;
            ReportHandler handler;
            {
                std::lock_guard guard(connection->mutex);
                handler = connection->handler;  // a copy: the handler may replace itself
            }
            // Called without the mutex, since the handler may call setOnData() or writeReport(),
            // which lock it. A 65-byte packet arrives as the report ID and 64 bytes of data.
            if (handler) handler(report[0], report.data() + 1, report.size() - 1);
        });
    }
}

// Runs on the clock's thread once the reader has seen the close. A late call for a connection that
// is gone or already replaced changes nothing and announces nothing.
void SocketHidBackend::drop(const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard lock(mutex_);
        if (!connection || connection_ != connection) return;
        // Device objects keep the connection record; with the socket closed their writes fail.
        connection->stopReader();
        std::lock_guard guard(connection->mutex);
        connection->fd.reset();
        connection->handler = nullptr;
        connection->reservedBy = nullptr;
        // The caller's pointer keeps the record alive here; otherwise its mutex could be destroyed
        // while guard still holds it.
        connection_.reset();
    }
    raiseChange();
}

std::vector<HidDeviceInfo> SocketHidBackend::enumerate() {
    std::lock_guard lock(mutex_);
    // Connects right away instead of waiting for the next timer tick, so a listing made before
    // start() can also find the adaptor.
    if (!connection_) tryConnect();
    if (!connection_ || connection_->closed) return {};
    return {HidDeviceInfo{devicePath(), kAdaptorVendorId, kAdaptorProductId,
                          QString::fromLatin1(kVirtualAdaptorName)}};
}

std::unique_ptr<HidDevice> SocketHidBackend::checkOut(const HidDeviceInfo& info) {
    std::lock_guard lock(mutex_);
    if (!connection_ || info.path != devicePath()) return nullptr;
    std::lock_guard guard(connection_->mutex);
    // One device per connection. The next checkout succeeds once the earlier device is destroyed,
    // or on a new connection after drop().
    if (connection_->reservedBy) return nullptr;
    return std::make_unique<SocketDevice>(
        connection_,
        AdaptorLock::Acquire(VirtualAdaptorLockPath(socketPath_), CreateLockFile::Yes));
}

void SocketHidBackend::setOnDeviceChange(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

void SocketHidBackend::start() {
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    poll_.start();
    // The flag set above lets this first change through, so the handler runs once even if no
    // adaptor is there yet.
    raiseChange();
}

// Call without mutex_. The handler is looked up when the posted call runs, so the latest one is
// used, and it is invoked unlocked because it may call enumerate() or checkOut().
void SocketHidBackend::raiseChange() {
    {
        std::lock_guard lock(mutex_);
        if (!started_) return;
    }
    clock_.post(0, [this, weak = std::weak_ptr<bool>(alive_)] {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        std::function<void()> onChange;
        {
            std::lock_guard lock(mutex_);
            onChange = onChange_;
        }
        if (onChange) onChange();
    });
}

// ---- device side -----------------------------------------------------------------------------

struct SocketAdaptorServer::Listener {
    UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
};

// Shared so that queued replies and the notifier's callback can hold weak references and notice
// when the peer is gone.
struct SocketAdaptorServer::Peer {
    UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
};

SocketAdaptorServer::SocketAdaptorServer(QString socketPath, Clock& clock, EscProfile profile)
    : socketPath_(std::move(socketPath)), clock_(clock), esc_(std::move(profile)) {}

SocketAdaptorServer::~SocketAdaptorServer() {
    *alive_ = false;
    close();
}

bool SocketAdaptorServer::listening() const { return listener_ != nullptr; }

int SocketAdaptorServer::connectionCount() const { return static_cast<int>(peers_.size()); }

// Returns an empty string on success, also when already listening, and otherwise a text for the
// user.
QString SocketAdaptorServer::listen() {
    if (listener_) return {};
    auto addr = AddressOf(socketPath_);
    if (!addr) return QStringLiteral("socket path is empty or too long: %1").arg(socketPath_);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return QString::fromLocal8Bit(std::strerror(errno));
    // A socket file left behind by an earlier run would make bind fail; one that another program
    // still serves is not taken from it.
    struct stat st {};
    // lstat does not follow links, and only a socket is ever removed: an ordinary file at this
    // path stays, and bind reports it as an error.
    if (::lstat(addr->sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        if (const QString server = ServerOf(*addr); !server.isEmpty()) {
            return QStringLiteral("%1 is served by %2; stop it or choose another path")
                .arg(socketPath_, server);
        }
        ::unlink(addr->sun_path);
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        return QStringLiteral("%1: %2").arg(socketPath_,
                                            QString::fromLocal8Bit(std::strerror(errno)));
    }
    listener_ = std::make_unique<Listener>();
    // Made before the descriptor is moved; afterwards fd.get() would be -1.
    listener_->notifier = std::make_unique<QSocketNotifier>(fd.get(), QSocketNotifier::Read);
    listener_->fd = std::move(fd);
    QObject::connect(listener_->notifier.get(), &QSocketNotifier::activated,
                     listener_->notifier.get(), [this] { acceptPending(); });
    // An ESC that an Unplug fault took away answers again after a new listen(), with its state and
    // recordings kept.
    esc_.replug();
    return {};
}

// Also used for unplugging. Peers dropped here do not raise onDisconnect, and queued replies to
// them are discarded.
void SocketAdaptorServer::close() {
    for (auto& peer : peers_) {
        Retire(peer->notifier);
        peer->fd.reset();
    }
    peers_.clear();
    // Only a server that is listening removes the socket file, so a failed listen() followed by
    // close() leaves another program's socket alone.
    if (listener_) {
        Retire(listener_->notifier);
        listener_.reset();
        if (auto addr = AddressOf(socketPath_)) ::unlink(addr->sun_path);
        // The lock file goes too, unless a tool still holds it.
        const std::string lockPath = VirtualAdaptorLockPath(socketPath_);
        if (AdaptorLock::Acquire(lockPath).held()) ::unlink(lockPath.c_str());
    }
}

void SocketAdaptorServer::acceptPending() {
    if (!listener_) return;
    // One notification may stand for several waiting connections. The listening socket is
    // non-blocking, so accept4 fails when none is left and ends the loop.
    for (;;) {
        UniqueFd fd(::accept4(listener_->fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) return;
        auto peer = std::make_shared<Peer>();
        peer->notifier = std::make_unique<QSocketNotifier>(fd.get(), QSocketNotifier::Read);
        peer->fd = std::move(fd);
        // The peer owns the notifier that holds this callback; a shared pointer in it would form a
        // cycle and keep the peer alive.
        QObject::connect(peer->notifier.get(), &QSocketNotifier::activated, peer->notifier.get(),
                         [this, weak = std::weak_ptr<Peer>(peer)] {
                             if (auto p = weak.lock()) onPacket(p);
                         });
        peers_.push_back(std::move(peer));
        if (onConnect) onConnect();
    }
}

void SocketAdaptorServer::removePeer(const Peer* peer) {
    auto it = std::find_if(peers_.begin(), peers_.end(),
                           [peer](const auto& p) { return p.get() == peer; });
    if (it == peers_.end()) return;
    // Usually reached from this notifier's own signal through onPacket(), so it must be retired,
    // not deleted.
    Retire((*it)->notifier);
    (*it)->fd.reset();
    peers_.erase(it);
    // Raised after the erase, so connectionCount() no longer includes the peer.
    if (onDisconnect) onDisconnect();
}

// Each delay counts from this call, not from the step before: delays of 10 and 30 play at 10 and
// 30, not at 10 and 40.
void SocketAdaptorServer::play(std::vector<DeviceStep> steps) {
    for (DeviceStep& step : steps) {
        ++pending_;
        clock_.post(step.delayMs,
                    [this, alive = std::weak_ptr<bool>(alive_), step = std::move(step)] {
                        auto a = alive.lock();
                        if (!a || !*a) return;
                        --pending_;
                        switch (step.action) {
                            case DeviceStep::Action::Send:
                                // Goes to whoever is connected when the step plays, not just to
                                // the peer whose packet started the script.
                                for (const auto& p : peers_) {
                                    if (p->fd.valid())
                                        ::send(p->fd.get(), step.report.data(), step.report.size(),
                                               MSG_NOSIGNAL | MSG_DONTWAIT);
                                }
                                break;
                            case DeviceStep::Action::Unplug:
                                // Steps still queued survive this, so a later Plug step can bring
                                // the socket back.
                                close();
                                if (onUnplug) onUnplug();
                                break;
                            case DeviceStep::Action::Plug:
                                listen();
                                break;
                        }
                        if (onStepPlayed) onStepPlayed();
                    });
    }
}

void SocketAdaptorServer::onPacket(const std::shared_ptr<Peer>& peer) {
    std::array<uint8_t, kPacketBuffer> packet{};
    ssize_t n = ::recv(peer->fd.get(), packet.data(), packet.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        removePeer(peer.get());
        return;
    }
    // A script replaces the ESC altogether: it gets the raw packet, whatever its size, and the ESC
    // neither sees nor records it.
    if (script) {
        play(script(std::span<const uint8_t>(packet.data(), static_cast<size_t>(n))));
        return;
    }
    auto frame = static_cast<size_t>(n) == kReportSize
                     ? FrameFromReport(std::span<const uint8_t>(packet.data(), kReportSize))
                     : std::nullopt;
    if (!frame) {
        // Packets of the wrong size or without a readable frame are only counted; the ESC does not
        // record them and no reply is sent.
        ++rejected_;
        return;
    }
    if (onTraffic) onTraffic(*frame, true);
    uint32_t delay = esc_.profile().replyDelayMs;
    // The ESC changes state now and only the sending is delayed, so a frame arriving before these
    // replies leave already meets the new state.
    for (Frame& reply : esc_.receive(*frame)) {
        clock_.post(delay, [this, alive = std::weak_ptr<bool>(alive_),
                            weak = std::weak_ptr<Peer>(peer), reply = std::move(reply)] {
            auto a = alive.lock();
            auto p = weak.lock();
            if (!a || !*a || !p || !p->fd.valid()) return;
            std::vector<uint8_t> report = ReportFromFrame(reply);
            ::send(p->fd.get(), report.data(), report.size(), MSG_NOSIGNAL);
            if (onTraffic) onTraffic(reply, false);
        });
    }
    // Checked after receive(), where an Unplug fault fires. The caller's shared pointer keeps this
    // peer alive while close() drops it from the list.
    if (esc_.unplugged()) {
        close();
        if (onUnplug) onUnplug();
    }
}

}  // namespace velmora

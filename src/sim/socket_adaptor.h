#pragma once
// The virtual adaptor: the simulated ESC in another process, reached over a Unix-domain
// SOCK_SEQPACKET socket at a path. The device side listens; the tool connects (connected means
// plugged in, closed means unplugged). Each packet from the tool is one 65-byte output report as
// it would go to the HID device (byte 0 the report ID); each packet from the device is one input
// report (byte 0 a report ID, then the payload).

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/adaptor_lock.h"
#include "link/clock.h"
#include "link/hid_backend.h"
#include "sim/simulated_esc.h"

namespace velmora {

inline constexpr char kVirtualAdaptorName[] = "USB Link Adaptor (virtual)";
// Device paths of the virtual adaptor are this prefix followed by the socket path.
inline constexpr char kVirtualAdaptorScheme[] = "unix:";
// How often the tool looks for the device side while it is not connected.
inline constexpr int kVirtualAdaptorPollMs = 1000;

// The file whose lock keeps a second program of ours off the virtual adaptor at socketPath: the
// socket path with ".lock" appended. Made by the first tool that opens the adaptor.
std::string VirtualAdaptorLockPath(const QString& socketPath);

// Tool side: lists the one virtual adaptor while connected to the device side. A reader thread
// reads the socket; reports and device changes are handed over through the clock, to the thread
// that runs it. Looking for the device side again after it went (start()) runs on the Qt event loop
// of the thread that created the backend. Every call is safe from any thread.
class SocketHidBackend final : public HidBackend {
public:
    // socketPath may carry the "unix:" prefix of the device path.
    SocketHidBackend(QString socketPath, Clock& clock);
    ~SocketHidBackend() override;
    SocketHidBackend(const SocketHidBackend&) = delete;
    SocketHidBackend& operator=(const SocketHidBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override;
    void setOnDeviceChange(std::function<void()> handler) override;
    void start() override;

    bool connected() const;
    std::string devicePath() const;

    struct Connection;

private:
    // The caller holds mutex_.
    bool tryConnect();
    void read(Connection* connection, std::weak_ptr<Connection> weak, int fd);
    void drop(const std::shared_ptr<Connection>& connection);
    void raiseChange();

    QString socketPath_;
    Clock& clock_;
    mutable std::mutex mutex_;  // guards connection_, onChange_, started_
    std::shared_ptr<Connection> connection_;
    std::function<void()> onChange_;
    QObject context_;  // receiver of the socket and timer signals
    QTimer poll_;
    bool started_ = false;
    // Posted callbacks check it, so none runs after the backend is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One thing the device side does at a time after a report, for a scripted device (a replay).
struct DeviceStep {
    enum class Action { Send, Unplug, Plug };
    Action action = Action::Send;
    uint32_t delayMs = 0;
    std::vector<uint8_t> report;  // Send: the report ID, then the payload
};

// Device side: hosts a SimulatedEsc behind the socket. Replies go to the connection that sent the
// frame, after the ESC's reply delay, through the clock.
class SocketAdaptorServer {
public:
    SocketAdaptorServer(QString socketPath, Clock& clock, EscProfile profile = {});
    ~SocketAdaptorServer();
    SocketAdaptorServer(const SocketAdaptorServer&) = delete;
    SocketAdaptorServer& operator=(const SocketAdaptorServer&) = delete;

    // Starts listening (replacing a stale socket file, never one another program serves). Returns
    // "" or the reason it failed.
    QString listen();
    bool listening() const;
    // Closes every connection and the socket (an unplug); listen() plugs the adaptor in again.
    void close();

    SimulatedEsc& esc() { return esc_; }
    int connectionCount() const;
    // Reports that were no valid link frame (wrong report ID, size or padding); never fed to the
    // ESC.
    int rejectedReports() const { return rejected_; }
    // Called with each host frame the ESC received and each reply sent (for logging).
    std::function<void(const Frame& frame, bool fromHost)> onTraffic;
    // Called when an unplug fault has closed the adaptor.
    std::function<void()> onUnplug;

    // When set, the device is this script instead of the ESC: it gets every packet from the tool
    // as it came (unchecked) and says what to do. The steps are played through the clock.
    std::function<std::vector<DeviceStep>(std::span<const uint8_t> packet)> script;
    std::function<void()> onConnect, onDisconnect, onStepPlayed;
    // Plays steps, each after its delay from now; Send goes to every connection.
    void play(std::vector<DeviceStep> steps);
    // Steps posted and not yet played.
    int pendingSteps() const { return pending_; }

    struct Peer;

private:
    void acceptPending();
    void onPacket(const std::shared_ptr<Peer>& peer);
    void removePeer(const Peer* peer);

    QString socketPath_;
    Clock& clock_;
    SimulatedEsc esc_;
    struct Listener;
    std::unique_ptr<Listener> listener_;
    std::vector<std::shared_ptr<Peer>> peers_;
    int rejected_ = 0;
    int pending_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora

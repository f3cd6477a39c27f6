#pragma once
// The ESC side of the link as a pure state machine: host frames in, reply frames out. No clock and
// no transport; the simulated and the virtual adaptor deliver its replies. Configured from plain
// data, with faults queued as plain data too, and every host frame recorded so tests can assert the
// exact bytes.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/frames.h"

namespace velmora {

inline constexpr size_t kIdentityFieldSize = 16;
inline constexpr size_t kSettingsRecordSize = 16;

struct EscProfile {
    // Each text is cut or zero-padded to 16 bytes in the identity block.
    QByteArray firmwareVersion = "1.00";
    QByteArray controllerName = "SIM-CTRL";
    QByteArray productTitle = "AIRPLANE";
    // When not empty, served verbatim as the identity block instead of the three texts.
    QByteArray rawIdentity;
    // Length of the identity block built from the texts: 48, or less to test short transfers.
    size_t identityLength = 3 * kIdentityFieldSize;
    std::array<uint8_t, kSettingsRecordSize> settings{0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 1, 0, 0, 0};
    std::array<uint8_t, kSettingsRecordSize> factorySettings{0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 1, 0, 0, 0};
    // Delay between a host frame and the reply, applied by the adaptor that carries it.
    uint32_t replyDelayMs = 0;
    // Firmware version reported once image 2 has arrived after image 1; empty keeps the old one.
    QByteArray versionAfterUpgrade;
    // When not empty, the n-th upgrade makes the ESC report entry n-1 of this list instead (taken
    // round again past the end): an ESC whose version after a write is not the one written.
    std::vector<QByteArray> versionsAfterUpgrades;
    // Positions of the settings record that a write leaves as they were (an ESC that refuses a
    // value without saying so).
    std::vector<size_t> settingsKeptAsTheyWere;
};

struct Fault {
    enum class Kind {
        // Ignore the next `count` host frames entirely (recorded, not acted on, not answered).
        Silence,
        // Replace the next `count` acknowledgements (ACK_CONNECT, ACK_GOOD, ACK_BAD) by `code`
        // (default: ACK_GOOD in place of ACK_CONNECT, else ACK_CONNECT).
        WrongAck,
        // The next `count` data blocks served in a read carry a broken checksum.
        BadChecksum,
        // The next `count` times the host accepts a read block, that block is sent again (same
        // index) instead of the next one; a following ACK_BAD gets the block the host expects.
        RepeatBlock,
        // The next `count` read blocks are replaced by ACK_BAD; the read resumes at that block
        // when the host sends its read command again.
        AckBadInRead,
        // The next `count` data blocks of `code` (default DATA_IMAGE_2) are answered with ACK_BAD
        // and not stored.
        RefuseBlocks,
        // The next `count` replies start with a byte other than the head byte.
        BadHead,
        // The adaptor disappears with the first host frame after `atFrame` ones: that frame is
        // recorded but not answered, and nothing reaches the ESC afterwards. `count` is not used.
        Unplug,
        // Like Silence, but only once an upgrade has completed (image 2 after image 1): the ESC
        // takes the firmware and then stops answering.
        SilenceAfterUpgrade,
    };
    static constexpr int kForever = -1;

    Fault() = default;
    Fault(Kind kind, int count = 1, int atFrame = 0, std::optional<LinkCode> code = std::nullopt)
        : kind(kind), count(count), atFrame(atFrame), code(code) {}

    Kind kind = Kind::Silence;
    // How many times it applies; kForever never runs out.
    int count = 1;
    // How many host frames (counted over the ESC's life) pass before the fault applies.
    int atFrame = 0;
    // The replacement acknowledgement of WrongAck, the data code of RefuseBlocks.
    std::optional<LinkCode> code;
};

class SimulatedEsc {
public:
    explicit SimulatedEsc(EscProfile profile = {});

    // Feeds one host frame (the bytes after the report ID, trailing padding removed) and returns
    // the frames the ESC answers with, in order; usually one, none when it stays silent.
    std::vector<Frame> receive(std::span<const uint8_t> frame);

    void addFault(const Fault& fault);
    void addFaults(std::span<const Fault> faults);
    void clearFaults();

    // True once an Unplug fault fired; the adaptor carrying the ESC then goes away.
    bool unplugged() const { return unplugged_; }
    // Brings the ESC back after an unplug (state and recordings are kept).
    void replug() { unplugged_ = false; }

    // Every host frame received, in order, exactly as given to receive().
    const std::vector<Frame>& hostFrames() const { return hostFrames_; }
    void clearHostFrames() { hostFrames_.clear(); }
    // Every frame the ESC sent, faults applied.
    const std::vector<Frame>& sentFrames() const { return sentFrames_; }
    int framesReceived() const { return framesReceived_; }

    const std::array<uint8_t, kSettingsRecordSize>& settings() const { return profile_.settings; }
    // Completed DATA_SETTINGS transfers.
    int settingsWrites() const { return settingsWrites_; }
    // Bytes of the latest transfer of each image; complete once its closing block arrived.
    const std::vector<uint8_t>& image1() const { return image1Transfer_.bytes; }
    const std::vector<uint8_t>& image2() const { return image2Transfer_.bytes; }
    bool image1Complete() const { return image1Transfer_.complete; }
    bool image2Complete() const { return image2Transfer_.complete; }
    // Number of times image 2 completed after a complete image 1.
    int upgrades() const { return upgrades_; }

    const QByteArray& firmwareVersion() const { return profile_.firmwareVersion; }
    const EscProfile& profile() const { return profile_; }
    EscProfile& profile() { return profile_; }
    // The block served for CMD_READ_IDENTITY.
    std::vector<uint8_t> identityBlock() const;

private:
    struct Transfer {
        std::vector<uint8_t> bytes;
        bool complete = false;
        int expected = 0;    // next block index
        int lastAcked = -1;  // index of the block acknowledged last
    };
    struct Read {
        uint8_t code = 0;
        std::vector<uint8_t> bytes;
        int block = 0;  // block being served
        bool active = false;
    };

    // The first applicable fault of kind, used up by one; nullopt when none applies.
    std::optional<Fault> takeFault(Fault::Kind kind, std::optional<LinkCode> code = std::nullopt);
    void reply(std::vector<Frame>& out, Frame frame);
    void ack(std::vector<Frame>& out, LinkCode code);
    void serveBlock(std::vector<Frame>& out);
    void startRead(std::vector<Frame>& out, uint8_t code);
    void onHostAck(std::vector<Frame>& out, uint8_t code);
    void onDataBlock(std::vector<Frame>& out, std::span<const uint8_t> frame);
    void finishTransfer(uint8_t code, Transfer& transfer);
    Transfer* transferFor(uint8_t code);

    EscProfile profile_;
    std::vector<Fault> faults_;
    std::vector<Frame> hostFrames_;
    std::vector<Frame> sentFrames_;
    int framesReceived_ = 0;
    int framesBefore_ = 0;  // host frames before the one being handled
    bool unplugged_ = false;
    Read read_;
    Transfer settingsTransfer_, image1Transfer_, image2Transfer_;
    int settingsWrites_ = 0;
    int upgrades_ = 0;
};

// A fault from its text form KIND[:COUNT][@AFTER][=CODE], e.g. "silence:3", "unplug@12",
// "wrong-ack:2=3", "refuse-blocks:forever=4". KIND is silence, wrong-ack, bad-checksum,
// repeat-block, ack-bad-in-read, refuse-blocks, bad-head, unplug or silence-after-upgrade; COUNT a
// number or "forever" (default 1); AFTER the host frames to let pass (default 0); CODE a decimal
// link code.
std::optional<Fault> ParseFault(QStringView text);

// The frame length a host report announces: short for codes 0 to 3, data frames for the data
// codes (8 + n), long for other codes. nullopt when the bytes do not start with the head byte.
std::optional<size_t> HostFrameLength(std::span<const uint8_t> bytes);

}  // namespace velmora

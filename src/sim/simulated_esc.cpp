/*
 * Answers host link frames one at a time in the role of an ESC, from a profile holding its
 * identity and settings. receive records each frame, lets injected faults swallow it, then
 * dispatches on its code. Reads go out block by block, each next block waiting for the host's
 * ACK_GOOD, while writes collect blocks in a separate transfer per data code. A finished transfer
 * can change the profile, which later reads then serve. Nothing here locks, so the caller must
 * serialise calls.
 */
#include "sim/simulated_esc.h"

#include <QRegularExpression>
#include <algorithm>

namespace velmora {

namespace {

constexpr uint8_t Code(LinkCode code) { return static_cast<uint8_t>(code); }

bool IsDataCode(uint8_t code) {
    return code == Code(LinkCode::DATA_IMAGE_2) || code == Code(LinkCode::DATA_SETTINGS) ||
           code == Code(LinkCode::DATA_IMAGE_1);
}

// Serves the block at index from bytes: 16 bytes, or the shorter (possibly empty) closing block.
Frame BlockFrame(uint8_t code, const std::vector<uint8_t>& bytes, int index) {
    // Clamping keeps the offset inside the data. For 40 bytes, block 2 starts at 32 and holds 8;
    // for 16 bytes, block 1 starts at 16 and is empty.
    size_t offset = std::min(bytes.size(), kBlockSize * static_cast<size_t>(index));
    size_t n = std::min(kBlockSize, bytes.size() - offset);
    return BuildDataFrame(code, static_cast<uint16_t>(index),
                          std::span<const uint8_t>(bytes.data() + offset, n));
}

bool IsLastBlock(const std::vector<uint8_t>& bytes, int index) {
    // A full block is not the last one: with 16 bytes, block 0 gives 16 < 16, false, and the empty
    // block 1 gives 16 < 32, true.
    return bytes.size() < kBlockSize * (static_cast<size_t>(index) + 1);
}

}  // namespace

// Reads only the head, the code and, for data frames, the length byte; whether all the bytes are
// there is for the caller to check. A missing length byte counts as 0.
std::optional<size_t> HostFrameLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != kFrameHead) return std::nullopt;
    uint8_t code = bytes[1];
    if (code <= Code(LinkCode::ACK_BAD)) return kShortFrameSize;
    if (IsDataCode(code)) return kLongFrameSize + (bytes.size() > 2 ? bytes[2] : 0);
    return kLongFrameSize;
}

// The text is a kind, then optionally a count, a starting frame and a code, in that order:
// "wrong-ack:2@5=7" gives count 2, atFrame 5 and code 7. An unknown kind or a number that does not
// fit yields nullopt.
std::optional<Fault> ParseFault(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z-]+)(?::(\\d+|forever))?(?:@(\\d+))?(?:=(\\d+))?$"));
    static const std::pair<const char*, Fault::Kind> kinds[] = {
        {"silence", Fault::Kind::Silence},
        {"wrong-ack", Fault::Kind::WrongAck},
        {"bad-checksum", Fault::Kind::BadChecksum},
        {"repeat-block", Fault::Kind::RepeatBlock},
        {"ack-bad-in-read", Fault::Kind::AckBadInRead},
        {"refuse-blocks", Fault::Kind::RefuseBlocks},
        {"bad-head", Fault::Kind::BadHead},
        {"unplug", Fault::Kind::Unplug},
        {"silence-after-upgrade", Fault::Kind::SilenceAfterUpgrade},
    };
    QString owned = text.toString();
    auto m = pattern.match(owned);
    if (!m.hasMatch()) return std::nullopt;
    Fault fault;
    auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) {
        return m.capturedView(1) == QLatin1String(k.first);
    });
    if (kind == std::end(kinds)) return std::nullopt;
    fault.kind = kind->second;
    bool ok = true;
    if (m.capturedView(2) == QLatin1String("forever")) {
        fault.count = Fault::kForever;
    } else if (m.hasCaptured(2)) {
        fault.count = m.capturedView(2).toInt(&ok);
    }
    if (ok && m.hasCaptured(3)) fault.atFrame = m.capturedView(3).toInt(&ok);
    if (ok && m.hasCaptured(4)) {
        int code = m.capturedView(4).toInt(&ok);
        // A link code travels as one byte, so a larger number is refused rather than cut by the
        // cast.
        if (ok && (code < 0 || code > 255)) ok = false;
        if (ok) fault.code = static_cast<LinkCode>(code);
    }
    if (!ok) return std::nullopt;
    return fault;
}

SimulatedEsc::SimulatedEsc(EscProfile profile) : profile_(std::move(profile)) {}

void SimulatedEsc::addFault(const Fault& fault) { faults_.push_back(fault); }

void SimulatedEsc::addFaults(std::span<const Fault> faults) {
    faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void SimulatedEsc::clearFaults() { faults_.clear(); }

std::vector<uint8_t> SimulatedEsc::identityBlock() const {
    // Raw bytes are served as they are: identityLength is not applied, and a version changed by an
    // upgrade does not show.
    if (!profile_.rawIdentity.isEmpty()) {
        return {profile_.rawIdentity.begin(), profile_.rawIdentity.end()};
    }
    std::vector<uint8_t> block(3 * kIdentityFieldSize, 0);
    const QByteArray* fields[] = {&profile_.firmwareVersion, &profile_.controllerName,
                                  &profile_.productTitle};
    for (size_t i = 0; i < 3; ++i) {
        // Each field has a fixed width: longer text is cut, shorter text stays padded with zeros.
        size_t n = std::min(kIdentityFieldSize, static_cast<size_t>(fields[i]->size()));
        std::copy_n(fields[i]->begin(), n, block.begin() + i * kIdentityFieldSize);
    }
    // Cuts the block or extends it with zeros, which lets a profile serve an identity of another
    // length.
    block.resize(profile_.identityLength, 0);
    return block;
}

// Uses up one firing of the first fault that fits, in the order added. Spent faults stay listed
// with count 0, and a negative count is not used up. With atFrame 3, a fault waits until three
// frames have come before the current one.
std::optional<Fault> SimulatedEsc::takeFault(Fault::Kind kind, std::optional<LinkCode> code) {
    for (Fault& f : faults_) {
        if (f.kind != kind || f.count == 0 || framesBefore_ < f.atFrame) continue;
        // A refusal without a code applies to DATA_IMAGE_2 blocks only; the other kinds ignore the
        // code when matching.
        if (kind == Fault::Kind::RefuseBlocks &&
            f.code.value_or(LinkCode::DATA_IMAGE_2) != code.value_or(LinkCode::DATA_IMAGE_2)) {
            continue;
        }
        if (f.count > 0) --f.count;
        return f;
    }
    return std::nullopt;
}

void SimulatedEsc::reply(std::vector<Frame>& out, Frame frame) {
    if (takeFault(Fault::Kind::BadHead)) frame[0] = static_cast<uint8_t>(~kFrameHead);
    // Kept as sent, so the record shows the damaged head too.
    sentFrames_.push_back(frame);
    out.push_back(std::move(frame));
}

void SimulatedEsc::ack(std::vector<Frame>& out, LinkCode code) {
    if (auto wrong = takeFault(Fault::Kind::WrongAck)) {
        // Without a code of its own the fault picks a different acknowledgement: ACK_GOOD in place
        // of ACK_CONNECT, and ACK_CONNECT in place of the others.
        code = wrong->code.value_or(code == LinkCode::ACK_CONNECT ? LinkCode::ACK_GOOD
                                                                  : LinkCode::ACK_CONNECT);
    }
    reply(out, BuildShortFrame(Code(code)));
}

std::vector<Frame> SimulatedEsc::receive(std::span<const uint8_t> frame) {
    std::vector<Frame> out;
    if (unplugged_) return out;
    hostFrames_.emplace_back(frame.begin(), frame.end());
    // Frames are recorded and counted before faults are tried, so a swallowed frame still moves
    // later faults closer to their atFrame.
    framesBefore_ = framesReceived_++;
    if (takeFault(Fault::Kind::Unplug)) {
        unplugged_ = true;
        return out;
    }
    // The frame is dropped before it is handled, so it changes no read, transfer or setting, and a
    // repeat is handled as if new.
    if (takeFault(Fault::Kind::Silence)) return out;
    if (upgrades_ > 0 && takeFault(Fault::Kind::SilenceAfterUpgrade)) return out;

    auto length = HostFrameLength(frame);
    if (!length) return out;
    uint8_t code = frame[1];
    // Data frames skip the length check below, because a cut one must get ACK_BAD instead of
    // silence.
    if (IsDataCode(code)) {
        onDataBlock(out, frame);  // a malformed block is answered with ACK_BAD there
    } else if (frame.size() < *length) {
        return out;
    } else if (code <= Code(LinkCode::ACK_BAD)) {
        if (!IsShortFrame(frame, code)) return out;
        if (code == Code(LinkCode::CMD_CONNECT)) {
            // A connect opens a new exchange: any read or write in progress is abandoned.
            read_.active = false;
            for (Transfer* t : {&settingsTransfer_, &image1Transfer_, &image2Transfer_}) {
                t->expected = 0;
                // Without this, block 0 of a new upload could pass for a resend of a block 0
                // acknowledged earlier. The complete marks stay, so image 2 can follow image 1
                // across a connect.
                t->lastAcked = -1;
            }
            ack(out, LinkCode::ACK_CONNECT);
        } else if (code == Code(LinkCode::ACK_GOOD) || code == Code(LinkCode::ACK_BAD)) {
            onHostAck(out, code);
        }
    } else if (IsLongFrame(frame)) {
        if (code == Code(LinkCode::CMD_READ_IDENTITY) ||
            code == Code(LinkCode::CMD_READ_SETTINGS)) {
            startRead(out, code);
        } else if (code == Code(LinkCode::CMD_RESTORE_DEFAULTS)) {
            // A read in progress holds a copy of the old settings, so it is ended instead of being
            // continued with them.
            read_.active = false;
            profile_.settings = profile_.factorySettings;
            ack(out, LinkCode::ACK_GOOD);
        }
    }
    return out;
}

void SimulatedEsc::startRead(std::vector<Frame>& out, uint8_t code) {
    // The same command during a read (the host's answer to our ACK_BAD) resumes at the block the
    // host still expects; anything else starts over.
    if (!read_.active || read_.code != code) {
        read_.code = code;
        read_.block = 0;
        read_.active = true;
        if (code == Code(LinkCode::CMD_READ_IDENTITY)) {
            // The bytes are copied once per read, so all its blocks come from the same state of
            // the profile.
            read_.bytes = identityBlock();
        } else {
            read_.bytes.assign(profile_.settings.begin(), profile_.settings.end());
        }
    }
    serveBlock(out);
}

void SimulatedEsc::serveBlock(std::vector<Frame>& out) {
    // The block number stays put, so the host gets this same block when it repeats the command or
    // answers ACK_BAD.
    if (takeFault(Fault::Kind::AckBadInRead)) {
        reply(out, BuildShortFrame(Code(LinkCode::ACK_BAD)));
        return;
    }
    Frame frame = BlockFrame(read_.code, read_.bytes, read_.block);
    // Only the outgoing frame is altered, not read_.bytes, so a retry gets the block intact unless
    // the fault fires again.
    if (takeFault(Fault::Kind::BadChecksum)) frame[frame.size() - 3] ^= 0xFF;
    reply(out, std::move(frame));
}

// ACK_BAD serves the current block again and ACK_GOOD moves on. A 16-byte record takes two blocks,
// the second one empty; the acknowledgement of that one ends the read without a reply.
void SimulatedEsc::onHostAck(std::vector<Frame>& out, uint8_t code) {
    if (!read_.active) return;
    if (code == Code(LinkCode::ACK_BAD)) {
        serveBlock(out);
        return;
    }
    if (IsLastBlock(read_.bytes, read_.block)) {
        read_.active = false;
        return;
    }
    ++read_.block;
    // The position has already moved on, so if the host rejects the repeated block, it gets the
    // new one next.
    if (takeFault(Fault::Kind::RepeatBlock)) {
        reply(out, BlockFrame(read_.code, read_.bytes, read_.block - 1));
        return;
    }
    serveBlock(out);
}

SimulatedEsc::Transfer* SimulatedEsc::transferFor(uint8_t code) {
    switch (static_cast<LinkCode>(code)) {
        case LinkCode::DATA_SETTINGS:
            return &settingsTransfer_;
        case LinkCode::DATA_IMAGE_1:
            return &image1Transfer_;
        case LinkCode::DATA_IMAGE_2:
            return &image2Transfer_;
        default:
            return nullptr;
    }
}

void SimulatedEsc::onDataBlock(std::vector<Frame>& out, std::span<const uint8_t> frame) {
    uint8_t code = frame[1];
    Transfer* t = transferFor(code);
    auto block = ParseDataFrame(frame);
    // The fault is tried last, so a malformed block does not use up a refusal.
    if (!t || !block || takeFault(Fault::Kind::RefuseBlocks, static_cast<LinkCode>(code))) {
        ack(out, LinkCode::ACK_BAD);
        return;
    }
    int index = block->index;
    // Must come before the checks below: after blocks 0 and 1, a second block 1 would fail against
    // expected 2, and a resent block 0 would wipe the transfer.
    if (index == t->lastAcked) {
        // The host missed our acknowledgement and sent the block again: nothing new to store.
        ack(out, LinkCode::ACK_GOOD);
        return;
    }
    if (index == 0) {
        t->bytes.clear();
        t->complete = false;
        t->expected = 0;
        // A new image 1 discards what was received of image 2, so an upgrade needs image 2 sent
        // after it.
        if (t == &image1Transfer_) image2Transfer_ = Transfer{};
    }
    if (index != t->expected || t->complete) {
        ack(out, LinkCode::ACK_BAD);
        return;
    }
    size_t offset = kBlockSize * static_cast<size_t>(index);
    // Blocks before this one were full, so the bytes already end here: at 32 for block 2.
    t->bytes.resize(offset);
    t->bytes.insert(t->bytes.end(), block->data.begin(), block->data.end());
    t->expected = index + 1;
    t->lastAcked = index;
    // A short block closes the transfer, so 32 bytes of data need an empty block 2 after two full
    // ones. The result is in force before the acknowledgement goes out.
    if (block->data.size() < kBlockSize) finishTransfer(code, *t);
    ack(out, LinkCode::ACK_GOOD);
}

void SimulatedEsc::finishTransfer(uint8_t code, Transfer& t) {
    t.complete = true;
    if (code == Code(LinkCode::DATA_SETTINGS)) {
        const auto before = profile_.settings;
        // A short transfer replaces only the start of the record, and bytes beyond the record are
        // ignored.
        std::copy_n(t.bytes.begin(), std::min(t.bytes.size(), kSettingsRecordSize),
                    profile_.settings.begin());
        // These positions get their old bytes back although the write is acknowledged, like an ESC
        // that ignores changes to them.
        for (size_t at : profile_.settingsKeptAsTheyWere) {
            if (at < before.size()) profile_.settings[at] = before[at];
        }
        // Image 2 counts as an upgrade only when image 1 is complete; otherwise it is acknowledged
        // without effect on the version.
        ++settingsWrites_;
    } else if (code == Code(LinkCode::DATA_IMAGE_2) && image1Transfer_.complete) {
        ++upgrades_;
        const auto& sequence = profile_.versionsAfterUpgrades;
        if (!sequence.empty()) {
            profile_.firmwareVersion =
                sequence[static_cast<size_t>(upgrades_ - 1) % sequence.size()];
        } else if (!profile_.versionAfterUpgrade.isEmpty()) {
            profile_.firmwareVersion = profile_.versionAfterUpgrade;
        }
    }
}

}  // namespace velmora

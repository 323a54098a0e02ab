/*
 * Simulates the controller on the serial line. Bytes from the transport enter Receive, pass the
 * received-byte faults in PumpReceived, and reach HandleByte, which gives them to the
 * application's frame parser, a bootloader menu or the YMODEM receiver, depending on rx_ and
 * program_. Everything printed goes through SendBytes and PumpSent, which apply the sent-byte
 * faults, record the transcript and hand the bytes to the host, either whole or cut into packets
 * by Deliver. Delayed actions other than the power-up vanish timer go through After, so they lapse
 * when the controller is destroyed or a restart bumps epoch_; Start must come first, and Restart
 * and Vanish take the port away and reset the line state.
 */
#include "controller_sim/controller.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// YMODEM control bytes: SOH starts a 128-byte block and STX a 1024-byte block, while EOT, ACK, NAK
// and CAN steer the transfer.
constexpr std::uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;
// A frame is at most 22 characters; anything longer without `!` is garbage.
constexpr std::size_t kMaxFrame = 40;
// Consecutive block time-outs before the receiver gives up on a silent sender.
constexpr std::uint32_t kMaxBlockTimeouts = 10;

// Reads of these addresses are answered from profile fields rather than from profile_.points;
// kFixedAddress is the only address that the three commands 0x74, 0x76 and 0x78 accept.
constexpr std::uint16_t kPointPlatform = 0x207A, kPointModel = 0x2012, kPointDatabase = 0xD000,
                        kPointPassword = 0x2010, kPointFirmware = 0xB012, kPointMode = 0xC032,
                        kFixedAddress = 0xB0FF;

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Reads n hex digits starting at pos, so "00A1" gives 161; it expects characters already checked
// by IsUpperHex.
unsigned HexField(const std::string& s, std::size_t pos, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i)
        v = v * 16 + (s[i] <= '9' ? s[i] - '0' : s[i] - 'A' + 10);
    return v;
}

// Upper-case and zero-padded to the given number of digits, so Hex(14, 4) gives "000E"; wider
// values are not cut.
std::string Hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// The low byte of the sum of the first n characters: "0C" gives 48 + 67 = 115, which is 0x73.
unsigned CharSum(const std::string& s, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(s[i]);
    return sum & 0xFF;
}

// splitmix64: the same seed gives the same sequence on every platform.
std::uint64_t SplitMix(std::uint64_t* state) {
    // Each call advances the state by a fixed step and mixes it, so the sequence depends only on
    // the seed.
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Big-endian, so 0x207A gives {0x20, 0x7A}.
std::vector<std::uint8_t> Be16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

}  // namespace

// Each byte is XORed into the high byte, then eight shifts apply the polynomial whenever the top
// bit falls out; OnBlock compares the result with the two trailing bytes of a block.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// The two generators start from separate seeds, so fault draws and delivery jitter do not disturb
// each other's sequences; refusalCounts_ holds one counter per refusal rule, in the same order.
Controller::Controller(Profile profile, DeviceHost& host)
    : profile_(std::move(profile)), host_(host), alive_(std::make_shared<int>(0)) {
    rng_ = profile_.faults.seed;
    jitterRng_ = profile_.delivery.seed;
    refusalCounts_.assign(profile_.refusals.size(), 0);
}

// Once alive_ expires, callbacks still held by the host return without touching this object.
Controller::~Controller() {
    alive_.reset();
}

// The callback captures a weak copy of alive_ and the current epoch, so fn runs only if the
// controller still exists and no restart has happened since it was scheduled.
DeviceHost::Handle Controller::After(std::uint64_t ms, std::function<void()> fn) {
    std::weak_ptr<int> alive = alive_;
    const std::uint64_t epoch = epoch_;
    return host_.Schedule(ms, [this, alive, epoch, fn = std::move(fn)] {
        if (alive.expired() || epoch != epoch_) return;
        fn();
    });
}

// Handle 0 means no timer; zeroing the handle makes a second cancel do nothing.
void Controller::CancelTimer(DeviceHost::Handle& h) {
    if (h) host_.Cancel(h);
    h = 0;
}

// With announceAtFirstOpen the first port open triggers Announce; otherwise nothing is announced
// until after a restart.
void Controller::Start() {
    program_ = profile_.start;
    restarting_ = false;
    announcementPending_ = profile_.announceAtFirstOpen;
    transcript_.Note(host_.NowMs(), std::string("power up in ") + ProgramName(program_));
    host_.SetPortPresent(true);
    // This timer is scheduled directly, not through After, so restarts do not make it lapse; if a
    // restart is running when it fires, it does nothing.
    if (profile_.faults.vanishAtMs >= 0) {
        std::weak_ptr<int> alive = alive_;
        host_.Schedule(static_cast<std::uint64_t>(profile_.faults.vanishAtMs), [this, alive] {
            if (!alive.expired() && !restarting_) Vanish();
        });
    }
}

void Controller::OnPortOpened() {
    portOpen_ = true;
    transcript_.Note(host_.NowMs(), "port opened");
    if (announcementPending_) {
        announcementPending_ = false;
        const std::uint64_t now = host_.NowMs();
        // The announcement waits announceDelayMs after the open, or longer if that would fall
        // before returnedAtMs_ + announceAfterReturnMs. E.g. port back at 1000,
        // announceAfterReturnMs 500, opened at 1100 with announceDelayMs 20: ready is 1500, so the
        // wait is 400.
        const std::uint64_t ready = returnedAtMs_ + profile_.timing.announceAfterReturnMs;
        const std::uint64_t wait = profile_.timing.announceDelayMs;
        After(ready > now + wait ? ready - now : wait, [this] { Announce(); });
    }
}

void Controller::OnPortClosed() {
    portOpen_ = false;
    transcript_.Note(host_.NowMs(), "port closed");
}

// The points are copied in on each call because writes and installed images change
// profile_.points.
const Summary& Controller::summary() {
    FlushJunk();
    summary_.points = profile_.points;
    return summary_;
}

// ---- line plumbing ----------------------------------------------------------------------

std::optional<ByteFault> Controller::FaultFor(ByteFault::Direction dir, std::int64_t transferByte) {
    // The first matching fault wins. A fault with a rate draws from rng_ for every byte that
    // reaches it, whether it hits or not.
    for (const ByteFault& f : profile_.faults.bytes) {
        if (f.direction != dir) continue;
        // transferByte counts from 1 inside a transfer and is -1 outside one, so an atTransferByte
        // fault fires only during a transfer.
        bool hit = f.atTransferByte > 0 && transferByte == f.atTransferByte;
        if (f.rate > 0) {
            const std::uint64_t z = SplitMix(&rng_);
            // The top 53 bits of the draw become a fraction in [0, 1), which is compared with the
            // rate.
            hit = hit || static_cast<double>(z >> 11) / 9007199254740992.0 < f.rate;
        }
        if (hit) return f;
    }
    return std::nullopt;
}

void Controller::Receive(const std::uint8_t* data, std::size_t count) {
    // Bytes written while the port is away for a restart are lost and are not recorded.
    if (restarting_ || count == 0) return;
    transcript_.Record(host_.NowMs(), Transcript::Direction::ToDevice, data, count);
    in_.queue.insert(in_.queue.end(), data, data + count);
    PumpReceived();
}

void Controller::PumpReceived() {
    // The loop stops while a held-back byte waits; it also stops when a byte handled below
    // restarts the controller, since Restart empties the queue.
    while (!in_.stalled && !in_.queue.empty() && !restarting_) {
        std::uint8_t b = in_.queue.front();
        // A byte released after its delay has already been counted and checked, so it goes
        // straight to HandleByte and is not counted or faulted twice.
        if (!in_.heldByteReleased) {
            // The count comes before the vanish and fault checks, so the first byte of a transfer
            // is number 1.
            if (transferRxBytes_ >= 0) ++transferRxBytes_;
            if (!vanished_ && transferRxBytes_ > 0 &&
                transferRxBytes_ == profile_.faults.vanishAtTransferByte) {
                Vanish();
                return;
            }
            if (auto f = FaultFor(ByteFault::Direction::Received, transferRxBytes_)) {
                const std::uint64_t now = host_.NowMs();
                if (f->action == ByteFault::Action::Drop) {
                    transcript_.Note(now, "fault: received byte dropped");
                    in_.queue.pop_front();
                    continue;
                }
                if (f->action == ByteFault::Action::Corrupt) {
                    // One bit, chosen by rng_ without a new draw, is flipped; the corrupted byte
                    // still goes on to HandleByte.
                    b ^= static_cast<std::uint8_t>(1u << (rng_ % 8));
                    transcript_.Note(now, "fault: received byte corrupted");
                } else {
                    transcript_.Note(now, "fault: received byte held back");
                    // The byte stays at the front of the queue, and later bytes wait behind it
                    // until the timer releases it.
                    in_.stalled = true;
                    After(f->delayMs, [this] {
                        in_.stalled = false;
                        in_.heldByteReleased = true;
                        PumpReceived();
                    });
                    return;
                }
            }
        }
        in_.heldByteReleased = false;
        in_.queue.pop_front();
        HandleByte(b);
    }
}

void Controller::Send(const std::string& text) {
    SendBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Output produced while the port is away is discarded before it reaches the transcript.
void Controller::SendBytes(const std::uint8_t* data, std::size_t count) {
    if (restarting_) return;
    out_.queue.insert(out_.queue.end(), data, data + count);
    PumpSent();
}

void Controller::PumpSent() {
    // Bytes that pass without a fault collect in batch, so each unbroken run is recorded and
    // emitted as one piece; a fault flushes the run before it, which keeps the transcript in line
    // order.
    std::vector<std::uint8_t> batch;
    auto flush = [&] {
        if (batch.empty()) return;
        transcript_.Record(host_.NowMs(), Transcript::Direction::FromDevice, batch.data(),
                           batch.size());
        if (profile_.delivery.Packetized()) {
            usb_.insert(usb_.end(), batch.begin(), batch.end());
            Deliver();
        } else {
            host_.Emit(batch.data(), batch.size());
        }
        batch.clear();
    };
    while (!out_.stalled && !out_.queue.empty()) {
        std::uint8_t b = out_.queue.front();
        if (!out_.heldByteReleased) {
            // Counted first, as on the receiving side. Output printed before StartReceiver sets
            // the counter to 0 is not counted.
            if (transferTxBytes_ >= 0) ++transferTxBytes_;
            if (auto f = FaultFor(ByteFault::Direction::Sent, transferTxBytes_)) {
                flush();
                const std::uint64_t now = host_.NowMs();
                if (f->action == ByteFault::Action::Drop) {
                    transcript_.Note(now, "fault: sent byte dropped");
                    out_.queue.pop_front();
                    continue;
                }
                if (f->action == ByteFault::Action::Corrupt) {
                    b ^= static_cast<std::uint8_t>(1u << (rng_ % 8));
                    transcript_.Note(now, "fault: sent byte corrupted");
                } else {
                    transcript_.Note(now, "fault: sent byte held back");
                    out_.stalled = true;
                    After(f->delayMs, [this] {
                        out_.stalled = false;
                        out_.heldByteReleased = true;
                        PumpSent();
                    });
                    return;
                }
            }
        }
        out_.heldByteReleased = false;
        out_.queue.pop_front();
        batch.push_back(b);
    }
    flush();
}

std::uint32_t Controller::NextGapMs(bool lineEnded) {
    const Delivery& d = profile_.delivery;
    std::uint32_t gap = lineEnded ? d.lineGapMs : d.packetGapMs;
    // Jitter adds 0..jitterMs inclusive: with jitterMs 3 the draw modulo 4 gives 0 to 3.
    if (d.jitterMs > 0) gap += static_cast<std::uint32_t>(SplitMix(&jitterRng_) % (d.jitterMs + 1));
    return gap;
}

void Controller::Deliver() {
    // With packetBytes 0, packets are cut at kMaxPacketBytes.
    const std::size_t limit =
        profile_.delivery.packetBytes ? profile_.delivery.packetBytes : kMaxPacketBytes;
    while (!usbWaiting_ && !usb_.empty()) {
        // A packet ends at its size or with a line: each printed line is its own transfer.
        std::vector<std::uint8_t> packet;
        // With limit 64 and "A2001\r\nC" queued, the first packet is "A2001\r\n", ending at the
        // line feed, and "C" follows after the line gap.
        while (!usb_.empty() && packet.size() < limit) {
            packet.push_back(usb_.front());
            usb_.pop_front();
            if (packet.back() == '\n') break;
        }
        host_.Emit(packet.data(), packet.size());
        const std::uint32_t gap = NextGapMs(packet.back() == '\n');
        // With no gap the next packet goes out at once; otherwise usbWaiting_ keeps all further
        // output in usb_, including output flushed by PumpSent meanwhile, until the timer resumes
        // Deliver.
        if (gap == 0) continue;
        usbWaiting_ = true;
        After(gap, [this] {
            usbWaiting_ = false;
            Deliver();
        });
    }
}

// ---- observation ------------------------------------------------------------------------

void Controller::Violate(const std::string& text) {
    // Each violation keeps the time and the running program for the summary.
    summary_.violations.push_back({host_.NowMs(), program_, text});
    transcript_.Note(host_.NowMs(), "VIOLATION: " + text);
}

void Controller::FlushJunk() {
    // Unexpected bytes collect in junk_ and become one violation at the next recognized byte,
    // restart or summary, so a run of garbage is reported once.
    if (junk_.empty()) return;
    std::string text = std::string("unexpected bytes in ") + ProgramName(program_) + ": " + junk_;
    junk_.clear();
    Violate(text);
}

// ---- programs ---------------------------------------------------------------------------

void Controller::HandleByte(std::uint8_t b) {
    // A running transfer takes every byte; otherwise the application parses frames and the
    // bootloaders read menu keys.
    if (rx_ != Rx::Menu) return HandleTransfer(b);
    if (program_ == Program::Application) return HandleApplication(b);
    HandleMenu(b);
}

void Controller::Announce() {
    switch (program_) {
        case Program::Application:
            Send("NIMRA_ID_STR\r\n");
            break;
        case Program::Autobootloader:
            if (profile_.autobootloaderPrintsId) Send("BOOT2_ID_STR\r\n");
            // An empty autobootloaderRevision leaves out the revision line.
            if (!profile_.autobootloaderRevision.empty())
                Send("Autoboot (Revision " + profile_.autobootloaderRevision + ")\r\n");
            if (profile_.autobootloaderPrintsPrompt) Send("A2001\r\n");
            break;
        case Program::Minibootloader:
            if (profile_.minibootloaderPrintsId) Send("BOOT1_ID_STR\r\n");
            if (profile_.minibootloaderPrintsPrompt) Send("A2000\r\n");
            break;
    }
}

void Controller::HandleApplication(std::uint8_t b) {
    // The echo goes out before parsing, so the other end sees its own byte before any reply.
    if (profile_.echo) SendBytes(&b, 1);
    if (!inFrame_) {
        // Outside a frame only '#' and line ends are expected, and a line end also closes a run of
        // junk.
        if (b == '#') {
            FlushJunk();
            inFrame_ = true;
            frame_.clear();
        } else if (b == '\r' || b == '\n') {
            FlushJunk();  // a line end after a frame is fine
        } else {
            junk_ += Transcript::Describe(&b, 1);
        }
        return;
    }
    if (b == '!') {
        inFrame_ = false;
        HandleFrame(frame_);
        return;
    }
    // The byte that ends a bad frame is dropped, and the bytes after it count as junk until the
    // next '#'.
    if (b == '\r' || b == '\n' || frame_.size() >= kMaxFrame) {
        Violate("frame #" + frame_ + " ended without `!`");
        inFrame_ = false;
        return;
    }
    frame_ += static_cast<char>(b);
}

// The body is all upper-case hex: 4 digits of length (the characters after the length field),
// "00", 2 digits of function, 4 of address, 2 of target, 4 more of value for a write, and 2 of
// checksum. A read has 16 characters and length 0x0C.
void Controller::HandleFrame(const std::string& body) {
    const std::string shown = "#" + body + "!";
    if (!std::all_of(body.begin(), body.end(), IsUpperHex))
        return Violate("frame " + shown + ": not all upper-case hex digits");
    // With fewer than 14 characters the fixed fields cannot all be read.
    if (body.size() < 14) return Violate("frame " + shown + ": too short");
    const unsigned length = HexField(body, 0, 4);
    if (length != body.size() - 4)
        return Violate("frame " + shown + ": length field does not match its characters");
    // The checksum covers every character before the last two, the length field included.
    const std::string sum = Hex(CharSum(body, body.size() - 2), 2);
    if (body.compare(body.size() - 2, 2, sum) != 0)
        return Violate("frame " + shown + ": bad checksum, " + sum + " expected");
    if (body.compare(4, 2, "00") != 0) return Violate("frame " + shown + ": reserved field not 00");
    const unsigned function = HexField(body, 6, 2);
    const auto address = static_cast<std::uint16_t>(HexField(body, 8, 4));
    const unsigned target = HexField(body, 12, 2);
    switch (function) {
        case 0x00:
        case 0x06:
            // A read carries no value (length 0x0C), a write four more digits (0x10), and target
            // FE addresses the points.
            if (length != (function == 0x00 ? 0x0Cu : 0x10u))
                return Violate("frame " + shown + ": wrong length for its function");
            if (target != 0xFE) return Violate("frame " + shown + ": unknown target");
            return AnswerPoint(
                static_cast<std::uint8_t>(function), address,
                function == 0x06 ? static_cast<std::uint16_t>(HexField(body, 14, 4)) : 0);
        case 0x74:
        case 0x76:
        case 0x78:
            if (length != 0x0C || address != kFixedAddress || target != 0xFF)
                return Violate("frame " + shown + ": not the fixed command");
            // Listing kFixedAddress in noReplyAddresses silences all three commands.
            if (std::count(profile_.faults.noReplyAddresses.begin(),
                           profile_.faults.noReplyAddresses.end(), kFixedAddress)) {
                transcript_.Note(host_.NowMs(), "fault: command ignored");
                return;
            }
            // 0x74 and 0x76 restart without any reply; 0x78 prints the info text, held back like
            // replies when replyDelayMs is set.
            if (function == 0x74) return Restart(Program::Autobootloader);
            if (function == 0x76) return Restart(Program::Minibootloader);
            {
                std::string info = "Nimra controller\r\nPlatform: " + profile_.platformText +
                                   " Model " + std::to_string(profile_.model) + "\r\nFirmware " +
                                   profile_.firmwareRevision + "\r\nBoot (Revision " +
                                   profile_.autobootloaderRevision + ")\r\n";
                if (profile_.faults.replyDelayMs)
                    After(profile_.faults.replyDelayMs, [this, info] { Send(info); });
                else
                    Send(info);
            }
            return;
        default:
            return Violate("frame " + shown + ": unknown function");
    }
}

bool Controller::HeldAsByte(std::uint16_t address) const {
    const auto& held = profile_.bytePoints;
    return std::find(held.begin(), held.end(), address) != held.end();
}

// Checks in order: an unanswered address, then the refusal rules, then the write or read itself.
void Controller::AnswerPoint(std::uint8_t function, std::uint16_t address, std::uint16_t value) {
    const auto& silent = profile_.faults.noReplyAddresses;
    if (std::count(silent.begin(), silent.end(), address)) {
        transcript_.Note(host_.NowMs(), "fault: frame left unanswered");
        return;
    }
    const bool isWrite = function == 0x06;
    const std::uint64_t now = host_.NowMs();
    for (std::size_t i = 0; i < profile_.refusals.size(); ++i) {
        const RefusalRule& r = profile_.refusals[i];
        if (r.address != address || !(isWrite ? r.writes : r.reads)) continue;
        // times 0 refuses forever; times 2 refuses only the first two matching requests. A refused
        // write is still recorded with its refusal status.
        if (r.times != 0 && refusalCounts_[i] >= r.times) continue;
        ++refusalCounts_[i];
        if (isWrite)
            (address == kPointMode ? summary_.modeWrites : summary_.pointWrites)
                .push_back({address, value, r.status, now});
        return Reply(function, address, r.status, {});
    }
    if (isWrite) {
        std::uint8_t status = 0;
        // Mode writes are checked against 1..6 and kept in profile_.operationalMode, not in
        // points.
        if (address == kPointMode) {
            if (value >= 1 && value <= 6)
                profile_.operationalMode = value;
            else
                status = profile_.badValueStatus;
            summary_.modeWrites.push_back({address, value, status, now});
        } else {
            auto it = profile_.points.find(address);
            if (it != profile_.points.end())
                it->second = HeldAsByte(address) ? static_cast<std::uint16_t>(value >> 8) : value;
            else
                status = profile_.unknownPointStatus;
            summary_.pointWrites.push_back({address, value, status, now});
        }
        return Reply(function, address, status, {});
    }
    std::vector<std::uint8_t> data;
    // Reads of the fixed addresses come from profile fields even if points holds the same address;
    // the firmware revision goes out as its characters plus a terminating 0.
    switch (address) {
        case kPointPlatform:
            data = Be16(profile_.platform);
            break;
        case kPointModel:
            data = Be16(profile_.model);
            break;
        case kPointDatabase:
            data = Be16(profile_.databaseRevision);
            break;
        case kPointPassword:
            data = Be16(profile_.password);
            break;
        case kPointMode:
            data = Be16(profile_.operationalMode);
            break;
        case kPointFirmware:
            data.assign(profile_.firmwareRevision.begin(), profile_.firmwareRevision.end());
            data.push_back(0);
            break;
        default: {
            auto it = profile_.points.find(address);
            if (it == profile_.points.end())
                return Reply(function, address, profile_.unknownPointStatus, {});
            if (HeldAsByte(address))
                data = {static_cast<std::uint8_t>(it->second)};
            else
                data = Be16(it->second);
        }
    }
    Reply(function, address, 0, data);
}

void Controller::Reply(std::uint8_t function, std::uint16_t address, std::uint8_t status,
                       const std::vector<std::uint8_t>& data) {
    // The length counts 14 characters after the length field (reserved, function, address, target,
    // status, checksum) plus 2 per data byte, so a status-only reply carries 000E.
    std::string body = Hex(static_cast<unsigned>(14 + 2 * data.size()), 4) + "00" +
                       Hex(function, 2) + Hex(address, 4) + "FE" + Hex(status, 2);
    for (std::uint8_t d : data) body += Hex(d, 2);
    // The checksum is taken over the whole body so far, as HandleFrame checks incoming frames.
    body += Hex(CharSum(body, body.size()), 2);
    const std::string frame = "#" + body + "!";
    if (profile_.faults.replyDelayMs)
        After(profile_.faults.replyDelayMs, [this, frame] { Send(frame); });
    else
        Send(frame);
}

void Controller::HandleMenu(std::uint8_t b) {
    const bool autoboot = program_ == Program::Autobootloader;
    // Any recognized key first closes a pending run of junk.
    auto takeKey = [&] { FlushJunk(); };
    // A command frame meant for the application is not a string of menu keys: a line-reading
    // menu takes it as one unexpected line, so a digit inside it selects nothing. A menu that
    // reads key by key takes its digits as keys.
    if (!profile_.keyByKeyMenu && (menuFrame_ || b == '#')) {
        // In a line-reading menu everything from '#' to '!' is one junk run, flushed as a single
        // violation at the '!', so a digit such as '1' inside it starts nothing.
        menuFrame_ = b != '!';
        junk_ += Transcript::Describe(&b, 1);
        if (!menuFrame_) FlushJunk();
        return;
    }
    if (autoboot) {
        // Autobootloader keys: 1, 2, 3, 4 and 6 start a transfer for that component, 7 reports the
        // radio module, and 0 restarts into the application.
        switch (b) {
            case '1':
            case '2':
            case '3':
            case '4':
            case '6':
                takeKey();
                return StartReceiver(static_cast<char>(b));
            case '7':
                takeKey();
                // The first lostRadioAnswers presses of 7 go unanswered.
                if (radioAnswersLost_ < profile_.faults.lostRadioAnswers) {
                    ++radioAnswersLost_;
                    return;
                }
                Send(profile_.radio == RadioModule::None       ? "ZIGBEE_DETECT_NONE\r\n"
                     : profile_.radio == RadioModule::External ? "ZIGBEE_DETECT_EXTERNAL\r\n"
                                                               : "ZIGBEE_DETECT_INTERNAL\r\n");
                return;
            case '0':
                takeKey();
                return Restart(Program::Application);
        }
    } else {
        // Minibootloader keys: 1 restarts into the autobootloader, 2 starts a transfer, and a
        // carriage return is ignored.
        switch (b) {
            case '1':
                takeKey();
                return Restart(Program::Autobootloader);
            case '2':
                takeKey();
                return StartReceiver('2');
            case '\r':
                takeKey();
                return;
        }
    }
    // Any other byte, including keys that only the other bootloader knows, is junk.
    junk_ += Transcript::Describe(&b, 1);
}

// ---- YMODEM receiver --------------------------------------------------------------------

void Controller::StartReceiver(char key) {
    // The key is taken but no receiver starts, so later bytes stay menu input.
    if (profile_.faults.neverPromptForFile) {
        transcript_.Note(host_.NowMs(), "fault: component key taken, no prompt");
        return;
    }
    Send("A2002\r\n");
    rx_ = Rx::AwaitHeader;
    componentKey_ = key;
    asked_ = false;
    requests_ = 0;
    timeouts_ = 0;
    canSeen_ = false;
    block_.clear();
    // Setting both counters to 0 switches on transfer-byte counting for faults and vanishing.
    transferRxBytes_ = 0;
    transferTxBytes_ = 0;
    CancelTimer(requestTimer_);
    // The first `C` goes out only after one request interval.
    requestTimer_ = After(profile_.timing.requestIntervalMs, [this] { SendRequest(); });
}

void Controller::SendRequest() {
    // The timer that called this has fired, so its handle is cleared before a new one is stored.
    requestTimer_ = 0;
    if (rx_ != Rx::AwaitHeader && rx_ != Rx::AwaitClosing) return;
    // While a block is partly received, no `C` is sent and no request is counted; the timer only
    // re-arms.
    if (block_.empty()) {
        // After requestLimit requests with no block the receiver gives up: limit 60 with a 1000 ms
        // interval takes about a minute.
        if (++requests_ > profile_.timing.requestLimit) {
            if (rx_ == Rx::AwaitClosing) Violate("no closing block 0 after the file");
            transcript_.Note(host_.NowMs(), "receiver gave up waiting");
            return EndTransfer(false);
        }
        asked_ = true;
        Send("C");
    }
    requestTimer_ = After(profile_.timing.requestIntervalMs, [this] { SendRequest(); });
}

void Controller::ArmBlockTimeout() {
    CancelTimer(blockTimer_);
    // Each silent blockTimeoutMs while data is due sends a NAK and re-arms, and the transfer is
    // canceled after kMaxBlockTimeouts NAKs in a row; a good data block resets the count.
    blockTimer_ = After(profile_.timing.blockTimeoutMs, [this] {
        blockTimer_ = 0;
        if (rx_ != Rx::AwaitData || !block_.empty()) return;
        if (++timeouts_ > kMaxBlockTimeouts) return CancelTransfer("sender silent");
        const std::uint8_t nak = kNak;
        SendBytes(&nak, 1);
        ArmBlockTimeout();
    });
}

void Controller::HandleTransfer(std::uint8_t b) {
    // A block in progress takes every byte, control bytes included, until it reaches blockSize_.
    if (!block_.empty()) {
        block_.push_back(b);
        if (block_.size() < blockSize_) {
            CancelTimer(charTimer_);
            // Each byte inside a block restarts the character timer; if the sender pauses for
            // charTimeoutMs, the partial block is dropped and NAKed.
            charTimer_ = After(profile_.timing.charTimeoutMs, [this] {
                charTimer_ = 0;
                if (block_.empty()) return;
                Violate("block cut short after " + std::to_string(block_.size()) + " bytes");
                block_.clear();
                const std::uint8_t nak = kNak;
                SendBytes(&nak, 1);
                if (rx_ == Rx::AwaitData) ArmBlockTimeout();
            });
            return;
        }
        CancelTimer(charTimer_);
        return OnBlock();
    }
    // Two CANs in a row cancel; a lone CAN is a violation, and the byte after it is handled
    // normally.
    if (canSeen_) {
        canSeen_ = false;
        if (b == kCan) {
            transcript_.Note(host_.NowMs(), "sender canceled the transfer");
            ++summary_.canceledTransfers;
            return EndTransfer(false);
        }
        Violate("a single CAN in the transfer");
    }
    switch (b) {
        case kSoh:
        case kStx:
            FlushJunk();
            CancelTimer(blockTimer_);
            block_.assign(1, b);
            // Start byte, number and complement, payload, and two CRC bytes: 3 + 128 + 2 = 133, or
            // 3 + 1024 + 2 = 1029.
            blockSize_ = b == kSoh ? 133 : 1029;
            return;
        case kCan:
            FlushJunk();
            canSeen_ = true;
            return;
        case kEot:
            FlushJunk();
            if (rx_ == Rx::AwaitClosing) return;  // the rest of the sender's EOT burst
            if (rx_ == Rx::AwaitHeader) return Violate("EOT before any file");
            // eotCount_ is reset when a header is taken, so each file needs its own pair of EOTs.
            if (++eotCount_ == 1) {
                // Answering the first EOT with NAK makes sure it was not line noise.
                const std::uint8_t nak = kNak;
                return SendBytes(&nak, 1);
            }
            {
                const std::uint8_t ack = kAck;
                SendBytes(&ack, 1);
            }
            // After the second EOT the file is complete, and `C` asks for the next block 0, which
            // either names a file or ends the batch.
            CancelTimer(blockTimer_);
            FinishFile();
            rx_ = Rx::AwaitClosing;
            requests_ = 0;
            CancelTimer(requestTimer_);
            return SendRequest();
        default:
            junk_ += Transcript::Describe(&b, 1);
    }
}

void Controller::OnBlock() {
    std::vector<std::uint8_t> b;
    b.swap(block_);
    // The block is laid out as b[0] SOH or STX, b[1] number, b[2] complement, then the payload and
    // the CRC high and low bytes; the payload is the size minus these 5 bytes.
    const std::uint8_t number = b[1];
    const std::size_t payload = b.size() - 5;
    const std::uint8_t ack = kAck, nak = kNak;
    // Number and complement add up to 0xFF, so block 3 carries 0xFC.
    if (static_cast<std::uint8_t>(number + b[2]) != 0xFF) {
        Violate("block " + std::to_string(number) + ": complement byte wrong");
        SendBytes(&nak, 1);
        // Outside AwaitData the request timer, not the block timer, asks again after a NAK.
        if (rx_ == Rx::AwaitData) ArmBlockTimeout();
        return;
    }
    const std::uint16_t crc = static_cast<std::uint16_t>((b[b.size() - 2] << 8) | b.back());
    if (Crc16(b.data() + 3, payload) != crc) {
        Violate("block " + std::to_string(number) + ": bad CRC");
        SendBytes(&nak, 1);
        if (rx_ == Rx::AwaitData) ArmBlockTimeout();
        return;
    }
    const std::uint8_t* data = b.data() + 3;
    if (rx_ == Rx::AwaitHeader || rx_ == Rx::AwaitClosing) {
        // A block 0 that arrives before any `C` is dropped without ACK or NAK.
        if (!asked_) return Violate("block sent before the receiver asked for it");
        if (number != 0) {
            Violate("block " + std::to_string(number) + " where block 0 was due");
            return CancelTransfer("wrong block number");
        }
        // An empty name ends the batch; A2004 is possible only when this closes a batch after a
        // file.
        if (data[0] == 0) {  // empty block 0: the batch is over
            SendBytes(&ack, 1);
            return EndTransfer(rx_ == Rx::AwaitClosing);
        }
        // Block 0 holds the name, a 0 byte, then the size in decimal ending at a space or 0:
        // "app.bin", 0, "12345", ' ' gives size 12345. Without a 0 byte the digits start at the
        // end and the check below fails.
        const std::uint8_t* nul = std::find(data, data + payload, 0);
        const std::uint8_t* digits = nul == data + payload ? nul : nul + 1;
        const std::uint8_t* end = digits;
        while (end < data + payload && *end >= '0' && *end <= '9') ++end;
        if (end == digits || (end < data + payload && *end != ' ' && *end != 0)) {
            Violate("block 0 without a file size");
            return CancelTransfer("bad block 0");
        }
        file_ = ReceivedFile{};
        file_.name.assign(reinterpret_cast<const char*>(data), nul - data);
        file_.declaredSize = std::stoull(std::string(digits, end));
        file_.key = componentKey_;
        file_.program = program_;
        expectedBlock_ = 1;
        blocksTaken_ = 0;
        eotCount_ = 0;
        timeouts_ = 0;
        rx_ = Rx::AwaitData;
        CancelTimer(requestTimer_);
        // ACK for block 0, then `C` to ask for the first data block.
        SendBytes(&ack, 1);
        Send("C");
        return ArmBlockTimeout();
    }
    // Awaiting data.
    if (eotCount_ > 0) {
        Violate("data block after EOT");
        return CancelTransfer("data after EOT");
    }
    if (number == expectedBlock_) {
        // cancelAfterBlocks N accepts N data blocks and cancels at the next one, so 0 cancels at
        // the first.
        if (profile_.faults.cancelAfterBlocks >= 0 &&
            blocksTaken_ >= static_cast<std::uint32_t>(profile_.faults.cancelAfterBlocks))
            return CancelTransfer("fault: cancel after " + std::to_string(blocksTaken_) +
                                  " blocks");
        // Padding in the last block is accepted; only a block that starts at or beyond the
        // declared size is a violation.
        if (file_.data.size() >= file_.declaredSize)
            Violate("block " + std::to_string(number) + " beyond the declared size");
        file_.data.insert(file_.data.end(), data, data + payload);
        ++expectedBlock_;
        ++blocksTaken_;
        timeouts_ = 0;
        SendBytes(&ack, 1);
        return ArmBlockTimeout();
    }
    // With expectedBlock_ at 1 this matches block 0 sent again because its ACK was lost; the cast
    // keeps the comparison in 8 bits across the wrap from 255 to 0.
    if (number == static_cast<std::uint8_t>(expectedBlock_ - 1)) {
        // Our ACK was lost: take nothing, acknowledge again.
        transcript_.Note(host_.NowMs(), "repeated block " + std::to_string(number));
        SendBytes(&ack, 1);
        // A repeated header before any data means the `C` after its ACK may be missing too, so it
        // is sent again.
        if (number == 0 && blocksTaken_ == 0) Send("C");
        return ArmBlockTimeout();
    }
    Violate("block " + std::to_string(number) + " where block " + std::to_string(expectedBlock_) +
            " was due");
    CancelTransfer("wrong block number");
}

void Controller::FinishFile() {
    // A short file is kept as received; a longer one is cut to the declared size, dropping the
    // padding of the last block.
    if (file_.data.size() < file_.declaredSize)
        Violate("file " + file_.name + " shorter than its declared " +
                std::to_string(file_.declaredSize) + " bytes");
    else
        file_.data.resize(file_.declaredSize);
    file_.atMs = host_.NowMs();
    transcript_.Note(file_.atMs, "received " + file_.name + " (" +
                                     std::to_string(file_.data.size()) + " bytes)");
    summary_.files.push_back(file_);
    if (fileSink_) fileSink_(summary_.files.back());
    const bool whole = file_.data.size() == file_.declaredSize;
    // A whole application image through the autobootloader mends a broken application.
    if (program_ == Program::Autobootloader && file_.key == '1' && whole) {
        applicationMended_ = true;
        if (!profile_.installedFirmwareRevision.empty())
            profile_.firmwareRevision = profile_.installedFirmwareRevision;
        if (profile_.installedDatabaseRevision)
            profile_.databaseRevision = profile_.installedDatabaseRevision;
        if (profile_.installedPoints) profile_.points = *profile_.installedPoints;
    }
    // A whole image under key '2' in the minibootloader replaces the autobootloader revision.
    if (program_ == Program::Minibootloader && file_.key == '2' && whole &&
        !profile_.installedBootloaderRevision.empty())
        profile_.autobootloaderRevision = profile_.installedBootloaderRevision;
}

void Controller::EndTransfer(bool printDone) {
    // Back to menu input: all three receiver timers stop, and -1 switches off transfer-byte
    // counting.
    rx_ = Rx::Menu;
    block_.clear();
    canSeen_ = false;
    transferRxBytes_ = -1;
    transferTxBytes_ = -1;
    CancelTimer(requestTimer_);
    CancelTimer(charTimer_);
    CancelTimer(blockTimer_);
    if (printDone && profile_.fileDonePrompt) Send("A2004\r\n");
}

void Controller::CancelTransfer(const std::string& why) {
    transcript_.Note(host_.NowMs(), "receiver cancels: " + why);
    // Two CANs, the same pair this receiver needs in HandleTransfer before it accepts a cancel.
    const std::uint8_t can[2] = {kCan, kCan};
    SendBytes(can, 2);
    ++summary_.canceledTransfers;
    EndTransfer(false);
}

// ---- restarts ---------------------------------------------------------------------------

void Controller::Restart(Program into) {
    // A broken application never comes up again, nor does the minibootloader it starts: the
    // autobootloader takes over.
    if (into != Program::Autobootloader && profile_.faults.brokenApplication && !applicationMended_)
        into = Program::Autobootloader;
    // Junk is reported under the program that is stopping, before program_ changes.
    FlushJunk();
    const std::uint64_t now = host_.NowMs();
    transcript_.Note(now, std::string("restart into ") + ProgramName(into));
    ++summary_.restarts;
    EndTransfer(false);
    ++epoch_;  // timers of the program that stops lapse
    requestTimer_ = charTimer_ = blockTimer_ = 0;
    // Both pipes, the USB queue and any partial frame are dropped, so queued output never reaches
    // the host.
    in_ = Pipe{};
    out_ = Pipe{};
    usb_.clear();
    usbWaiting_ = false;
    inFrame_ = false;
    menuFrame_ = false;
    frame_.clear();
    // While restarting_ is set, Receive and SendBytes discard bytes and the power-up vanish timer
    // does nothing.
    restarting_ = true;
    portOpen_ = false;
    announcementPending_ = false;
    program_ = into;
    host_.SetPortPresent(false);
    // A vanish with vanishForGood, or the restart numbered goneAfterRestart, leaves the port
    // absent for good: with 2 the first restart returns but the second does not. 0 never matches,
    // since restarts is at least 1 here.
    if (vanished_ && profile_.faults.vanishForGood) return;
    if (summary_.restarts == profile_.faults.goneAfterRestart) {
        transcript_.Note(now, "fault: port gone for good after the restart");
        return;
    }
    // Scheduled after the epoch bump, so this timer survives this restart but lapses at a later
    // one.
    After(profile_.timing.restartDelayMs, [this] {
        restarting_ = false;
        // The new program announces at its next port open unless silentAfterRestart is set.
        announcementPending_ = !profile_.faults.silentAfterRestart;
        returnedAtMs_ = host_.NowMs();
        transcript_.Note(returnedAtMs_, "port back");
        host_.SetPortPresent(true);
    });
}

void Controller::Vanish() {
    // Only the first vanish happens, and its restart keeps the program that was running.
    if (vanished_) return;
    vanished_ = true;
    transcript_.Note(host_.NowMs(), profile_.faults.vanishForGood ? "fault: port gone for good"
                                                                  : "fault: port vanishes");
    Restart(program_);
}

}  // namespace sim

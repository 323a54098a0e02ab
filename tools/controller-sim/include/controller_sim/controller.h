// The controller's three programs as seen from the serial line, independent of the transport:
// the pty executable and the in-process link both feed it bytes and carry its output.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/profile.h"
#include "controller_sim/summary.h"

namespace sim {

// What the controller needs from its surroundings.
class DeviceHost {
  public:
    virtual ~DeviceHost() = default;
    virtual std::uint64_t NowMs() const = 0;
    using Handle = std::uint64_t;
    virtual Handle Schedule(std::uint64_t delayMs, std::function<void()> fn) = 0;
    virtual void Cancel(Handle h) = 0;
    // Bytes for the program on the other end; the host drops them while the port is not open.
    virtual void Emit(const std::uint8_t* data, std::size_t count) = 0;
    // The USB port disappears (restart begins) or comes back.
    virtual void SetPortPresent(bool present) = 0;
};

class Controller {
  public:
    Controller(Profile profile, DeviceHost& host);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Powers up in the profile's start program; the port is present from now on.
    void Start();
    // The transport tells when the other end opens and closes the port.
    void OnPortOpened();
    void OnPortClosed();
    // Bytes written by the other end.
    void Receive(const std::uint8_t* data, std::size_t count);

    Program program() const { return program_; }
    bool restarting() const { return restarting_; }
    bool portOpen() const { return portOpen_; }
    // Current values of the configuration points (written ones included).
    const std::map<std::uint16_t, std::uint16_t>& points() const { return profile_.points; }
    const Profile& profile() const { return profile_; }

    // Junk still being collected is counted as a violation before the summary is returned.
    const Summary& summary();
    Transcript& transcript() { return transcript_; }
    // Called for every file once it is complete.
    void SetFileSink(std::function<void(const ReceivedFile&)> sink) { fileSink_ = std::move(sink); }

  private:
    enum class Rx { Menu, AwaitHeader, AwaitData, AwaitClosing };

    // Line plumbing: faults on the bytes in both directions, in order.
    struct Pipe {
        std::deque<std::uint8_t> queue;
        bool stalled = false;
        bool heldByteReleased = false;
    };
    void PumpReceived();
    void Send(const std::string& text);
    void SendBytes(const std::uint8_t* data, std::size_t count);
    void PumpSent();
    // Hands the output to the host as the USB device does: in packets, with gaps.
    void Deliver();
    std::uint32_t NextGapMs(bool lineEnded);
    // Which fault hits this byte, if any.
    std::optional<ByteFault> FaultFor(ByteFault::Direction dir, std::int64_t transferByte);

    void HandleByte(std::uint8_t b);
    void HandleApplication(std::uint8_t b);
    void HandleFrame(const std::string& body);
    void AnswerPoint(std::uint8_t function, std::uint16_t address, std::uint16_t value);
    bool HeldAsByte(std::uint16_t address) const;
    void Reply(std::uint8_t function, std::uint16_t address, std::uint8_t status,
               const std::vector<std::uint8_t>& data);
    void HandleMenu(std::uint8_t b);
    void Announce();

    void StartReceiver(char key);
    void HandleTransfer(std::uint8_t b);
    void OnBlock();
    void FinishFile();
    void EndTransfer(bool printDone);
    void CancelTransfer(const std::string& why);
    void SendRequest();  // `C`, and arms the next one
    void ArmBlockTimeout();

    void Restart(Program into);
    void Vanish();
    void Violate(const std::string& text);
    void FlushJunk();
    DeviceHost::Handle After(std::uint64_t ms, std::function<void()> fn);
    void CancelTimer(DeviceHost::Handle& h);

    Profile profile_;
    DeviceHost& host_;
    std::shared_ptr<int> alive_;
    std::uint64_t epoch_ = 0;  // bumped on every restart: callbacks of the old program lapse
    std::uint64_t rng_ = 0;
    std::vector<std::uint32_t> refusalCounts_;

    Program program_ = Program::Application;
    bool restarting_ = false;
    bool portOpen_ = false;
    bool announcementPending_ = false;
    std::uint64_t returnedAtMs_ = 0;  // when the port last came back from a restart
    bool vanished_ = false;           // the port has dropped away once (a fault happens once)
    bool applicationMended_ = false;  // a new application image came after a broken one
    std::uint32_t radioAnswersLost_ = 0;

    Pipe in_, out_;
    std::deque<std::uint8_t> usb_;  // printed, not yet handed to the host
    bool usbWaiting_ = false;       // a gap runs before the next packet
    std::uint64_t jitterRng_ = 0;
    std::string frame_;
    bool inFrame_ = false;
    std::string junk_;
    bool menuFrame_ = false;  // inside a command frame sent to a bootloader

    // Receiver.
    Rx rx_ = Rx::Menu;
    char componentKey_ = 0;
    bool asked_ = false;  // a `C` went out for the block now awaited
    std::uint32_t requests_ = 0;
    std::uint8_t expectedBlock_ = 1;
    std::uint32_t blocksTaken_ = 0;
    std::uint32_t eotCount_ = 0;
    std::uint32_t timeouts_ = 0;
    bool canSeen_ = false;
    std::vector<std::uint8_t> block_;
    std::size_t blockSize_ = 0;
    std::int64_t transferRxBytes_ = -1;  // -1: no transfer running
    std::int64_t transferTxBytes_ = -1;
    ReceivedFile file_;
    DeviceHost::Handle requestTimer_ = 0, charTimer_ = 0, blockTimer_ = 0;

    Summary summary_;
    Transcript transcript_;
    std::function<void(const ReceivedFile&)> fileSink_;
};

// CRC-16/XMODEM (poly 0x1021, init 0, MSB first), kept here so no code is shared with the
// sending side.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t count);

}  // namespace sim

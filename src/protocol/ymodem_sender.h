// Sends one file to a bootloader as a YMODEM batch of one file: block 0 with name and size,
// 1024-byte data blocks with CRC-16, EOT, and the empty closing block 0. Driven by events only:
// it never waits, and reads at most one byte per event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/link.h"
#include "protocol/types.h"

namespace tw {

std::uint16_t Crc16Xmodem(const std::uint8_t* data, std::size_t length);

// What the sender reads: the file being sent.
class YmodemSource {
  public:
    virtual ~YmodemSource() = default;
    // The name that goes into block 0, in 8-bit form (may be a path: its last part is used).
    virtual std::string TransferName() const = 0;
    virtual std::uint32_t Size() const = 0;
    virtual bool Seek(std::uint32_t offset) = 0;
    // Reads up to `count` bytes; false on a read failure.
    virtual bool Read(std::uint8_t* buffer, std::size_t count, std::size_t* got) = 0;
};

// The 128 data bytes of block 0 for a name and size: "name.ext", NUL, decimal size, cut at 128.
std::array<std::uint8_t, 128> BlockZeroPayload(const std::string& sourceName, std::uint32_t size);

// What the sender tells whoever runs the transfer.
class TransferListener {
  public:
    virtual ~TransferListener() = default;
    // Block 0 went out for a file of `size` bytes.
    virtual void OnTransferStarted(std::uint32_t size) = 0;
    // The receiver acknowledged the data up to `offset`.
    virtual void OnTransferProgress(std::uint32_t offset) = 0;
    // The file could not be read: the transfer ends (its result follows).
    virtual void OnSourceFailed() = 0;
    // Once per transfer.
    virtual void OnTransferResult(TransferResult result) = 0;
};

class YmodemSender : public ProtocolMachine {
  public:
    enum YmodemState { AwaitStart, AwaitDataStart, AwaitBlockAck, AwaitEotReply, AwaitFinish };

    static constexpr unsigned kBlockZeroTimeoutMs = 20000;
    static constexpr unsigned kBlockTimeoutMs = 10000;
    static constexpr unsigned kFinishTimeoutMs = 2000;
    // Receivers that clear their input right after acknowledging (lrzsz rb does) lose a byte
    // that answers the acknowledgement at once. A lost data block is sent again; a lost EOT is
    // not, so the EOT waits this long after the last acknowledgement.
    static constexpr unsigned kEotPauseMs = 50;
    // After acknowledging block 0 a receiver asks for the data with a C, and some (lrzsz rb)
    // clear their input right after writing it: block 1 goes a short pause after that C, or
    // after this long for a receiver that never sends it.
    static constexpr unsigned kDataStartWaitMs = 1000;
    static constexpr unsigned kBlockOnePauseMs = 20;
    // A receiver silent this long before the transfer starts has given up on us.
    static constexpr unsigned kStartGiveUpMs = 60000;
    static constexpr int kStartRequestsForBlockZero = 3;

    YmodemSender(Link& link, TransferListener& listener) : link_(link), listener_(listener) {}
    void Run(MachineEvent event) override;
    // This side gives up, as a user cancel does: the receiver hears CAN CAN and the transfer
    // stops; the sender then does nothing until the next Reset. Nothing is posted: whoever
    // cancels knows the result.
    void Cancel();
    YmodemState State() const { return state_; }
    int StartRequestCount() const { return startRequestCount_; }
    void SetSource(YmodemSource* source) { source_ = source; }
    YmodemSource* Source() const { return source_; }

  private:
    void SendBlockZero();
    void SendNextBlock();
    void Finish();
    // Stops the transfer; the result guard stays, so a receiver's second CAN posts nothing.
    void Stop();
    // The transfer ends canceled on the receiver's side (its CAN, or its silence).
    void EndCanceled();
    void Post(TransferResult result);
    bool ReadByte(std::uint8_t* b) { return link_.ReadByte(b); }

    Link& link_;
    TransferListener& listener_;
    std::uint32_t transferOffset_ = 0;
    std::uint32_t transferSize_ = 0;
    std::uint32_t blockLength_ = 0;
    std::uint32_t blockNumber_ = 0;
    YmodemSource* source_ = nullptr;
    YmodemState state_ = AwaitStart;
    int startRequestCount_ = 0;
    bool resultPosted_ = false;
    bool canceled_ = false;          // Cancel() ended the transfer: nothing until the next Reset
    bool waiting_ = false;           // AwaitStart has seen its first event since the reset
    bool eotPending_ = false;        // AwaitEotReply before the EOT has gone out
    bool dataStartHeard_ = false;    // AwaitDataStart has had its C: block 1 follows the pause
    std::uint64_t lastHeardMs_ = 0;  // the receiver's last C, ACK, NAK or CAN
    std::array<std::uint8_t, 133> header_{};
    std::array<std::uint8_t, 1029> block_{};
};

}  // namespace tw

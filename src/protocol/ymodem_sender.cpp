/*
 * Sends one file over YMODEM as an event-driven state machine. Each Run reads at most one byte and
 * moves through AwaitStart (block 0), AwaitDataStart, AwaitBlockAck for each 1024-byte block,
 * AwaitEotReply and AwaitFinish. The link's timeouts drive resends and pauses. transferOffset_ and
 * blockNumber_ advance only on ACK, so a NAK or timeout resends the same block. Post lets at most
 * one result reach the listener per transfer, until a Reset clears the guard.
 */
#include "protocol/ymodem_sender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tw {

namespace {
constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18,
                       kC = 'C';
// Extra EOTs that Finish sends once the first EOT is answered, before the closing block 0.
constexpr int kFurtherEots = 6;
// Caps the name and the extension separately, before block 0 cuts the whole text to 128 bytes.
constexpr std::size_t kPathPartLimit = 255;

// CRC-16/XMODEM of each byte value, so a block costs one lookup per byte rather than eight
// shifts: every data block goes through it, and again on each resend.
struct CrcTable {
    std::uint16_t of[256];
};
// Each entry is the byte placed in the high half and run through eight MSB-first steps of the
// polynomial 0x1021, with no reflection.
constexpr CrcTable MakeCrcTable() {
    CrcTable table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        table.of[byte] = crc;
    }
    return table;
}
constexpr CrcTable kCrcTable = MakeCrcTable();
}  // namespace

// Starts at 0 and folds in each byte through the table entry for the CRC's high byte XOR the data
// byte. 128 zero bytes therefore give 0.
std::uint16_t Crc16Xmodem(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0;
    for (const std::uint8_t* end = data + length; data != end; ++data)
        crc = static_cast<std::uint16_t>(crc << 8 ^ kCrcTable.of[(crc >> 8 ^ *data) & 0xFF]);
    return crc;
}

std::array<std::uint8_t, 128> BlockZeroPayload(const std::string& sourceName, std::uint32_t size) {
    // Both separators are honoured, so directories are stripped from Windows and POSIX paths
    // alike. The extension keeps its dot, and min() covers a name without one. Example:
    // "fw\app.bin" with size 2500 gives "app.bin", NUL, "2500", then zeros up to 128 bytes. Longer
    // text is cut and may lose the size.
    std::size_t slash = sourceName.find_last_of("\\/");
    std::string last = slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
    std::size_t dot = last.find_last_of('.');
    std::string name = last.substr(0, std::min(dot, last.size())).substr(0, kPathPartLimit);
    std::string ext =
        dot == std::string::npos ? std::string() : last.substr(dot).substr(0, kPathPartLimit);
    char sizeText[16];
    std::snprintf(sizeText, sizeof sizeText, "%lu", static_cast<unsigned long>(size));
    std::string text = name + ext;
    text.push_back('\0');
    text += sizeText;
    std::array<std::uint8_t, 128> payload{};
    std::memcpy(payload.data(), text.data(), std::min(text.size(), payload.size()));
    return payload;
}

void YmodemSender::Stop() {
    state_ = AwaitStart;
    waiting_ = false;
    eotPending_ = false;
    dataStartHeard_ = false;
    link_.StopTimeout();
}

void YmodemSender::Cancel() {
    const std::uint8_t cancel[] = {CAN, CAN};
    link_.Write(cancel, sizeof cancel);
    resultPosted_ = true;
    canceled_ = true;
    Stop();
}

void YmodemSender::EndCanceled() {
    Post(TransferResult::CanceledByDevice);
    Stop();
}

void YmodemSender::Post(TransferResult result) {
    // One result per transfer: a second one would end the next component.
    if (resultPosted_) return;
    resultPosted_ = true;
    listener_.OnTransferResult(result);
}

void YmodemSender::SendBlockZero() {
    link_.StopTimeout();
    blockNumber_ = 0;
    transferOffset_ = 0;
    blockLength_ = 0;
    // Without a source, block 0 carries an empty name and size 0. blockLength_ 0 makes the ACK to
    // block 0 advance the offset by nothing.
    transferSize_ = source_ ? source_->Size() : 0;
    header_.fill(0);
    header_[0] = SOH;
    header_[1] = 0x00;
    header_[2] = 0xFF;
    auto payload =
        BlockZeroPayload(source_ ? source_->TransferName() : std::string(), transferSize_);
    std::copy(payload.begin(), payload.end(), header_.begin() + 3);
    std::uint16_t crc = Crc16Xmodem(header_.data() + 3, 128);
    header_[131] = static_cast<std::uint8_t>(crc >> 8);
    header_[132] = static_cast<std::uint8_t>(crc & 0xFF);
    link_.Write(header_.data(), header_.size());
    link_.StartTimeout(kBlockZeroTimeoutMs);
    listener_.OnTransferStarted(transferSize_);
}

void YmodemSender::SendNextBlock() {
    // Seeking to transferOffset_ on every call means a resend after NAK or timeout rereads the
    // same bytes.
    if (!source_ || !source_->Seek(transferOffset_)) {
        Stop();
        listener_.OnSourceFailed();
        // Let the update go on with the next component rather than stall.
        Post(TransferResult::CanceledByDevice);
        return;
    }
    // min() keeps the subtraction from wrapping. Example: 2500 bytes go out as 1024, 1024 and 452;
    // the fill below pads the last block with 572 zeros, so every block is a full 1029-byte STX
    // block with its CRC over all 1024 data bytes.
    const std::uint32_t remaining = transferSize_ - std::min(transferOffset_, transferSize_);
    blockLength_ = std::min<std::uint32_t>(remaining, 1024);
    if (remaining == 0) {
        // The EOT goes out when the pause ends.
        state_ = AwaitEotReply;
        eotPending_ = true;
        link_.StartTimeout(kEotPauseMs);
        return;
    }
    block_.fill(0);
    std::size_t filled = 0;
    // Short reads are accepted; the loop repeats until the block's length is filled.
    while (filled < blockLength_) {
        std::size_t got = 0;
        if (!source_->Read(block_.data() + 3 + filled, blockLength_ - filled, &got) || got == 0) {
            // A source that ends early or fails would send a corrupted file: stop instead.
            Stop();
            listener_.OnSourceFailed();
            Post(TransferResult::CanceledByDevice);
            return;
        }
        filled += got;
    }
    // Block numbers wrap at 256. Block 1 goes out as 01 FE: the number, then its complement.
    const std::uint8_t number = static_cast<std::uint8_t>(blockNumber_);
    block_[0] = STX;
    block_[1] = number;
    block_[2] = static_cast<std::uint8_t>(255 - number);
    std::uint16_t crc = Crc16Xmodem(block_.data() + 3, 1024);
    block_[1027] = static_cast<std::uint8_t>(crc >> 8);
    block_[1028] = static_cast<std::uint8_t>(crc & 0xFF);
    link_.Write(block_.data(), block_.size());
    state_ = AwaitBlockAck;
    link_.StartTimeout(kBlockTimeoutMs);
}

void YmodemSender::Finish() {
    // Consumes one waiting byte, if any: the answer to the EOT that moved the state here.
    std::uint8_t ignored;
    ReadByte(&ignored);
    const std::uint8_t eot = EOT;
    for (int i = 0; i < kFurtherEots; ++i) link_.Write(&eot, 1);
    // The closing block 0 has an all-zero payload, whose CRC is 0, so the zeroed CRC bytes need no
    // computing.
    header_.fill(0);
    header_[0] = SOH;
    header_[1] = 0x00;
    header_[2] = 0xFF;
    link_.Write(header_.data(), header_.size());
    link_.StartTimeout(kFinishTimeoutMs);
    state_ = AwaitFinish;
}

void YmodemSender::Run(MachineEvent event) {
    if (event == MachineEvent::Reset) {
        // A new transfer is handed over: nothing of the last one counts.
        Stop();
        resultPosted_ = false;
        canceled_ = false;
        transferOffset_ = transferSize_ = blockLength_ = blockNumber_ = 0;
        return;
    }
    std::uint8_t b = 0;
    // Canceled here: the receiver's answers are dropped (they would start the file again).
    if (canceled_) {
        if (event == MachineEvent::DataAvailable) ReadByte(&b);
        return;
    }
    switch (state_) {
        case AwaitStart: {
            const std::uint64_t now = link_.NowMs();
            if (!waiting_) {
                // First event after the hand-over: from now on the receiver must speak.
                waiting_ = true;
                lastHeardMs_ = now;
                link_.StartTimeout(kBlockTimeoutMs);
            }
            if (event == MachineEvent::TimerExpired) {
                // The timer fires every 10 s. The transfer ends canceled only after about six
                // expiries with no C, NAK, ACK or CAN.
                if (now - lastHeardMs_ >= kStartGiveUpMs) {
                    EndCanceled();
                }
                return;
            }
            if (!ReadByte(&b)) return;
            // Only protocol bytes count as the receiver speaking; other noise does not delay the
            // give-up.
            if (b == kC || b == NAK || b == ACK || b == CAN) lastHeardMs_ = now;
            if (b == kC) {
                // Three C's are needed before block 0 goes, while one NAK sends it at once. The
                // count restarts after each block 0 triggered by C's.
                if (++startRequestCount_ >= kStartRequestsForBlockZero) {
                    startRequestCount_ = 0;
                    SendBlockZero();
                }
            } else if (b == NAK) {
                SendBlockZero();
            } else if (b == ACK) {
                // An ACK here answers block 0. blockLength_ is 0, so the offset stays and
                // blockNumber_ becomes 1. An empty file goes straight to the EOT pause.
                transferOffset_ += blockLength_;
                blockNumber_ = (blockNumber_ + 1) & 0xFF;
                if (transferSize_ == 0) {
                    SendNextBlock();
                } else {
                    state_ = AwaitDataStart;
                    dataStartHeard_ = false;
                    link_.StartTimeout(kDataStartWaitMs);
                }
            } else if (b == CAN) {
                EndCanceled();
            }
            return;
        }
        case AwaitDataStart:
            if (event == MachineEvent::TimerExpired) {
                SendNextBlock();
                return;
            }
            if (!ReadByte(&b)) return;
            // Only the first C or NAK shortens the wait to the short pause; later ones do not push
            // block 1 back again.
            if ((b == kC || b == NAK) && !dataStartHeard_) {
                dataStartHeard_ = true;
                link_.StartTimeout(kBlockOnePauseMs);
            } else if (b == CAN) {
                EndCanceled();
            }
            return;
        case AwaitBlockAck:
            if (event == MachineEvent::TimerExpired) {
                SendNextBlock();
                return;
            }
            if (!ReadByte(&b)) return;
            if (b == ACK) {
                transferOffset_ += blockLength_;
                blockNumber_ = (blockNumber_ + 1) & 0xFF;
                listener_.OnTransferProgress(transferOffset_);
                SendNextBlock();
            } else if (b == NAK) {
                SendNextBlock();
            } else if (b == CAN) {
                EndCanceled();
            }
            return;
        case AwaitEotReply:
            if (eotPending_) {
                if (event == MachineEvent::TimerExpired) {
                    eotPending_ = false;
                    const std::uint8_t eot = EOT;
                    link_.Write(&eot, 1);
                    // The reply gets the period of the block before: block 0 for an empty file.
                    link_.StartTimeout(transferSize_ == 0 ? kBlockZeroTimeoutMs : kBlockTimeoutMs);
                } else {
                    ReadByte(&b);  // nothing yet answers an EOT that has not been sent
                }
                return;
            }
            // Once the EOT is out, either its answer or its timeout leads to Finish.
            Finish();
            return;
        case AwaitFinish:
            if (event == MachineEvent::TimerExpired) {
                // No answer to the closing block still counts as success; it is never resent.
                Post(TransferResult::Succeeded);
                return;
            }
            if (!ReadByte(&b)) return;
            if (b == NAK || b == kC) {
                link_.StopTimeout();
                Post(TransferResult::Succeeded);
            }
            return;
    }
}

}  // namespace tw

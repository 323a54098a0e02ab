// What the simulated controller is: its identity, its points, how it announces itself, its
// timing, and the faults it should inject. Read from a JSON file by the executable; tests fill
// the same structure in code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Program { Application, Autobootloader, Minibootloader };
enum class RadioModule { None, External, Internal };

const char* ProgramName(Program p);

// Refuses reads and/or writes of one point with a status code, always or the first `times`.
struct RefusalRule {
    std::uint16_t address = 0;
    bool reads = false;
    bool writes = false;
    std::uint8_t status = 6;
    std::uint32_t times = 0;  // 0: always
};

// Drops, corrupts (flips one bit) or holds back a byte on its way in or out.
struct ByteFault {
    enum class Direction { Received, Sent };
    enum class Action { Drop, Corrupt, Delay };
    Direction direction = Direction::Received;
    Action action = Action::Drop;
    double rate = 0;                   // chance per byte, 0..1, drawn from the seeded generator
    std::int64_t atTransferByte = -1;  // or: the Nth byte (from 1) of each file transfer
    std::uint32_t delayMs = 0;         // for Delay: how long the line stalls before that byte
};

struct Faults {
    std::uint64_t seed = 1;
    std::vector<ByteFault> bytes;
    std::int32_t cancelAfterBlocks = -1;  // answer CAN to the data block after this many
    bool neverPromptForFile = false;      // a component key is taken but "A2002" never comes
    bool silentAfterRestart = false;      // no announcement after any restart
    std::vector<std::uint16_t> noReplyAddresses;  // valid frames for these get no answer
    std::uint32_t replyDelayMs = 0;               // every reply frame is held this long
    std::int64_t vanishAtMs = -1;                 // the port drops away at this time
    std::int64_t vanishAtTransferByte = -1;       // ... or at this received byte of a transfer
    bool vanishForGood = false;                   // ... and never comes back (unplugged)
    std::uint32_t goneAfterRestart = 0;  // the port never comes back from this restart (1..)
    std::uint32_t lostRadioAnswers = 0;  // the first answers to "7" never arrive
    // The application running at power-up works, but after any restart neither it nor the
    // minibootloader (which it starts) comes up: the autobootloader answers instead, until a
    // new application image has come through the autobootloader.
    bool brokenApplication = false;
};

struct Timing {
    std::uint32_t restartDelayMs = 1500;  // port absent while the controller restarts
    std::uint32_t announceDelayMs = 20;   // from the port being opened to the announcement
    // After a restart, the announcement comes no sooner than this long after the port is back
    // (a program slow to start once its USB device has enumerated), however soon it is opened.
    std::uint32_t announceAfterReturnMs = 0;
    std::uint32_t requestIntervalMs = 1000;  // between the receiver's `C` requests
    std::uint32_t requestLimit = 60;         // `C` requests before the receiver gives up
    std::uint32_t charTimeoutMs = 1000;      // silence inside a block before it is rejected
    std::uint32_t blockTimeoutMs = 10000;    // silence between blocks before a NAK
};

// How the output reaches the other end. A USB device sends what a program prints in packets
// of up to 64 bytes, each printed line usually its own transfer, with gaps between them; the
// host's reads see whatever has arrived. All zero: every print arrives in one piece.
struct Delivery {
    std::uint32_t packetBytes = 0;  // 1..64 bytes a packet; 0: no limit
    std::uint32_t packetGapMs = 0;  // between two packets of one line
    std::uint32_t lineGapMs = 0;    // after a packet that ends a line
    std::uint32_t jitterMs = 0;     // every gap is longer by 0..jitterMs, drawn from the seed
    std::uint64_t seed = 1;

    // Whether output is cut at all (packets, or one transfer per line).
    bool Packetized() const { return packetBytes > 0 || lineGapMs > 0 || packetGapMs > 0; }
};

inline constexpr std::uint32_t kMaxPacketBytes = 64;

struct Profile {
    Program start = Program::Application;
    // Whether the first start's announcement still waits for the first open of the port. A
    // controller that has been running for a while has nothing pending.
    bool announceAtFirstOpen = false;

    std::uint16_t platform = 21;
    std::string platformText = "P21";
    std::uint16_t model = 163;
    std::uint16_t databaseRevision = 3;
    std::uint16_t password = 0;  // 0: none
    std::string firmwareRevision = "4.2.0";
    std::string autobootloaderRevision = "2.1.0";
    // What it reports after taking a whole firmware image (through the autobootloader) or a
    // whole bootloader image (through the minibootloader); empty: what it reported before.
    std::string installedFirmwareRevision;
    std::string installedBootloaderRevision;
    // What a whole firmware image leaves of the configuration: its database revision (0: the
    // one before) and its factory values (none: the points keep theirs).
    std::uint16_t installedDatabaseRevision = 0;
    std::optional<std::map<std::uint16_t, std::uint16_t>> installedPoints;
    std::uint16_t operationalMode = 2;  // READY
    RadioModule radio = RadioModule::Internal;

    bool autobootloaderPrintsId = true;      // "BOOT2_ID_STR"
    bool autobootloaderPrintsPrompt = true;  // "A2001"
    bool minibootloaderPrintsId = true;      // "BOOT1_ID_STR"
    bool minibootloaderPrintsPrompt = true;  // "A2000"
    bool fileDonePrompt = false;             // "A2004" after a received file
    bool echo = false;                       // the application echoes what it receives
    // The bootloaders' menus read every byte as a key, so the digits of a command frame sent
    // to them count as keys; otherwise a command frame is one unexpected line to them.
    bool keyByKeyMenu = false;

    std::map<std::uint16_t, std::uint16_t> points;  // configuration points and their values
    // Points held as one byte (their value 0..255): a read is answered with that byte as the
    // only data byte, a write keeps the first (high) byte of the word it carries.
    std::vector<std::uint16_t> bytePoints;
    std::vector<RefusalRule> refusals;
    std::uint8_t unknownPointStatus = 2;  // reads and writes of points it does not have
    std::uint8_t badValueStatus = 3;      // an operational mode outside 1..6

    Timing timing;
    Delivery delivery;
    Faults faults;
};

// Fills `profile` (starting from the defaults above) from JSON text; false with a reason.
bool ParseProfile(const std::string& json, Profile* profile, std::string* error);
bool LoadProfile(const std::string& path, Profile* profile, std::string* error);

}  // namespace sim

// The command line: the classic option scanner, the checks of a job's options, and the
// parsed options that the rest of the program reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"

namespace tw {

inline constexpr wchar_t kOptionString[] = L"b:c:f:g:k:l:m:123456:n:o:p:r:s:u:R:hvijLwt";

struct CommandLineOptions {
    std::optional<std::wstring> port;         // -c
    std::optional<std::wstring> package;      // -f
    std::optional<std::wstring> updateName;   // -u
    std::optional<std::wstring> updateText;   // -o
    std::optional<std::wstring> luaFile;      // -l
    std::optional<std::wstring> standbyFile;  // -s
    std::optional<std::wstring> backupFile;   // -b
    std::optional<std::wstring> restoreFile;  // -r
    std::optional<std::wstring> groups;       // -g
    std::optional<std::wstring> password;     // -p
    std::optional<unsigned> mode;             // -m, 1 to 6
    std::uint8_t updateOptions = 0;           // the components -o names, one ComponentBit each
    bool inspect = false;                     // -i: list what the package offers, no controller
    bool listPorts = false;                   // -L: list the serial ports, open none
    bool json = false;                        // -j: events as JSON Lines on standard output
    bool station = false;                     // -w: serve controllers as they are plugged in
    std::optional<unsigned> stationCount;     // -n: end a station after this many controllers
    bool preview = false;                     // -t: what -r would change, listed; nothing written
    std::optional<std::wstring> keepFolder;   // -k: the configuration kept across the update
    std::optional<std::wstring> recordFile;   // -R: a service record per controller appended
};

// The most controllers -n may count.
inline constexpr unsigned kStationCountLimit = 100000;

// The ports -c names: one, or several separated by commas. Each is a name or an identity
// ("usb:SERIAL", "path:1-2.3"; see serial/port_selector.h).
std::vector<std::wstring> PortList(const CommandLineOptions& o);

// The -b file of one controller's run: with several ports or a station, each controller's own
// (see ExpandBackupPath); with one port, the path as given. `serial`: the controller's USB
// serial number, if known.
std::wstring BackupPathFor(const CommandLineOptions& o, const std::wstring& port,
                           const std::wstring& serial = std::wstring());
// The -b pattern with its placeholders filled in for this controller, each made fit for a file
// name: {port} becomes the port's name, {serial} the USB serial number (the port's name when
// the device reports none).
std::wstring ExpandBackupPath(const std::wstring& pattern, const std::wstring& port,
                              const std::wstring& serial = std::wstring());
inline constexpr wchar_t kPortPlaceholder[] = L"{port}";
inline constexpr wchar_t kSerialPlaceholder[] = L"{serial}";

// The parsed options of this process (filled once at start).
CommandLineOptions& Options();

bool IsCommandLineMode(const CommandLineOptions& o);
// The components whose -o letters appear, in either case; other characters are ignored.
std::uint8_t ParseUpdateOptions(const std::wstring& letters);
// The -p text as a number: decimal, 0x hexadecimal or leading-0 octal; leading digits only.
std::uint32_t ParsePasswordNumber(const std::wstring& text);

// The classic getopt scanner over an argument vector without the program name.
class GetOpt {
  public:
    GetOpt(const std::vector<std::wstring>& args, const wchar_t* optstring = kOptionString)
        : args_(args), optstring_(optstring) {}
    // The next option character, '?' after an error (see Message()), or -1 at the end.
    int Next();
    const std::optional<std::wstring>& Argument() const { return optarg_; }
    const std::wstring& Message() const { return message_; }
    std::size_t Index() const { return index_; }
    // Once Next() has returned -1: the first argument the scan left, if any. A long option
    // ("--name") is its own leftover; after "--" alone it is the argument that follows. An empty
    // argument carries nothing and is passed over.
    std::optional<std::wstring> Leftover() const;

  private:
    const std::vector<std::wstring>& args_;
    const wchar_t* optstring_;
    std::uint16_t index_ = 0;
    std::size_t place_ = 0;  // position inside args_[index_]; 0 = no letters pending
    std::optional<std::wstring> optarg_;
    std::wstring message_;
    std::optional<std::size_t> endMark_;  // the "--" argument the scan ended at
};

// The scanner's message for an option it does not know: a letter, or a whole argument.
std::wstring IllegalOptionMessage(std::wstring_view what);

// Formats and limits a message like the 1024-character buffer of the scanner.
std::wstring Banner();

// What makes two port names the same port (the device path they resolve to); null compares
// the names as given.
using PortKey = std::function<std::wstring(const std::wstring&)>;

// Where the scanner's messages go: a log level (2 for an error, 0 for -h and -v) and the text.
using ConsoleOut = std::function<void(int level, const std::wstring& text)>;

// Scans the options (GetOpt), checks each file and number as it is taken, then the rules of
// which options go together (console/option_rules.h). Writes its messages through `out`.
// Returns true to go on (window, or a job), false to end with exit code -1.
bool ParseCommandLine(const std::vector<std::wstring>& args, CommandLineOptions& options,
                      const ConsoleOut& out, const PortKey& portKey = nullptr);

// The usage text (CR LF line ends).
std::wstring UsageText();
// What -h prints after the banner: the usage text, then the service options in the current
// language.
std::wstring FullUsageText();

}  // namespace tw

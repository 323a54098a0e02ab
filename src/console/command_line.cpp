/*
 * Turns the command-line arguments into CommandLineOptions. GetOpt scans them in the getopt
 * manner, TakeOption stores each option and checks the input files, and ParseCommandLine then
 * refuses leftover words or a broken option rule. Refusals go out on stream 2, and the help and
 * banner on stream 0, each ending in CR LF. Helpers split the port list, expand the port and
 * serial placeholders of a backup path, and read update letters and password numbers.
 */
#include "console/command_line.h"

#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "console/component_names.h"
#include "console/option_rules.h"

namespace tw {

namespace {

// The scanner's message buffer holds 1024 characters including the terminator.
constexpr std::size_t kMessageLimit = 1023;

std::wstring Limited(std::wstring s) {
    if (s.size() > kMessageLimit) s.resize(kMessageLimit);
    return s;
}

}  // namespace

CommandLineOptions& Options() {
    // A single instance for the whole program, built on first use.
    static CommandLineOptions options;
    return options;
}

bool IsCommandLineMode(const CommandLineOptions& o) {
    return o.port || o.package || o.updateName || o.backupFile || o.restoreFile || o.updateText ||
           o.standbyFile || o.luaFile || o.mode || o.inspect || o.listPorts || o.station ||
           o.stationCount || o.keepFolder || o.recordFile;
}

std::vector<std::wstring> PortList(const CommandLineOptions& o) {
    std::vector<std::wstring> ports;
    if (!o.port) return ports;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = o.port->find(L',', start);
        // Every comma splits, keeping empty names, so "COM1,,COM2" gives three entries, the middle
        // one empty; with no comma left, substr takes the rest.
        ports.push_back(o.port->substr(start, comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return ports;
}

namespace {

// A port's name as part of a file name: no folder separators or characters a file name may
// not hold, no "." or ".." that would name a folder.
std::wstring FileNamePart(const std::wstring& port) {
    std::wstring name = port;
    // Each device prefix is removed once if the name starts with it, so "/dev/ttyS0" becomes
    // "ttyS0".
    for (const wchar_t* prefix : {L"/dev/", L"\\\\.\\"})
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::wcslen(prefix));
    bool onlyDots = true;
    for (wchar_t& c : name) {
        // Control characters and characters reserved in file names become underscores, so "COM1:"
        // gives "COM1_".
        if (c < L' ' || std::wcschr(L"/\\:*?\"<>|", c)) c = L'_';
        onlyDots = onlyDots && c == L'.';
    }
    // A name of dots only, such as "..", becomes the same number of underscores.
    if (onlyDots) name = std::wstring(name.size(), L'_');
    return name;
}

}  // namespace

std::wstring ExpandBackupPath(const std::wstring& pattern, const std::wstring& port,
                              const std::wstring& serial) {
    // With no serial, the port's name is used in its place.
    const std::pair<std::wstring, std::wstring> fills[] = {
        {kPortPlaceholder, FileNamePart(port)},
        {kSerialPlaceholder, FileNamePart(serial.empty() ? port : serial)}};
    std::wstring path;
    // Each round takes whichever placeholder occurs first from `from`, so replacement proceeds
    // left to right and inserted text is never searched again.
    for (std::size_t from = 0; from < pattern.size();) {
        std::size_t at = std::wstring::npos;
        const std::pair<std::wstring, std::wstring>* fill = nullptr;
        for (const auto& f : fills) {
            const std::size_t found = pattern.find(f.first, from);
            if (found < at) {
                at = found;
                fill = &f;
            }
        }
        if (!fill) {
            path += pattern.substr(from);
            break;
        }
        path += pattern.substr(from, at - from) + fill->second;
        from = at + fill->first.size();
    }
    return path;
}

std::wstring BackupPathFor(const CommandLineOptions& o, const std::wstring& port,
                           const std::wstring& serial) {
    const std::wstring path = o.backupFile.value_or(std::wstring());
    // The pattern is expanded only when several ports or station mode could write to one file; a
    // single port uses the path as given, placeholders included.
    return PortList(o).size() > 1 || o.station ? ExpandBackupPath(path, port, serial) : path;
}

std::wstring FullUsageText() {
    std::wstring extra;
    for (wchar_t c : Text(TextId::ServiceOptionsUsage)) {
        // The line ends of the table text become CR LF, like the other console output.
        if (c == L'\n') extra += L'\r';
        extra += c;
    }
    return UsageText() + extra;
}

std::uint8_t ParseUpdateOptions(const std::wstring& letters) {
    std::uint8_t bits = 0;
    for (wchar_t c : letters)
        for (const ComponentNames& name : kComponentNames) {
            const wchar_t letter = name.letter;
            // A letter matches its component in either case: for 'b', both 'b' and 'B' set the
            // bit; unknown letters add nothing.
            if (letter != 0 && (c == letter || c == letter - (L'a' - L'A')))
                bits |= ComponentBit(name.step);
        }
    return bits;
}

std::uint32_t ParsePasswordNumber(const std::wstring& text) {
    // strtoul with base 0: leading blanks and sign allowed, leading digits only.
    std::string narrow = LowBytes(text);
    // Base 0 reads "0x10" as 16 and "010" as 8; text that does not start with a number gives 0.
    return static_cast<std::uint32_t>(std::strtoul(narrow.c_str(), nullptr, 0));
}

int GetOpt::Next() {
    message_.clear();
    // place_ is the position inside the current argument; zero means a new argument must be
    // started.
    if (place_ == 0) {
        if (index_ >= args_.size()) return -1;
        const std::wstring& a = args_[index_];
        // A word that is not an option, or a lone "-", ends the scan and stays at index_ for
        // Leftover.
        if (a.empty() || a[0] != L'-' || a.size() == 1) return -1;
        if (a[1] == L'-') {
            // "--" or a long option ends the options; its index is kept so that Leftover can
            // report the long option.
            endMark_ = index_++;
            return -1;
        }
        place_ = 1;
    }
    const std::wstring& a = args_[index_];
    wchar_t c = a[place_];
    // ':' and NUL are never option letters, as ':' marks arguments in optstring_.
    const wchar_t* entry = (c == L':' || c == 0) ? nullptr : std::wcschr(optstring_, c);
    if (entry == nullptr) {
        // A '-' inside a cluster such as "-i-" ends the scan without advancing, so Leftover
        // reports the whole word.
        if (c == L'-') {
            place_ = 0;
            return -1;
        }
        // The bad letter is passed over, so the next call continues with the rest of the cluster.
        if (++place_ >= a.size()) {
            ++index_;
            place_ = 0;
        }
        message_ = IllegalOptionMessage(std::wstring(1, c));
        return '?';
    }
    if (entry[1] == L':') {
        // The argument is the rest of this word ("-cCOM1") or the next word ("-c COM1").
        if (place_ + 1 < a.size()) {
            optarg_ = a.substr(place_ + 1);
            ++index_;
        } else if (static_cast<std::size_t>(index_) + 1 >= args_.size()) {
            ++index_;
            place_ = 0;
            optarg_.reset();
            message_ = Limited(Format(Text(TextId::OptionNeedsArgument), c));
            return '?';
        } else {
            optarg_ = args_[index_ + 1];
            index_ += 2;
        }
        place_ = 0;
        return c;
    }
    // A flag option: the cluster "-ij" returns 'i' and then 'j' over two calls.
    optarg_.reset();
    if (++place_ >= a.size()) {
        ++index_;
        place_ = 0;
    }
    return c;
}

std::optional<std::wstring> GetOpt::Leftover() const {
    // A long option such as "--port" is reported; a bare "--" is not, but any word after it still
    // is.
    if (endMark_ && args_[*endMark_].size() > 2) return args_[*endMark_];
    for (std::size_t i = index_; i < args_.size(); ++i)
        if (!args_[i].empty()) return args_[i];
    return std::nullopt;
}

std::wstring IllegalOptionMessage(std::wstring_view what) {
    return Limited(Format(Text(TextId::IllegalOption), what));
}

std::wstring Banner() {
    // The banner is framed by CR LF and cut at the same limit as the scanner's messages.
    return Limited(L"\r\n" + Format(Text(TextId::ProgramBanner), kVersionText) + L"\r\n");
}

namespace {

// A file the job reads first: a named pipe or a device would block that read, or never end.
bool CheckInputFile(const std::wstring& path, TextId what, const ConsoleOut& out) {
    auto refuse = [&](const std::wstring& text) {
        out(2, text + L"\r\n");
        return false;
    };
    const FileKind kind = KindOfFile(path);
    // A path of kind None goes on to the later checks and ends in the missing-file refusal if it
    // cannot be read.
    if (kind != FileKind::None && kind != FileKind::Regular)
        return refuse(
            Format(Text(TextId::InputNotARegularFile), Text(what), path, Text(FileKindText(kind))));
    // Something is there, but it cannot be told what (a loop of links, a folder on the way
    // that may not be searched).
    if (const std::wstring problem = PathProblem(path); !problem.empty())
        return refuse(Format(Text(TextId::InputCannotBeRead), Text(what), path, problem));
    if (CanReadFile(path)) return true;
    return refuse(Format(Text(TextId::InputMissing), Text(what), path));
}

// One option the scanner returned, with its argument, taken into `o`. False: the command line
// ends here (refused, or -h and -v said what they say).
bool TakeOption(int c, const std::wstring& arg, const GetOpt& scan, CommandLineOptions& o,
                std::optional<std::wstring>& countGiven, const ConsoleOut& out) {
    auto refuse = [&](const std::wstring& text) {
        out(2, text + L"\r\n");
        return false;
    };
    auto file = [&](std::optional<std::wstring>& field, TextId what) {
        // The field is set even when the check refuses the file.
        field = arg;
        return CheckInputFile(arg, what, out);
    };
    // A service option given twice with two values: which one was meant cannot be told.
    auto once = [&](std::optional<std::wstring>& field) {
        // Repeating the same value is accepted; only a different second value is refused.
        if (field && *field != arg)
            return refuse(
                Format(Text(TextId::OptionGivenTwice), static_cast<wchar_t>(c), *field, arg));
        field = arg;
        return true;
    };
    switch (c) {
        case L'c':
            o.port = arg;
            return true;
        case L'g':
            o.groups = arg;
            return true;
        case L'p':
            o.password = arg;
            return true;
        case L'u':
            o.updateName = arg;
            return true;
        case L'b':
            o.backupFile = arg;
            return true;
        case L'f':
            return file(o.package, TextId::InputPackage);
        case L'l':
            return file(o.luaFile, TextId::InputLua);
        case L's':
            return file(o.standbyFile, TextId::InputStandbyImage);
        case L'r':
            return file(o.restoreFile, TextId::InputRestore);
        case L'o':
            o.updateText = arg;
            o.updateOptions = ParseUpdateOptions(arg);
            return true;
        case L'm':
            if (arg.empty() || arg[0] < L'1' || arg[0] > L'6')
                return refuse(Format(Text(TextId::UnsupportedMode), arg));
            // Only the first character counts, so "3x" selects mode 3.
            o.mode = static_cast<unsigned>(arg[0] - L'0');
            return true;
        case L'i':
            o.inspect = true;
            return true;
        case L'j':
            o.json = true;
            return true;
        case L'L':
            o.listPorts = true;
            return true;
        case L'w':
            o.station = true;
            return true;
        case L'n': {
            wchar_t* end = nullptr;
            const unsigned long count = std::wcstoul(arg.c_str(), &end, 10);
            // Digits only: the number reader would pass over blanks and a sign before them.
            if (arg.empty() || *end != L'\0' || arg[0] < L'0' || arg[0] > L'9' || count == 0 ||
                count > kStationCountLimit)
                return refuse(Format(Text(TextId::BadControllerCount), kStationCountLimit, arg));
            // The repeat check compares text as given, so "-n 2 -n 02" is refused although the
            // counts are equal.
            if (!once(countGiven)) return false;
            o.stationCount = static_cast<unsigned>(count);
            return true;
        }
        case L't':
            o.preview = true;
            return true;
        case L'k':
            return once(o.keepFolder);
        case L'R':
            return once(o.recordFile);
        case L'h':
            out(0, Banner() + FullUsageText());
            return false;
        case L'v':
            out(0, Banner());
            return false;
        case L'?':
            return refuse(scan.Message());
        default:
            return true;  // -1 to -6: accepted, no effect
    }
}

}  // namespace

bool ParseCommandLine(const std::vector<std::wstring>& args, CommandLineOptions& o,
                      const ConsoleOut& out, const PortKey& portKey) {
    GetOpt scan(args);
    std::optional<std::wstring> countGiven;  // -n as given
    // Parsing stops at the first refused option, and later options are not read.
    for (int c; (c = scan.Next()) != -1;)
        if (!TakeOption(c, scan.Argument().value_or(L""), scan, o, countGiven, out)) return false;
    // What the scan left would be dropped unread: a long option, a stray word, text after "--".
    std::optional<std::wstring> refusal;
    if (const std::optional<std::wstring> left = scan.Leftover())
        refusal = IllegalOptionMessage(*left);
    else
        refusal = BrokenOptionRule(o, portKey);
    if (!refusal) return true;
    out(2, *refusal + L"\r\n");
    return false;
}

}  // namespace tw

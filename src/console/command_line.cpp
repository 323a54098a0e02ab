#include "console/command_line.h"

#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "package/components.h"
#include "serial/port_selector.h"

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
    for (const wchar_t* prefix : {L"/dev/", L"\\\\.\\"})
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::wcslen(prefix));
    bool onlyDots = true;
    for (wchar_t& c : name) {
        if (c < L' ' || std::wcschr(L"/\\:*?\"<>|", c)) c = L'_';
        onlyDots = onlyDots && c == L'.';
    }
    if (onlyDots) name = std::wstring(name.size(), L'_');
    return name;
}

// Several controllers' backups each need a file of their own.
bool CheckBackupPaths(const CommandLineOptions& o,
                      const std::function<void(const std::wstring&)>& bold) {
    const std::vector<std::wstring> ports = PortList(o);
    if (o.backupFile && o.station && o.backupFile->find(kPortPlaceholder) == std::wstring::npos &&
        o.backupFile->find(kSerialPlaceholder) == std::wstring::npos) {
        bold(Format(Text(TextId::StationBackupPattern), *o.backupFile) + L"\r\n");
        return false;
    }
    if (!o.backupFile || ports.size() < 2) return true;
    if (o.backupFile->find(kPortPlaceholder) == std::wstring::npos) {
        bold(Format(Text(TextId::BackupNeedsPortPattern), *o.backupFile) + L"\r\n");
        return false;
    }
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const std::wstring path = BackupPathFor(o, ports[i]);
            if (path == BackupPathFor(o, ports[j])) {
                bold(Format(Text(TextId::BackupTargetShared), ports[j], ports[i], path) + L"\r\n");
                return false;
            }
        }
    return true;
}

}  // namespace

std::wstring ExpandBackupPath(const std::wstring& pattern, const std::wstring& port,
                              const std::wstring& serial) {
    const std::pair<std::wstring, std::wstring> fills[] = {
        {kPortPlaceholder, FileNamePart(port)},
        {kSerialPlaceholder, FileNamePart(serial.empty() ? port : serial)}};
    std::wstring path;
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
    return PortList(o).size() > 1 || o.station ? ExpandBackupPath(path, port, serial) : path;
}

std::wstring FullUsageText() {
    std::wstring extra;
    for (wchar_t c : Text(TextId::ServiceOptionsUsage)) {
        if (c == L'\n') extra += L'\r';
        extra += c;
    }
    return UsageText() + extra;
}

std::uint8_t ParseUpdateOptions(const std::wstring& letters) {
    std::uint8_t bits = 0;
    for (wchar_t c : letters)
        for (int step = 0; step < kComponentCount; ++step) {
            const wchar_t letter = kComponents[step].optionLetter;
            if (letter != 0 && (c == letter || c == letter - (L'a' - L'A')))
                bits |= ComponentBit(step);
        }
    return bits;
}

std::uint32_t ParsePasswordNumber(const std::wstring& text) {
    // strtoul with base 0: leading blanks and sign allowed, leading digits only.
    std::string narrow = LowBytes(text);
    return static_cast<std::uint32_t>(std::strtoul(narrow.c_str(), nullptr, 0));
}

int GetOpt::Next() {
    message_.clear();
    if (place_ == 0) {
        if (index_ >= args_.size()) return -1;
        const std::wstring& a = args_[index_];
        if (a.empty() || a[0] != L'-' || a.size() == 1) return -1;
        if (a[1] == L'-') {
            endMark_ = index_++;
            return -1;
        }
        place_ = 1;
    }
    const std::wstring& a = args_[index_];
    wchar_t c = a[place_];
    const wchar_t* entry = (c == L':' || c == 0) ? nullptr : std::wcschr(optstring_, c);
    if (entry == nullptr) {
        if (c == L'-') {
            place_ = 0;
            return -1;
        }
        if (++place_ >= a.size()) {
            ++index_;
            place_ = 0;
        }
        message_ = IllegalOptionMessage(std::wstring(1, c));
        return '?';
    }
    if (entry[1] == L':') {
        message_ = Limited(Format(L"option requires an argument -- %c\n", c));
        if (place_ + 1 < a.size()) {
            optarg_ = a.substr(place_ + 1);
            ++index_;
        } else if (static_cast<std::size_t>(index_) + 1 >= args_.size()) {
            ++index_;
            place_ = 0;
            optarg_.reset();
            return '?';
        } else {
            optarg_ = args_[index_ + 1];
            index_ += 2;
        }
        place_ = 0;
        return c;
    }
    optarg_.reset();
    if (++place_ >= a.size()) {
        ++index_;
        place_ = 0;
    }
    return c;
}

std::optional<std::wstring> GetOpt::Leftover() const {
    if (endMark_ && args_[*endMark_].size() > 2) return args_[*endMark_];
    for (std::size_t i = index_; i < args_.size(); ++i)
        if (!args_[i].empty()) return args_[i];
    return std::nullopt;
}

std::wstring IllegalOptionMessage(std::wstring_view what) {
    return Limited(L"illegal option -- " + std::wstring(what) + L"\n");
}

std::wstring Banner() {
    return Limited(Format(L"\r\nTarnwick %s\r\n", kVersionText));
}

bool ParseCommandLine(const std::vector<std::wstring>& args, CommandLineOptions& o,
                      const ConsoleOut& out, const PortKey& portKey) {
    auto bold = [&](const std::wstring& text) { out(2, text); };
    GetOpt scan(args);
    std::optional<std::wstring> countGiven;  // -n as given
    for (int c; (c = scan.Next()) != -1;) {
        const std::wstring arg = scan.Argument().value_or(L"");
        auto checkFile = [&](std::optional<std::wstring>& field, const wchar_t* what) {
            field = arg;
            // A named pipe or a device would block the job's first read, or never end.
            const FileKind kind = KindOfFile(arg);
            if (kind != FileKind::None && kind != FileKind::Regular) {
                bold(Format(Text(TextId::InputNotARegularFile), what, arg,
                            Text(FileKindText(kind))) +
                     L"\r\n");
                return false;
            }
            // Something is there, but it cannot be told what (a loop of links, a folder on the
            // way that may not be searched).
            if (const std::wstring problem = PathProblem(arg); !problem.empty()) {
                bold(Format(Text(TextId::InputCannotBeRead), what, arg, problem) + L"\r\n");
                return false;
            }
            if (CanReadFile(arg)) return true;
            bold(std::wstring(L"ERROR: ") + what + L" FILE '" + arg + L"' DOES NOT EXIST\r\n");
            return false;
        };
        // A service option given twice with two values: which one was meant cannot be told.
        auto once = [&](std::optional<std::wstring>& field, const std::wstring& value) {
            if (field && *field != value) {
                bold(
                    Format(Text(TextId::OptionGivenTwice), static_cast<wchar_t>(c), *field, value) +
                    L"\r\n");
                return false;
            }
            field = value;
            return true;
        };
        switch (c) {
            case L'c':
                o.port = arg;
                break;
            case L'g':
                o.groups = arg;
                break;
            case L'p':
                o.password = arg;
                break;
            case L'u':
                o.updateName = arg;
                break;
            case L'b':
                o.backupFile = arg;
                break;
            case L'f':
                if (!checkFile(o.package, L"ZPK")) return false;
                break;
            case L'l':
                if (!checkFile(o.luaFile, L"LUA")) return false;
                break;
            case L's':
                if (!checkFile(o.standbyFile, L"STANDBY IMAGE")) return false;
                break;
            case L'r':
                if (!checkFile(o.restoreFile, L"RESTORE")) return false;
                break;
            case L'o':
                o.updateText = arg;
                o.updateOptions = ParseUpdateOptions(arg);
                break;
            case L'm':
                if (!arg.empty() && arg[0] >= L'1' && arg[0] <= L'6') {
                    o.mode = static_cast<unsigned>(arg[0] - L'0');
                } else {
                    bold(L"ERROR: UNSUPPORTED MODE '" + arg + L"'\r\n");
                    return false;
                }
                break;
            case L'i':
                o.inspect = true;
                break;
            case L'j':
                o.json = true;
                break;
            case L'L':
                o.listPorts = true;
                break;
            case L'w':
                o.station = true;
                break;
            case L'n': {
                wchar_t* end = nullptr;
                const unsigned long count = std::wcstoul(arg.c_str(), &end, 10);
                // Digits only: the number reader would pass over blanks and a sign before them.
                if (arg.empty() || *end != L'\0' || arg[0] < L'0' || arg[0] > L'9' || count == 0 ||
                    count > kStationCountLimit) {
                    bold(Format(Text(TextId::BadControllerCount), kStationCountLimit, arg) +
                         L"\r\n");
                    return false;
                }
                if (!once(countGiven, arg)) return false;
                o.stationCount = static_cast<unsigned>(count);
                break;
            }
            case L't':
                o.preview = true;
                break;
            case L'k':
                if (!once(o.keepFolder, arg)) return false;
                break;
            case L'R':
                if (!once(o.recordFile, arg)) return false;
                break;
            case L'h':
                out(0, Banner() + FullUsageText());
                return false;
            case L'v':
                out(0, Banner());
                return false;
            case L'?':
                bold(scan.Message() + L"\r\n");
                return false;
            default:
                break;  // -1 to -6: accepted, no effect
        }
    }
    // What the scan left would be dropped unread: a long option, a stray word, text after "--".
    if (const std::optional<std::wstring> left = scan.Leftover()) {
        bold(IllegalOptionMessage(*left) + L"\r\n");
        return false;
    }
    // Alone, or beside any other job, -t would preview nothing and the run would not say so.
    if (o.preview && !o.restoreFile) {
        bold(std::wstring(Text(TextId::PreviewNeedsRestore)) + L"\r\n");
        return false;
    }
    // Listing and inspection serve no controller: the file would stay empty, unexplained.
    if (o.recordFile && (o.inspect || o.listPorts)) {
        bold(std::wstring(Text(TextId::RecordNeedsController)) + L"\r\n");
        return false;
    }
    // Listing reads the system's device lists only: no job, no port.
    if (!IsCommandLineMode(o) || o.listPorts) return true;
    if (o.inspect) {
        // Inspection reads the package only: no port is needed, nor used.
        if (o.package) return true;
        bold(L"No ZPK file specified\r\n");
        return false;
    }
    if (o.stationCount && !o.station) {
        bold(std::wstring(Text(TextId::CountNeedsStation)) + L"\r\n");
        return false;
    }
    // A station finds its controllers as they are plugged in.
    if (!o.port && !o.station) {
        bold(L"Comm port parameter required\r\n");
        return false;
    }
    const std::vector<std::wstring> ports = PortList(o);
    std::vector<std::wstring> keys;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // "usb:" with nothing after it names no port either.
        if (ParsePortSelector(ports[i]).value.empty()) {
            bold(L"ERROR: EMPTY PORT NAME IN '" + *o.port + L"'\r\n");
            return false;
        }
        keys.push_back(portKey ? portKey(ports[i]) : ports[i]);
        for (std::size_t j = 0; j < i; ++j) {
            if (ports[j] == ports[i]) {
                bold(L"ERROR: PORT '" + ports[i] + L"' IS NAMED TWICE\r\n");
                return false;
            }
            // Two runs on one controller would talk over each other.
            if (keys[j] == keys[i]) {
                bold(Format(Text(TextId::SamePort), ports[j], ports[i]) + L"\r\n");
                return false;
            }
        }
    }
    if (o.mode) {
        // The mode is a job of its own: any other job asked for with it would silently not run.
        const std::pair<const std::optional<std::wstring>*, wchar_t> jobs[] = {
            {&o.backupFile, L'b'}, {&o.restoreFile, L'r'}, {&o.updateName, L'u'},
            {&o.updateText, L'o'}, {&o.luaFile, L'l'},     {&o.standbyFile, L's'},
            {&o.keepFolder, L'k'}};
        for (const auto& [option, letter] : jobs)
            if (option->has_value()) {
                bold(Format(Text(TextId::ModeOnly), letter) + L"\r\n");
                return false;
            }
        return true;
    }
    if (o.backupFile && o.restoreFile) {
        bold(std::wstring(Text(TextId::BackupOrRestore)) + L"\r\n");
        return false;
    }
    // The configuration is kept across an update only: a backup or a restore is one already.
    if (o.keepFolder && (!o.updateName || o.backupFile || o.restoreFile)) {
        bold(std::wstring(Text(TextId::KeepNeedsUpdate)) + L"\r\n");
        return false;
    }
    // Its file is named only once the controller is known: a folder that cannot take it is
    // refused before anything is sent.
    if (o.keepFolder && KindOfFile(*o.keepFolder) != FileKind::Folder) {
        bold(Format(Text(TextId::KeepFolderMissing), *o.keepFolder) + L"\r\n");
        return false;
    }
    if ((o.backupFile || o.restoreFile || o.updateName) && !o.package) {
        bold(L"No ZPK file specified\r\n");
        return false;
    }
    if ((o.backupFile || o.restoreFile) && (o.updateText || o.luaFile || o.standbyFile)) {
        bold(L"Cannot apply updates AND do a save/restore. Pick one mode.\r\n");
        return false;
    }
    if (o.updateText && !o.updateName && o.updateOptions == 0 && !o.luaFile && !o.standbyFile) {
        bold(L"Update operation missing options\r\n");
        return false;
    }
    // An update named with nothing to send from it would end as if it had been applied.
    if (o.updateName && !o.backupFile && !o.restoreFile && o.updateOptions == 0 && !o.luaFile &&
        !o.standbyFile) {
        bold(std::wstring(Text(TextId::NothingToUpload)) + L"\r\n");
        return false;
    }
    return CheckBackupPaths(o, bold);
}

}  // namespace tw

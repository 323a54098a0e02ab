#include "console/command_line.h"

#include <cstdlib>
#include <cwchar>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "package/components.h"
#include "package/package_files.h"

namespace tw {

namespace {

// The scanner's message buffer holds 1024 characters including the terminator.
constexpr std::size_t kMessageLimit = 1023;

enum : unsigned {
    kTextServiceOptions = 1136,  // -j, -i and several ports, after the usage text
};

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
           o.standbyFile || o.luaFile || o.mode || o.inspect;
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

std::wstring FullUsageText() {
    std::wstring extra;
    for (wchar_t c : Text(kTextServiceOptions)) {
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
            ++index_;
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
        message_ = Limited(Format(L"illegal option -- %c\n", c));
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

std::wstring Banner() {
    return Limited(Format(L"\r\nTarnwick %s\r\n", kVersionText));
}

bool ParseCommandLine(const std::vector<std::wstring>& args, CommandLineOptions& o,
                      const std::function<void(const std::wstring&)>& out) {
    auto bold = [&](const std::wstring& text) { out(ConsoleForm(2, text)); };
    GetOpt scan(args);
    for (int c; (c = scan.Next()) != -1;) {
        const std::wstring arg = scan.Argument().value_or(L"");
        auto checkFile = [&](std::optional<std::wstring>& field, const wchar_t* what) {
            field = arg;
            if (CanReadFile(arg)) return true;
            bold(std::wstring(L"ERROR: ") + what + L" FILE '" + arg + L"' DOES NOT EXIST\r\n");
            return false;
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
            case L'f': {
                // Said for what it is: a folder does exist, and a pipe would hold the run.
                NotAFile kind = NotAFile::None;
                OpenFileForReading(arg, nullptr, &kind);
                if (kind != NotAFile::None) {
                    o.package = arg;
                    bold(NotAFileMessage(arg, kind) + L"\r\n");
                    return false;
                }
                if (!checkFile(o.package, L"ZPK")) return false;
                break;
            }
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
            case L'h':
                out(Banner() + FullUsageText());
                return false;
            case L'v':
                out(Banner());
                return false;
            case L'?':
                bold(scan.Message() + L"\r\n");
                return false;
            default:
                break;  // -1 to -6: accepted, no effect
        }
    }
    if (!IsCommandLineMode(o)) return true;
    if (o.inspect) {
        // Inspection reads the package only: no port is needed, nor used.
        if (o.package) return true;
        bold(L"No ZPK file specified\r\n");
        return false;
    }
    if (!o.port) {
        bold(L"Comm port parameter required\r\n");
        return false;
    }
    const std::vector<std::wstring> ports = PortList(o);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].empty()) {
            bold(L"ERROR: EMPTY PORT NAME IN '" + *o.port + L"'\r\n");
            return false;
        }
        for (std::size_t j = 0; j < i; ++j)
            if (ports[j] == ports[i]) {
                bold(L"ERROR: PORT '" + ports[i] + L"' IS NAMED TWICE\r\n");
                return false;
            }
    }
    if (o.mode) return true;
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
    return true;
}

}  // namespace tw

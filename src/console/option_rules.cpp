#include "console/option_rules.h"

#include <utility>

#include "base/files.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "serial/port_selector.h"

namespace tw {

namespace {

// The kinds of run a command line asks for; each rule holds for some of them.
enum RunKind : unsigned {
    kNoJob = 1u << 0,       // the window, or the port list (-L)
    kInspection = 1u << 1,  // -i: the package alone
    kModeJob = 1u << 2,     // -m
    kUpdateJob = 1u << 3,   // an update, a backup or a restore
    kEveryRun = kNoJob | kInspection | kModeJob | kUpdateJob,
    kControllerJobs = kModeJob | kUpdateJob,
};

RunKind KindOfRun(const CommandLineOptions& o) {
    // Listing reads the system's device lists only: no job, no port.
    if (!IsCommandLineMode(o) || o.listPorts) return kNoJob;
    if (o.inspect) return kInspection;
    return o.mode ? kModeJob : kUpdateJob;
}

using Refusal = std::optional<std::wstring>;

Refusal When(bool broken, TextId text) {
    return broken ? Refusal(Text(text)) : std::nullopt;
}

// Each port once, each named by something, and no two names for one controller.
Refusal PortsRefusal(const CommandLineOptions& o, const PortKey& portKey) {
    const std::vector<std::wstring> ports = PortList(o);
    std::vector<std::wstring> keys;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // "usb:" with nothing after it names no port either.
        if (ParsePortSelector(ports[i]).value.empty())
            return Format(Text(TextId::EmptyPortName), *o.port);
        keys.push_back(portKey ? portKey(ports[i]) : ports[i]);
        for (std::size_t j = 0; j < i; ++j) {
            if (ports[j] == ports[i]) return Format(Text(TextId::PortNamedTwice), ports[i]);
            // Two runs on one controller would talk over each other.
            if (keys[j] == keys[i]) return Format(Text(TextId::SamePort), ports[j], ports[i]);
        }
    }
    return std::nullopt;
}

// The mode is a job of its own: any other job asked for with it would silently not run.
Refusal ModeOnlyRefusal(const CommandLineOptions& o) {
    const std::pair<const std::optional<std::wstring>*, wchar_t> jobs[] = {
        {&o.backupFile, L'b'}, {&o.restoreFile, L'r'}, {&o.updateName, L'u'}, {&o.updateText, L'o'},
        {&o.luaFile, L'l'},    {&o.standbyFile, L's'}, {&o.keepFolder, L'k'}};
    for (const auto& [option, letter] : jobs)
        if (option->has_value()) return Format(Text(TextId::ModeOnly), letter);
    return std::nullopt;
}

// Several controllers' backups each need a file of their own.
Refusal BackupPathsRefusal(const CommandLineOptions& o) {
    const std::vector<std::wstring> ports = PortList(o);
    if (o.backupFile && o.station && o.backupFile->find(kPortPlaceholder) == std::wstring::npos &&
        o.backupFile->find(kSerialPlaceholder) == std::wstring::npos)
        return Format(Text(TextId::StationBackupPattern), *o.backupFile);
    if (!o.backupFile || ports.size() < 2) return std::nullopt;
    if (o.backupFile->find(kPortPlaceholder) == std::wstring::npos)
        return Format(Text(TextId::BackupNeedsPortPattern), *o.backupFile);
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const std::wstring path = BackupPathFor(o, ports[i]);
            if (path == BackupPathFor(o, ports[j]))
                return Format(Text(TextId::BackupTargetShared), ports[j], ports[i], path);
        }
    return std::nullopt;
}

bool SendsSomething(const CommandLineOptions& o) {
    return o.updateOptions != 0 || o.luaFile || o.standbyFile;
}

struct OptionRule {
    unsigned runs;  // the kinds of run it holds for
    Refusal (*check)(const CommandLineOptions& o, const PortKey& portKey);
};

using O = const CommandLineOptions&;
using K = const PortKey&;

constexpr OptionRule kOptionRules[] = {
    // Alone, or beside any other job, -t would preview nothing and the run would not say so.
    {kEveryRun,
     [](O o, K) { return When(o.preview && !o.restoreFile, TextId::PreviewNeedsRestore); }},
    // Listing and inspection serve no controller: the file would stay empty, unexplained.
    {kEveryRun,
     [](O o, K) {
         return When(o.recordFile && (o.inspect || o.listPorts), TextId::RecordNeedsController);
     }},
    // Inspection reads the package only: no port is needed, nor used.
    {kInspection, [](O o, K) { return When(!o.package, TextId::PackageNotGiven); }},
    {kControllerJobs,
     [](O o, K) { return When(o.stationCount && !o.station, TextId::CountNeedsStation); }},
    // A station finds its controllers as they are plugged in.
    {kControllerJobs, [](O o, K) { return When(!o.port && !o.station, TextId::PortNotGiven); }},
    {kControllerJobs, PortsRefusal},
    {kModeJob, [](O o, K) { return ModeOnlyRefusal(o); }},
    {kUpdateJob,
     [](O o, K) { return When(o.backupFile && o.restoreFile, TextId::BackupOrRestore); }},
    // The configuration is kept across an update only: a backup or a restore is one already.
    {kUpdateJob,
     [](O o, K) {
         return When(o.keepFolder && (!o.updateName || o.backupFile || o.restoreFile),
                     TextId::KeepNeedsUpdate);
     }},
    // Its file is named only once the controller is known: a folder that cannot take it is
    // refused before anything is sent.
    {kUpdateJob,
     [](O o, K) -> Refusal {
         if (o.keepFolder && KindOfFile(*o.keepFolder) != FileKind::Folder)
             return Format(Text(TextId::KeepFolderMissing), *o.keepFolder);
         return std::nullopt;
     }},
    {kUpdateJob,
     [](O o, K) {
         return When((o.backupFile || o.restoreFile || o.updateName) && !o.package,
                     TextId::PackageNotGiven);
     }},
    {kUpdateJob,
     [](O o, K) {
         return When(
             (o.backupFile || o.restoreFile) && (o.updateText || o.luaFile || o.standbyFile),
             TextId::UpdateOrConfiguration);
     }},
    {kUpdateJob,
     [](O o, K) {
         return When(o.updateText && !o.updateName && !SendsSomething(o),
                     TextId::UpdateOptionsMissing);
     }},
    // An update named with nothing to send from it would end as if it had been applied.
    {kUpdateJob,
     [](O o, K) {
         return When(o.updateName && !o.backupFile && !o.restoreFile && !SendsSomething(o),
                     TextId::NothingToUpload);
     }},
    {kUpdateJob, [](O o, K) { return BackupPathsRefusal(o); }},
};

}  // namespace

std::optional<std::wstring> BrokenOptionRule(const CommandLineOptions& o, const PortKey& portKey) {
    const RunKind kind = KindOfRun(o);
    for (const OptionRule& rule : kOptionRules)
        if (rule.runs & kind)
            if (Refusal refusal = rule.check(o, portKey)) return refusal;
    return std::nullopt;
}

}  // namespace tw

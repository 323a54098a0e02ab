/*
 * Gathers the updates a package offers, in two layouts. For a catalog, CatalogUpdates walks the
 * List_N entries of Product_Lists and each list's Version_N sections, reading each labelled
 * version's files, revisions and, through ModelRules, its Platform_Model_N rules, with one read
 * budget shared by versions and rules. RulesAccept later tests those rules against a controller.
 * For a folder-layout archive, FolderUpdates walks the members in order and files each encrypted
 * member under the platform and product-version its path names. Catalog faults such as a bad
 * section name give nullopt rather than a partial list.
 */
#include "package/package_updates.h"

#include <cstdlib>
#include <string_view>

#include "base/text_format.h"

namespace tw {

namespace {

// Value buffers of the catalog reader, terminator included.
constexpr std::size_t kValueBuffer = 32766;
constexpr std::size_t kLabelBuffer = 127;
// Longer list or version section names are not part of the format.
constexpr std::size_t kMaxSectionName = 99;

constexpr std::uint32_t kArchiveAttribute = 0x20;

// Decimal in the manner of atoi: leading blanks skipped, an optional sign, digits up to the
// first other character, none giving 0.
std::uint32_t DecimalField(std::wstring_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    std::uint32_t value = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(s[i] - L'0');
    // A minus sign negates in unsigned arithmetic, so "-5" gives 4294967291; overflowing digits
    // wrap likewise, and "12ab" gives 12.
    return negative ? 0u - value : value;
}

bool SectionName(const std::wstring& name) {
    return !name.empty() && name.size() <= kMaxSectionName;
}

// Every slash starts a new part, so "a//b/" gives "a", "", "b" and ""; a name without a slash is
// one part.
std::vector<std::string> SplitPath(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        parts.push_back(
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// "P" and a number in C notation (0x for hexadecimal, a leading 0 for octal); a folder that
// names no platform a controller can have is no platform folder.
std::optional<std::uint32_t> FolderPlatform(const std::string& part) {
    if (part.empty() || part[0] != 'P') return std::nullopt;
    // Base 0 lets strtoull read the prefix, so "P021" is octal 17 and "P0x15" is 21; trailing
    // characters are ignored, and "P" alone gives 0, which is refused.
    const unsigned long long value = std::strtoull(part.c_str() + 1, nullptr, 0);
    if (value == 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<ModelRule> ModelRules(const ProfileFile& catalog, const std::wstring& versionSection,
                                  std::size_t* budget) {
    std::vector<ModelRule> rules;
    for (unsigned n = 1;; ++n) {
        // The budget is spent before each lookup, the one that finds the gap included, so reading
        // N rules costs N + 1 unless the budget runs out first.
        if (budget) {
            if (*budget == 0) return rules;
            --*budget;
        }
        ModelRule rule;
        rule.text =
            catalog.GetString(versionSection, Format(L"Platform_Model_%u", n), kValueBuffer);
        if (rule.text.empty()) return rules;
        const std::size_t comma = rule.text.find(L',');
        rule.readable = comma != std::wstring::npos;
        if (rule.readable) {
            const std::wstring_view first = std::wstring_view(rule.text).substr(0, comma);
            std::wstring_view second = std::wstring_view(rule.text).substr(comma + 1);
            // Anything after a second comma is ignored, so "21,3,x" gives platform 21 and model 3;
            // "*" must stand alone, as " *" reads as 0.
            second = second.substr(0, second.find(L','));
            if (first != L"*") rule.platform = DecimalField(first);
            if (second != L"*") rule.model = DecimalField(second);
        }
        rules.push_back(std::move(rule));
        // A rule without a comma is kept so that RulesAccept meets it and stops, but nothing after
        // it is read.
        if (!rules.back().readable) return rules;
    }
}

bool RulesAccept(const std::vector<ModelRule>& rules, const DeviceInfo& device) {
    for (const ModelRule& rule : rules) {
        if (!rule.readable) return false;
        const std::uint32_t platform = rule.platform.value_or(device.platform);
        const std::uint32_t model = rule.model.value_or(device.model);
        // A controller with platform 0 is never accepted, and one with model 0 matches any model;
        // e.g. "21,*" accepts platform 21 with any model, "21,3" accepts 21 with model 3 or 0.
        if (device.platform != 0 && platform == device.platform &&
            (model == device.model || device.model == 0))
            return true;
    }
    return false;
}

std::optional<std::vector<CatalogUpdate>> CatalogUpdates(const ProfileFile& catalog,
                                                         bool* overLimit) {
    if (overLimit) *overLimit = false;
    std::size_t budget = kCatalogReadLimit;
    auto tooMany = [overLimit] {
        if (overLimit) *overLimit = true;
        return std::nullopt;
    };
    std::vector<CatalogUpdate> updates;
    unsigned list = 1;
    for (;; ++list) {
        const std::wstring listSection =
            catalog.GetString(L"Product_Lists", Format(L"List_%u", list), kValueBuffer);
        // The first missing List_N ends the lists; a list naming an invalid section or lacking
        // Version_1 makes the whole catalog unusable.
        if (listSection.empty()) break;
        if (!SectionName(listSection)) return std::nullopt;
        std::wstring version = catalog.GetString(listSection, L"Version_1", kValueBuffer);
        if (version.empty()) return std::nullopt;
        for (unsigned v = 2; !version.empty(); ++v) {
            if (!SectionName(version)) return std::nullopt;
            // Each version, labelled or not, takes one from the budget that ModelRules also draws
            // on.
            if (budget == 0) return tooMany();
            --budget;
            CatalogUpdate update;
            update.record.label = catalog.GetString(version, L"Label", kLabelBuffer);
            // A version without a label is never offered.
            if (!update.record.label.empty()) {
                for (int step = 0; step < kComponentCount; ++step)
                    if (const wchar_t* key = kComponents[step].catalogKey)
                        update.record.files[step] = catalog.GetString(version, key, kValueBuffer);
                update.record.contractMember =
                    catalog.GetString(version, L"BackupRestoreContract", kValueBuffer);
                update.record.firmwareRevision =
                    catalog.GetString(version, L"FirmwareRevision", kValueBuffer);
                update.record.bootloaderRevision =
                    catalog.GetString(version, L"BootloaderRevision", kValueBuffer);
                update.rules = ModelRules(catalog, version, &budget);
                // Rules cut short by the limit would match other controllers.
                if (budget == 0) return tooMany();
                update.section = version;
                updates.push_back(std::move(update));
            }
            // A list's versions run from Version_2 up to the first missing one.
            version = catalog.GetString(listSection, Format(L"Version_%u", v), kValueBuffer);
        }
    }
    // list is still 1 only when Product_Lists had no List_1.
    if (list == 1) return std::nullopt;
    return updates;
}

FolderWalk FolderUpdates(ZipArchive& archive, LogOutput& log, std::vector<FolderUpdate>* updates) {
    // Emptied first, so a failed walk leaves only what was gathered before it failed.
    updates->clear();
    if (archive.GoToFirstFile() != kZipOk) return FolderWalk::Failed;
    for (;;) {
        ZipFileInfo info;
        if (archive.GetCurrentFileInfo(&info) != kZipOk) return FolderWalk::Failed;
        // Members without this attribute bit are skipped whatever their path.
        if (info.externalAttributes & kArchiveAttribute) {
            // A single unencrypted member among them ends the whole walk.
            if (!info.IsEncrypted()) {
                log.Line(2, TextId::InvalidZpk);
                return FolderWalk::UnencryptedMember;
            }
            // firmpack.zpk/P<platform>/<product>/<version>/<kind>/...: at least seven parts.
            const std::vector<std::string> parts = SplitPath(info.name);
            const std::optional<std::uint32_t> platform =
                parts.size() >= 7 ? FolderPlatform(parts[1]) : std::nullopt;
            if (platform) {
                // E.g. parts "Prod" and "1.0" give the label "Prod-1.0".
                const std::wstring label = Widen(parts[2]) + L"-" + Widen(parts[3]);
                FolderUpdate* update = nullptr;
                for (FolderUpdate& u : *updates)
                    if (u.platform == *platform && u.record.label == label) update = &u;
                // Members of one platform and label share a record whose platformFolder keeps the
                // first member's spelling, so "P021" and "P17" fall together when their labels
                // match.
                if (!update) {
                    updates->push_back(FolderUpdate{Widen(parts[1]), *platform, UpdateRecord{}});
                    update = &updates->back();
                    update->record.label = label;
                }
                const std::string& kind = parts[4];
                for (int step = 0; step < kComponentCount; ++step)
                    if (const char* folder = kComponents[step].folderKind; folder && kind == folder)
                        update->record.files[step] = Widen(info.name);
            }
        }
        int step = archive.GoToNextFile();
        // Only the end of the list gives Done; any other failed step is a read failure.
        if (step == kZipEndOfList) return FolderWalk::Done;
        if (step != kZipOk) return FolderWalk::Failed;
    }
}

}  // namespace tw

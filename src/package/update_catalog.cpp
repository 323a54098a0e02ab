#include <cstdlib>
#include <string_view>

#include "base/text_format.h"
#include "package/package.h"
#include "package/package_files.h"

namespace tw {

namespace {

constexpr unsigned kIdInvalidZpk = 1039;
constexpr unsigned kIdCatalogEntryMissing = 1073;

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
    return negative ? 0u - value : value;
}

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

// "P" and a number in C notation: 0x for hexadecimal, a leading 0 for octal.
bool PlatformComponent(const std::string& part, std::uint32_t platform) {
    if (part.empty() || part[0] != 'P') return false;
    const unsigned long long value = std::strtoull(part.c_str() + 1, nullptr, 0);
    return value != 0 && value == platform;
}

}  // namespace

bool Package::ParseCatalog(const PackageWindow& w, const std::wstring& iniPath) {
    std::string bytes;
    unsigned long error = 0;
    if (auto file = OpenFileForReading(iniPath, &error)) {
        char buffer[4096];
        std::size_t got = 0;
        while (file->Read(buffer, sizeof buffer, &got) && got > 0) bytes.append(buffer, got);
    }
    return ParseCatalog(w, ProfileFile::Parse(bytes));
}

bool Package::ParseCatalog(const PackageWindow& w, const ProfileFile& catalog) {
    updateList.clear();
    bool ok = true;
    auto sectionName = [&](const std::wstring& name) {
        return !name.empty() && name.size() <= kMaxSectionName;
    };

    unsigned list = 1;
    for (;; ++list) {
        const std::wstring listSection =
            catalog.GetString(L"Product_Lists", Format(L"List_%u", list), kValueBuffer);
        if (listSection.empty()) break;
        if (!sectionName(listSection)) {
            ok = false;
            break;
        }
        std::wstring version = catalog.GetString(listSection, L"Version_1", kValueBuffer);
        if (version.empty()) {
            ok = false;
            break;
        }
        for (unsigned v = 2; !version.empty(); ++v) {
            if (!sectionName(version)) {
                ok = false;
                break;
            }
            if (MatchesController(catalog, version, w.device)) {
                UpdateRecord record;
                record.label = catalog.GetString(version, L"Label", kLabelBuffer);
                if (!record.label.empty()) {
                    for (int step = 0; step < kComponentCount; ++step)
                        if (const wchar_t* key = kComponents[step].catalogKey)
                            record.files[step] = catalog.GetString(version, key, kValueBuffer);
                    record.contractMember =
                        catalog.GetString(version, L"BackupRestoreContract", kValueBuffer);
                    updateList.push_back(std::move(record));
                }
            }
            version = catalog.GetString(listSection, Format(L"Version_%u", v), kValueBuffer);
        }
        if (!ok) break;
    }
    if (list == 1) ok = false;

    if (!ok) {
        updateList.clear();
        packageState = kPackageInvalid;
        w.log.Line(2, kIdCatalogEntryMissing);
        return false;
    }
    FillUpdateList(w);
    return true;
}

bool Package::MatchesController(const ProfileFile& catalog, const std::wstring& versionSection,
                                const DeviceInfo& device) {
    for (unsigned n = 1;; ++n) {
        const std::wstring value =
            catalog.GetString(versionSection, Format(L"Platform_Model_%u", n), kValueBuffer);
        if (value.empty()) return false;
        const std::size_t comma = value.find(L',');
        if (comma == std::wstring::npos) return false;
        std::wstring_view first = std::wstring_view(value).substr(0, comma);
        std::wstring_view second = std::wstring_view(value).substr(comma + 1);
        second = second.substr(0, second.find(L','));
        const std::uint32_t platform = first == L"*" ? device.platform : DecimalField(first);
        const std::uint32_t model = second == L"*" ? device.model : DecimalField(second);
        if (device.platform != 0 && platform == device.platform &&
            (model == device.model || device.model == 0))
            return true;
    }
}

int Package::BuildFolderCatalog(const PackageWindow& w) {
    updateList.clear();
    if (!archive_ || archive_->GoToFirstFile() != kZipOk) return 7;
    for (;;) {
        ZipFileInfo info;
        if (archive_->GetCurrentFileInfo(&info) != kZipOk) return 7;
        if (info.externalAttributes & kArchiveAttribute) {
            if (!info.IsEncrypted()) {
                packageState = kPackageInvalid;
                w.log.Line(2, kIdInvalidZpk);
                return 5;
            }
            const std::vector<std::string> parts = SplitPath(info.name);
            if (parts.size() >= 7 && PlatformComponent(parts[1], w.device.platform)) {
                const std::wstring label = Widen(parts[2]) + L"-" + Widen(parts[3]);
                UpdateRecord* record = nullptr;
                for (UpdateRecord& r : updateList)
                    if (r.label == label) record = &r;
                if (!record) {
                    updateList.push_back(UpdateRecord{});
                    record = &updateList.back();
                    record->label = label;
                }
                const std::string& kind = parts[4];
                for (int step = 0; step < kComponentCount; ++step)
                    if (const char* folder = kComponents[step].folderKind; folder && kind == folder)
                        record->files[step] = Widen(info.name);
            }
        }
        int step = archive_->GoToNextFile();
        if (step == kZipEndOfList) return 0;
        if (step != kZipOk) return 7;
    }
}

std::wstring Package::SelectionSettingName(const std::wstring& packageFile) {
    const std::size_t slash = packageFile.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? packageFile : packageFile.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

void Package::FillUpdateList(const PackageWindow& w) {
    for (const UpdateRecord& record : updateList) w.log.Line(0, record.label);
    w.view.ShowUpdates(updateList, w.settings.Read(L"Updates", SelectionSettingName(loadingPath_)));
}

}  // namespace tw

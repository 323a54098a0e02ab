#include "console/package_inspection.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_code.h"
#include "base/text_format.h"
#include "console/console_boxes.h"
#include "console/run_events.h"
#include "package/package.h"
#include "package/package_password.h"
#include "package/package_updates.h"
#include "package/transfer_source.h"

namespace tw {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFailure = static_cast<int>(ExitCode::Failure);

// What opening the package writes, held back: a package that does not open shows it as an
// update run would (without the progress line beside events); one that opens shows none of the
// search for updates that no controller takes.
class HeldLog : public LogOutput {
  public:
    void Write(int level, const TextRef& text) override { entries_.push_back({level, text}); }
    void Release(LogOutput& log, bool withProgress) const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!withProgress && entries_[i].second.Id() == TextId::LookingForUpdates) {
                if (i + 1 < entries_.size() && entries_[i + 1].second.Resolve() == L"\r\n") ++i;
                continue;
            }
            log.Write(entries_[i].first, entries_[i].second);
        }
    }

  private:
    std::vector<std::pair<int, TextRef>> entries_;
};

// The updates offered to a controller: none, as there is none.
class NoUpdatesView : public PackageView {
  public:
    void ClearUpdates() override {}
    void ShowUpdates(const std::vector<UpdateRecord>&,
                     const std::optional<std::wstring>&) override {}
    void ShowPackagePath(const std::wstring&) override {}
};

struct MemberCheck {
    std::wstring member;
    std::optional<std::uint32_t> size;  // uncompressed; nullopt: not in the package
    bool intact = false;

    const char* Verdict() const { return !size ? "missing" : intact ? "ok" : "FAILED"; }
};

// Where the listing goes: console text or events, update by update.
class Listing {
  public:
    virtual ~Listing() = default;
    virtual void Package(const std::wstring& path, bool folders, std::size_t updates) = 0;
    // A folder-layout update has one rule: its platform folder, for any model.
    virtual void Update(const UpdateRecord& record, const std::vector<ModelRule>& rules) = 0;
    // A component by its update step, or the backup contract (step -1).
    virtual void Member(int step, const MemberCheck& check) = 0;
    virtual void EndUpdate() = 0;
    virtual void End(int code) = 0;
};

class TextListing : public Listing {
  public:
    explicit TextListing(LogOutput& log) : log_(log) {}
    void Package(const std::wstring& path, bool folders, std::size_t updates) override {
        folders_ = folders;
        log_.Line(0, Format(L"Package %s: %s layout, %u update(s)", path,
                            folders ? L"folder" : L"catalog", updates));
    }
    void Update(const UpdateRecord& record, const std::vector<ModelRule>& rules) override {
        log_.Line(0, Printable(record.label));
        std::wstring text;
        for (const ModelRule& rule : rules) {
            text += (text.empty() ? L"" : L"; ") + Printable(rule.text);
            if (folders_) text += Format(L" (platform %u)", rule.platform.value_or(0));
            if (!rule.readable) text += L" (unreadable)";
        }
        log_.Line(0, Format(folders_ ? L"  Platform folder: %s" : L"  Rules (platform,model): %s",
                            text.empty() ? L"none" : text));
        // What the controller must report once the update is in.
        if (!record.firmwareRevision.empty())
            log_.Line(0, Format(L"  Firmware revision: %s", Printable(record.firmwareRevision)));
        if (!record.bootloaderRevision.empty())
            log_.Line(0,
                      Format(L"  Bootloader revision: %s", Printable(record.bootloaderRevision)));
    }
    void Member(int step, const MemberCheck& check) override {
        const std::wstring name = step < 0 ? L"Backup contract" : Text(kComponents[step].nameText);
        const std::wstring member = Printable(check.member);
        if (!check.size)
            log_.Line(2, Format(L"  %s: %s, not in the package", name, member));
        else
            log_.Line(check.intact ? 0 : 2, Format(L"  %s: %s, %u bytes, CRC %s", name, member,
                                                   *check.size, check.Verdict()));
    }
    void EndUpdate() override {}
    void End(int) override {}

  private:
    LogOutput& log_;
    bool folders_ = false;
};

class JsonListing : public Listing {
  public:
    explicit JsonListing(JsonEvents& json) : json_(json) {}
    void Package(const std::wstring& path, bool folders, std::size_t updates) override {
        json_.Emit("package", std::nullopt,
                   {{"path", JsonString(path)},
                    {"layout", folders ? "folders" : "catalog"},
                    {"updates", updates}});
    }
    void Update(const UpdateRecord& record, const std::vector<ModelRule>& rules) override {
        update_ = {{"label", JsonString(record.label)},
                   {"firmwareRevision", JsonStringOrNull(record.firmwareRevision)},
                   {"bootloaderRevision", JsonStringOrNull(record.bootloaderRevision)},
                   {"rules", Json::array()}};
        for (const ModelRule& rule : rules)
            update_["rules"].push_back({{"text", JsonString(rule.text)},
                                        {"platform", RuleHalf(rule, rule.platform)},
                                        {"model", RuleHalf(rule, rule.model)}});
        update_["components"] = Json::array();
        update_["contract"] = nullptr;
    }
    void Member(int step, const MemberCheck& check) override {
        Json member = {{"member", JsonString(check.member)},
                       {"size", check.size ? Json(*check.size) : Json()},
                       {"crc", check.Verdict()}};
        if (step < 0) {
            update_["contract"] = std::move(member);
            return;
        }
        Json component = {{"component", ComponentName(step)}};
        component.update(member);
        update_["components"].push_back(std::move(component));
    }
    void EndUpdate() override { json_.Emit("update", std::nullopt, update_); }
    void End(int code) override { json_.Emit("summary", std::nullopt, {{"exit", code}}); }

  private:
    // A number, "*" for any, or null where the rule cannot be read.
    static Json RuleHalf(const ModelRule& rule, const std::optional<std::uint32_t>& value) {
        if (!rule.readable) return nullptr;
        return value ? Json(*value) : Json("*");
    }

    JsonEvents& json_;
    Json update_;
};

// Lists the updates, reading each member whole as an update does: decrypted and checked against
// its size and CRC-32, a failure logged as in an update. A member of several updates is read
// once.
class Inspection {
  public:
    Inspection(const Package& package, ConsoleBoxes& console, Listing& listing)
        : package_(package), console_(console), listing_(listing) {}

    void List(const UpdateRecord& record, const std::vector<ModelRule>& rules) {
        listing_.Update(record, rules);
        for (int step = 0; step < kComponentCount; ++step)
            if (!record.files[step].empty()) listing_.Member(step, Check(record.files[step], 0));
        if (!record.contractMember.empty())
            listing_.Member(-1, Check(record.contractMember, kContractLimit));
        listing_.EndUpdate();
    }
    // Every file member must be encrypted, named by an update or not; folders carry no data.
    void CheckEncryption() {
        ZipArchive& archive = *package_.Archive();
        for (int r = archive.GoToFirstFile(); r == kZipOk; r = archive.GoToNextFile()) {
            ZipFileInfo info;
            if (archive.GetCurrentFileInfo(&info) != kZipOk || info.IsEncrypted() ||
                (!info.name.empty() && info.name.back() == '/'))
                continue;
            console_.Line(2, Said(TextId::MemberUnencrypted, Printable(Widen(info.name))));
            allIntact_ = false;
        }
    }
    bool AllIntact() const { return allIntact_; }

  private:
    const MemberCheck& Check(const std::wstring& member, std::uint32_t limit) {
        auto [it, added] = checked_.try_emplace(member);
        MemberCheck& check = it->second;
        if (!added) return check;
        check.member = member;
        TransferSource source;
        check.intact =
            source.Open(package_.Archive(), member, &package_.Password(), false, console_, limit);
        if (const auto& alert = source.Alert()) ShowAlert(console_, alert->text, alert->foreground);
        // Its information is there once the member is found, read whole or not.
        if (!source.MemberInfo().name.empty()) check.size = source.MemberInfo().uncompressedSize;
        allIntact_ = allIntact_ && check.intact;
        return check;
    }

    const Package& package_;
    ConsoleBoxes& console_;
    Listing& listing_;
    std::map<std::wstring, MemberCheck> checked_;
    bool allIntact_ = true;
};

}  // namespace

int InspectPackage(const CommandLineOptions& options, Settings& settings, LogOutput& log,
                   JsonEvents* json) {
    Package package;
    package.Choose(options.package.value_or(L""));
    HeldLog opening;
    NoUpdatesView view;
    ErrorTap errors(log, json, std::nullopt);
    ConsoleBoxes console(errors);
    const DeviceInfo noController;
    // Opened as for an identified controller, so that an unusable catalog fails as in an
    // update. A controller of platform 0 takes none of the updates: the listing reads them all.
    const PackageWindow window{opening,
                               view,
                               settings,
                               noController,
                               Interpreter::Application,
                               [&settings] { return std::optional(PackagePassword(settings)); },
                               false};
    const OpenResult opened = package.OpenPackage(window, package.Path());

    auto fail = [&] {
        opening.Release(errors, json == nullptr);
        // Every failure names itself.
        if (!errors.Told()) errors.Line(2, TextId::InvalidZpk);
        if (json) json->Emit("summary", std::nullopt, {{"exit", kFailure}});
        return kFailure;
    };
    if (opened != OpenResult::Loaded) return fail();

    // Every update, with the controllers it is for.
    std::vector<std::pair<UpdateRecord, std::vector<ModelRule>>> updates;
    const bool folders = package.Catalog() == nullptr;
    if (folders) {
        std::vector<FolderUpdate> found;
        if (FolderUpdates(*package.Archive(), opening, &found) != FolderWalk::Done) return fail();
        for (FolderUpdate& u : found)
            updates.push_back({std::move(u.record), {{u.platformFolder, true, u.platform, {}}}});
    } else {
        auto found = CatalogUpdates(*package.Catalog());
        if (!found) return fail();
        for (CatalogUpdate& u : *found)
            updates.push_back({std::move(u.record), std::move(u.rules)});
    }

    TextListing text(log);
    std::optional<JsonListing> events;
    if (json) events.emplace(*json);
    Listing& listing = events ? static_cast<Listing&>(*events) : text;
    listing.Package(package.Path(), folders, updates.size());
    Inspection inspection(package, console, listing);
    inspection.CheckEncryption();
    for (const auto& [record, rules] : updates) inspection.List(record, rules);
    const int code = inspection.AllIntact() ? 0 : kFailure;
    listing.End(code);
    return code;
}

}  // namespace tw

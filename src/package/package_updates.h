// Every update a package holds, whatever the controller: the labelled versions of a catalog with
// their Platform_Model_N rules, and the records of a folder-layout package with their platform
// folders. Loading a package keeps those the connected controller accepts; inspecting it lists
// them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "package/package.h"
#include "package/profile_file.h"
#include "package/zip_archive.h"
#include "protocol/types.h"

namespace tw {

// One Platform_Model_N entry, "platform,model", as the match reads it: each half a decimal
// number, or "*" for the controller's own value.
struct ModelRule {
    std::wstring text;                      // as written
    bool readable = false;                  // false without a comma: the match stops there
    std::optional<std::uint32_t> platform;  // nullopt: "*"
    std::optional<std::uint32_t> model;     // nullopt: "*"
};

// A catalog is read for at most this many updates and platform rules together: each costs
// lookups and memory far beyond its few bytes of text, and lists may name a version many times.
inline constexpr std::size_t kCatalogReadLimit = 65536;

// A version section's rules from Platform_Model_1 up to the first gap; an unreadable rule is
// the last one read. With `budget`, each rule read takes one from it, and none is read at 0.
std::vector<ModelRule> ModelRules(const ProfileFile& catalog, const std::wstring& versionSection,
                                  std::size_t* budget = nullptr);
// Whether one of the rules accepts the controller.
bool RulesAccept(const std::vector<ModelRule>& rules, const DeviceInfo& device);

struct CatalogUpdate {
    std::wstring section;  // its version section
    UpdateRecord record;
    std::vector<ModelRule> rules;
};

// The labelled versions the catalog's lists name, in list order (a version named by two lists
// comes twice); nullopt when the catalog is unusable, or names more than kCatalogReadLimit
// versions and rules (then *overLimit is set).
std::optional<std::vector<CatalogUpdate>> CatalogUpdates(const ProfileFile& catalog,
                                                         bool* overLimit = nullptr);

struct FolderUpdate {
    std::wstring platformFolder;  // as the first of its members writes it ("P021")
    std::uint32_t platform = 0;
    UpdateRecord record;  // labelled "product-version"
};

// How the walk over a folder-layout package's members ended.
enum class FolderWalk {
    Done,
    UnencryptedMember,  // "Invalid ZPK" logged
    Failed,             // a member could not be read
};
// The records of a folder-layout package, one per platform and label, in member order.
FolderWalk FolderUpdates(ZipArchive& archive, LogOutput& log, std::vector<FolderUpdate>* updates);

}  // namespace tw

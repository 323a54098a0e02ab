// The configuration panel's dialog items and the names it stores its choices under, for the
// panel and its category list alike.
#pragma once

#include "ui/control_ids.h"

namespace tw {

// Dialog item ids of the panel (the window's own list, under the panel's names).
enum : int {
    kIdConfigGroup = ctl::kConfigGroup,
    kIdConfigStart = ctl::kConfigGo,
    kIdConfigNoChange = ctl::kConfigNoChange,
    kIdConfigRestore = ctl::kConfigRestore,
    kIdConfigSave = ctl::kConfigSave,
    kIdConfigBrowse = ctl::kConfigBrowse,
    kIdConfigPath = ctl::kConfigPath,
    kIdConfigSelectAll = ctl::kConfigSelectAll,
    kIdCategoryList = ctl::kConfigCategories,
};

// Registry value names under the update entry's key.
inline constexpr wchar_t kSettingConfigDirection[] = L"Config Direction";
inline constexpr wchar_t kSettingConfigFile[] = L"Config File";
inline constexpr wchar_t kSettingCategories[] = L"Categories";

}  // namespace tw

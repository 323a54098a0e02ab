// Settings kept in a JSON file: {"<subkey>": {"<name>": "<value>"}}, the program's own key
// under "". Every write rewrites the file through a temporary file and a rename, so a crash
// never leaves half a file behind.
#pragma once

#include <filesystem>
#include <map>

#include "base/settings.h"

namespace tw {

class FileSettings : public Settings {
  public:
    // Loads the file if it exists; a missing or unreadable file starts empty.
    explicit FileSettings(std::filesystem::path path);

    std::optional<std::wstring> Read(const std::wstring& subkey,
                                     const std::wstring& name) const override;
    bool Write(const std::wstring& subkey, const std::wstring& name,
               const std::wstring& value) override;

    const std::filesystem::path& Path() const { return path_; }

  private:
    bool Save() const;
    std::filesystem::path path_;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> keys_;
};

}  // namespace tw

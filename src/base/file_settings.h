// Settings kept in a JSON file: {"<subkey>": {"<name>": "<value>"}}, the program's own key
// under "". Several processes may run at once: a write takes a lock (a file beside, ".lock"),
// reads the file afresh, changes its one value and replaces the file through a temporary file
// of its own and a rename, so no process loses another's values and a crash never leaves half a
// file behind. A value the file holds already leaves the file untouched. A file that does not parse
// is set aside under a dated name, never overwritten.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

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
    std::vector<std::wstring> TakeNotices() override;

    const std::filesystem::path& Path() const { return path_; }

  private:
    using Keys = std::map<std::wstring, std::map<std::wstring, std::wstring>>;
    enum class Loaded { Missing, Parsed, Broken, Unreadable };
    Loaded Load(Keys& keys) const;
    static const std::wstring* Find(const Keys& keys, const std::wstring& subkey,
                                    const std::wstring& name);
    // Under the lock: renames a file that does not parse (still) to a dated name.
    bool SetAsideBroken();

    std::filesystem::path path_;
    Keys keys_;
    std::vector<std::wstring> notices_;
};

}  // namespace tw

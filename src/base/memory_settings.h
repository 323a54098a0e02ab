// Settings held in memory only: tests, and the fallback when no store can be opened.
#pragma once

#include <map>
#include <utility>

#include "base/settings.h"

namespace tw {

class MemorySettings : public Settings {
  public:
    std::optional<std::wstring> Read(const std::wstring& subkey,
                                     const std::wstring& name) const override {
        auto it = values_.find({subkey, name});
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    bool Write(const std::wstring& subkey, const std::wstring& name,
               const std::wstring& value) override {
        if (failWrites_) return false;
        values_[{subkey, name}] = value;
        return true;
    }
    void Erase(const std::wstring& subkey, const std::wstring& name) {
        values_.erase({subkey, name});
    }
    // Makes every later write fail, as a read-only store would.
    void FailWrites(bool fail) { failWrites_ = fail; }
    std::size_t Size() const { return values_.size(); }
    const std::map<std::pair<std::wstring, std::wstring>, std::wstring>& Values() const {
        return values_;
    }

  private:
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> values_;
    bool failWrites_ = false;
};

}  // namespace tw

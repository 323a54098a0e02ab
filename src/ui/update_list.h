// The package as the window shows it: the path in edit 260 and the updates in combo 280,
// each item holding its update's place in the package's list.
#pragma once

#include "package/package.h"
#include "ui/controls.h"

namespace tw {

class UpdateListView : public PackageView {
  public:
    explicit UpdateListView(Controls& controls) : controls_(controls) {}
    void ClearUpdates() override;
    void ShowUpdates(const std::vector<UpdateRecord>& updates,
                     const std::optional<std::wstring>& saved) override;
    void ShowPackagePath(const std::wstring& path) override;

  private:
    Controls& controls_;
};

// The update chosen in combo 280, or null.
const UpdateRecord* SelectedUpdate(const Controls& controls, const Package& package);

}  // namespace tw

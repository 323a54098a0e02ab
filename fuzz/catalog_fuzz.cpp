// Arbitrary bytes as an update catalog: the profile reader, the list and version walk, and the
// combo box fill, for a controller that matches "*" entries and one whose model is unknown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "package/package.h"

namespace {

class NullLog : public tw::LogOutput {
  public:
    void Write(int, const tw::TextRef&) override {}
};

class NoSettings : public tw::Settings {
  public:
    std::optional<std::wstring> Read(const std::wstring&, const std::wstring&) const override {
        return std::nullopt;
    }
    bool Write(const std::wstring&, const std::wstring&, const std::wstring&) override {
        return true;
    }
};

// What the package shows goes nowhere.
struct NullView : tw::PackageView {
    void ClearUpdates() override {}
    void ShowUpdates(const std::vector<tw::UpdateRecord>&,
                     const std::optional<std::wstring>&) override {}
    void ShowPackagePath(const std::wstring&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tw::ProfileFile catalog =
        tw::ProfileFile::Parse(std::string(reinterpret_cast<const char*>(data), size));
    NullLog log;
    NoSettings settings;
    NullView view;
    for (std::uint32_t model : {163u, 0u}) {
        tw::DeviceInfo device;
        device.platform = 21;
        device.model = model;
        tw::Package package;
        package.ParseCatalog(
            tw::PackageWindow{log, view, settings, device, tw::Interpreter::Application, nullptr},
            catalog);
    }
    return 0;
}

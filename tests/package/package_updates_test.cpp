#include "package/package_updates.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The rules as the match reads them, which is what a listing shows: " *" is no wildcard, and
// nothing after a gap or an entry without a comma is read.
TEST(ModelRules, ReadAsTheMatchReadsThem) {
    const struct {
        const char* entries;
        std::vector<std::wstring> rules;  // text=platform/model, "*" for any, "?" unreadable
    } cases[] = {
        {"Platform_Model_1=21,163\nPlatform_Model_2=*,87", {L"21,163=21/163", L"*,87=*/87"}},
        {"Platform_Model_1=21,*,9\nPlatform_Model_2=0x15,1", {L"21,*,9=21/*", L"0x15,1=0/1"}},
        {"Platform_Model_1=21, *", {L"21, *=21/0"}},
        {"Platform_Model_1=21\nPlatform_Model_2=21,163", {L"21=?"}},
        {"Platform_Model_1=22,1\nPlatform_Model_3=21,163", {L"22,1=22/1"}},
        {"Label=no rules", {}},
    };
    auto half = [](const std::optional<std::uint32_t>& v) {
        return v ? std::to_wstring(*v) : std::wstring(L"*");
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> read;
        for (const ModelRule& r :
             ModelRules(ProfileFile::Parse(std::string("[V]\n") + c.entries), L"V"))
            read.push_back(r.text + L"=" +
                           (r.readable ? half(r.platform) + L"/" + half(r.model) : L"?"));
        EXPECT_EQ(read, c.rules) << c.entries;
    }
}

}  // namespace
}  // namespace tw

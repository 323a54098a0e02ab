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

// Lists may name one version any number of times, and a version hold any number of rules: a
// catalog of a few MiB would take hours and gigabytes. Past the limit it is not read at all.
TEST(CatalogUpdates, ReadUpToTheLimit) {
    auto lists = [](std::size_t count) {
        std::string text = "[Product_Lists]\n";
        for (std::size_t n = 1; n <= count; ++n) text += "List_" + std::to_string(n) + "=L\n";
        return text + "[L]\nVersion_1=V\n";
    };
    auto rules = [](std::size_t count) {
        std::string text = "[V]\nLabel=V\n";
        for (std::size_t n = 1; n <= count; ++n)
            text += "Platform_Model_" + std::to_string(n) + "=21,163\n";
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        std::optional<std::size_t> updates;  // nullopt: refused as over the limit
    } cases[] = {
        {"a version named by many lists", lists(1000) + rules(1), 1000},
        {"by more lists than the limit", lists(kCatalogReadLimit) + rules(1), std::nullopt},
        {"unlabelled, named by more lists than the limit", lists(kCatalogReadLimit + 1),
         std::nullopt},
        {"a version with more rules than the limit", lists(1) + rules(kCatalogReadLimit),
         std::nullopt},
    };
    for (const auto& c : cases) {
        bool overLimit = false;
        const auto updates = CatalogUpdates(ProfileFile::Parse(c.text), &overLimit);
        EXPECT_EQ(overLimit, !c.updates) << c.what;
        const auto count = updates ? std::optional(updates->size()) : std::nullopt;
        EXPECT_EQ(count, c.updates) << c.what;
    }
}

}  // namespace
}  // namespace tw

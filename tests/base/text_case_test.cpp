#include "base/text_case.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// An update's label given with -u, a -g category and a list item are found the same way,
// accented and non-Latin letters included.
TEST(TextCaseTest, ItemsAreFoundWithTheSameFoldingAsComparisons) {
    const std::vector<std::wstring> items = {L"MDL-03 5.2.0", L"\u00C9bauche \u0141\u00F3d\u017A",
                                             L"\u0417\u043E\u043D\u0430"};
    struct Case {
        std::wstring text;
        std::optional<std::size_t> found;
    } cases[] = {
        {L"mdl-03 5.2.0", 0},
        {L"\u00E9bauche \u0142\u00D3D\u0179", 1},
        {L"\u0437\u041E\u041D\u0410", 2},
        {L"\u00E9bauche", std::nullopt},
        {L"mdl-03 5.2.1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindItem(items, c.text), c.found);
        if (c.found) {
            EXPECT_TRUE(EqualIgnoringCase(items[*c.found], c.text));
            EXPECT_EQ(CompareIgnoringCase(items[*c.found], c.text), 0);
        }
    }
}

}  // namespace
}  // namespace tw

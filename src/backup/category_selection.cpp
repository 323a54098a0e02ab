/*
 * Builds the category selection for a language and matches points against it. CategoriesInLanguage
 * finds the language and insertion-sorts its categories by name. CategoriesForOption turns the -g
 * option into positions in that list, SelectionOf turns the positions into group keys, and
 * Contains matches those keys against each point's groups.
 */
#include "backup/category_selection.h"

#include "base/text_case.h"
#include "base/text_format.h"

namespace tw {

bool CategorySelection::Contains(const PointRecord& point) const {
    for (const std::wstring& selected : groups)
        for (const std::wstring& group : point.categoryGroups)
            if (EqualIgnoringCase(selected, group)) return true;
    return false;
}

unsigned CategorySelection::CountIn(const ContractDocument& document) const {
    unsigned n = 0;
    for (const auto& [id, point] : document.points) n += Contains(point) ? 1 : 0;
    return n;
}

std::vector<CategoryRecord> CategoriesInLanguage(const ContractDocument& document,
                                                 const std::wstring& languageName) {
    std::vector<CategoryRecord> list;
    // Languages are matched on LowBytes of both names by a linear scan, so the first match in
    // Utf16Less order wins.
    const std::string wanted = LowBytes(languageName);
    const LanguageRecord* language = nullptr;
    for (const auto& [name, record] : document.languages)
        if (LowBytes(name) == wanted) {
            language = &record;
            break;
        }
    if (!language) return list;
    for (const auto& [group, category] : language->categories) {
        std::size_t at = 0;
        while (at < list.size() && CompareIgnoringCase(list[at].name, category.name) <= 0) ++at;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), category);
    }
    return list;
}

std::vector<std::size_t> CategoriesForOption(const std::vector<CategoryRecord>& categories,
                                             const std::wstring& option) {
    std::vector<std::size_t> taken;
    if (option == L"*") {
        for (std::size_t i = 0; i < categories.size(); ++i) taken.push_back(i);
        return taken;
    }
    std::size_t pos = 0;
    // The <= lets the empty token after a trailing comma be read and skipped; "a,,b" gives the
    // tokens a, empty and b.
    while (pos <= option.size()) {
        std::size_t end = option.find(L',', pos);
        if (end == std::wstring::npos) end = option.size();
        const std::wstring token = option.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (StartsWithIgnoringCase(categories[i].name, token)) {
                taken.push_back(i);
                break;
            }
    }
    return taken;
}

CategorySelection SelectionOf(const std::vector<CategoryRecord>& categories,
                              const std::vector<std::size_t>& positions) {
    CategorySelection selection;
    // Walking categories rather than positions gives groups in list order, each once, even when a
    // position repeats.
    for (std::size_t i = 0; i < categories.size(); ++i)
        for (std::size_t p : positions)
            if (p == i) {
                selection.groups.push_back(categories[i].group);
                break;
            }
    return selection;
}

}  // namespace tw

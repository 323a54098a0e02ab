/*
 * Keeps a fixed table of model numbers and names, built once on the first call as a function-local
 * static. A number is looked up by a linear scan, and an unknown number returns no value.
 */
#include "protocol/model_names.h"

namespace tw {

const std::vector<std::pair<unsigned, std::wstring>>& ModelNames() {
    static const std::vector<std::pair<unsigned, std::wstring>> names = {
        {201, L"MDL-01"}, {200, L"MDL-02"}, {163, L"MDL-03"}, {162, L"MDL-04"},
        {161, L"MDL-05"}, {160, L"MDL-06"}, {156, L"MDL-07"}, {155, L"MDL-08"},
        {154, L"MDL-09"}, {153, L"MDL-10"}, {146, L"MDL-11"}, {145, L"MDL-12"},
        {144, L"MDL-13"}, {143, L"MDL-14"}, {87, L"MDL-15"},  {85, L"MDL-16"},
    };
    return names;
}

std::optional<std::wstring> ModelName(unsigned model) {
    for (const auto& [number, name] : ModelNames())
        if (number == model) return name;
    return std::nullopt;
}

}  // namespace tw

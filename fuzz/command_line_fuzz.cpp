// Arbitrary argument vectors (arguments split on NUL bytes): the option scanner on its own, then
// the whole scan and check, and the number and letter parsers it hands arguments to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/component_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<wchar_t>(data[i]);
    }
    if (args.size() > 64) return 0;

    // The scanner always moves forward and ends.
    tw::GetOpt scan(args);
    std::size_t steps = 0;
    for (int c; (c = scan.Next()) != -1;) {
        if (++steps > 4 * (size + 1) || scan.Index() > args.size()) std::abort();
        if (c == '?' && scan.Message().empty()) std::abort();
    }

    tw::CommandLineOptions options;
    std::wstring out, errors;
    const bool go = tw::ParseCommandLine(args, options, [&](int level, const std::wstring& s) {
        out += s;
        if (level == 2) errors += s;
    });
    if (!go && out.empty()) std::abort();     // every refusal says why
    if (go && !errors.empty()) std::abort();  // an error never lets the run go on
    // -o asks only for components that have a letter.
    unsigned lettered = 0;
    for (const tw::ComponentNames& name : tw::kComponentNames)
        if (name.letter) lettered |= tw::ComponentBit(name.step);
    if (options.updateOptions & ~lettered) std::abort();
    if (options.password) tw::ParsePasswordNumber(*options.password);
    if (options.updateText) tw::ParseUpdateOptions(*options.updateText);
    return 0;
}

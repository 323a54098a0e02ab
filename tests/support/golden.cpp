/*
 * Compares a run's text with a committed file under the source tree's tests/golden, or rewrites
 * that file when TW_GOLDEN_RECORD is exactly "1". CheckGolden builds the path, reads the file
 * whole and, on a mismatch, hands both texts to Difference. Difference splits each text into lines
 * with Lines and strips the common head and tail, so only the changed middle is shown.
 * GoldenFileName turns a case title into the name CheckGolden expects.
 */
#include "golden.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "test_paths.h"

namespace tw::test {

namespace {

// getline drops each '\n', and a final newline adds no empty line, so "a\nb\n" and "a\nb" both
// give {a, b}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The differing middle once the common head and tail are taken off: enough to see what
// changed without a full diff algorithm.
std::string Difference(const std::string& golden, const std::string& text) {
    const std::vector<std::string> a = Lines(golden), b = Lines(text);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Tail is capped at size minus head, so it never overlaps the head. For a={x,y,z} and b={x,z}:
    // head is 1, tail is 1, and only "- y" is printed.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    constexpr std::size_t kContext = 3, kShown = 40;
    std::ostringstream out;
    out << "@@ line " << head + 1 << "\n";
    // Up to three unchanged golden lines before the change.
    for (std::size_t i = head > kContext ? head - kContext : 0; i < head; ++i)
        out << "  " << a[i] << "\n";
    // Prints at most 40 lines per side, then a count of the rest, for example "... 12 more".
    auto changed = [&](const std::vector<std::string>& lines, char mark) {
        const std::size_t end = lines.size() - tail;
        for (std::size_t i = head; i < end && i < head + kShown; ++i)
            out << mark << " " << lines[i] << "\n";
        if (end > head + kShown) out << mark << " ... " << end - head - kShown << " more\n";
    };
    changed(a, '-');
    changed(b, '+');
    for (std::size_t i = a.size() - tail; i < a.size() && i < a.size() - tail + kContext; ++i)
        out << "  " << a[i] << "\n";
    return out.str();
}

}  // namespace

// "Load, then save!" becomes "load-then-save". Leading separators are skipped while out is empty,
// and trailing ones are trimmed below.
std::string GoldenFileName(const std::string& title) {
    std::string out;
    for (unsigned char c : title) {
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

std::string CheckGolden(const std::string& name, const std::string& text) {
    const std::filesystem::path path =
        std::filesystem::path(SourceDir()) / "tests" / "golden" / (name + ".txt");
    // Any other value, or none, means compare.
    const char* record = std::getenv("TW_GOLDEN_RECORD");
    if (record && std::string(record) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Recording reports nothing unless the write itself failed.
        return out ? "" : "cannot write " + path.string() + "\n";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no golden " + path.string() + " (record it with TW_GOLDEN_RECORD=1)\n";
    // The read is binary, so the comparison is byte-exact with no newline translation.
    const std::string golden(std::istreambuf_iterator<char>(in), {});
    if (golden == text) return "";
    return "differs from " + path.string() + " (- golden, + this run):\n" +
           Difference(golden, text);
}

}  // namespace tw::test

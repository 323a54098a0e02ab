// Golden transcripts: what a run did, as text, compared with the file committed under
// tests/golden/. With TW_GOLDEN_RECORD=1 in the environment the file is written instead, to
// take up an intended change in behaviour.
#pragma once

#include <string>

namespace tw::test {

// Empty when `text` equals tests/golden/<name>.txt (or when recording); otherwise what differs,
// as removed ("-", the golden) and added ("+", this run) lines with some context.
std::string CheckGolden(const std::string& name, const std::string& text);

// A file name from a case's title: lower case, runs of other characters as one '-'.
std::string GoldenFileName(const std::string& title);

}  // namespace tw::test

// The temporary files of this process that still have a name (decrypted package members, the
// catalog, converted pictures), so that a run ended by a signal, a failure or an exception
// removes them as well as one that ends normally.
#pragma once

#include <string>

namespace tw {

// Creates a new, empty file "<prefix>" + four hex digits + ".tmp" in the user's temporary
// folder (owner-only on Linux; as Windows names its own) and notes it for removal however the
// process ends. Returns its path; empty when none could be made.
std::wstring MakeTempFile(const std::wstring& prefix);

// Notes a temporary file to be removed at the latest when the process ends.
void KeepTempFile(const std::wstring& path);
// The file has been removed (or handed on): no longer remove it.
void ForgetTempFile(const std::wstring& path);
// Removes every noted file and forgets it. Allocates nothing and takes no lock, so that a
// signal handler (or the console's control thread on Windows) may call it while the program
// is anywhere.
void RemoveTempFiles();

// Removes a file, and forgets it as a temporary file.
bool RemoveFile(const std::wstring& path);

// Removes a file by name without allocating: `utf8` on Linux, `wide` on Windows.
bool RemoveFileNow(const std::wstring& wide, const std::string& utf8);

}  // namespace tw

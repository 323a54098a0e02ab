/*
 * Builds encrypted ZIP packages for the tests by writing each member into a fresh staging folder
 * and running Info-ZIP zip or 7-Zip from inside that folder through the shell. ShellQuote wraps
 * every name and the password that go into a command. RunCommand runs the command through popen
 * and reports its exit status. The two Make functions stage the files, remove any earlier package,
 * run the tool, and return the package's absolute path, or an empty string when the tool exits
 * nonzero.
 */
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "package_fixtures.h"

namespace tw::test {

namespace fs = std::filesystem;

namespace {

// Missing parent folders are created first, so member names with folders ("lineA/app.bin") land in
// their subfolders.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh staging folder per package, next to it.
fs::path Stage(const std::string& dir, const std::string& name) {
    fs::path stage = fs::path(dir) / (name + ".stage");
    // Clearing an earlier stage keeps leftover files out of the new package; the folder layout
    // zips the whole root folder.
    fs::remove_all(stage);
    fs::create_directories(stage);
    return stage;
}

std::string ZipCommand(ZipWriter writer, const std::string& password, const fs::path& package,
                       const std::string& names) {
    // -e with -P encrypts every entry with the given password, and -X leaves out extra file
    // attributes.
    if (writer == ZipWriter::InfoZip)
        return "zip -q -X -e -P " + ShellQuote(password) + " " + ShellQuote(package.string()) +
               " " + names;
    // The quoted password follows -p with no space, as 7-Zip requires; the tool's output is
    // discarded, so only its exit status is used.
    return "7z a -bd -tzip -mem=ZipCrypto -p" + ShellQuote(password) + " " +
           ShellQuote(package.string()) + " " + names + " >/dev/null";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int rc = pclose(pipe);
    // A command ended by a signal reports -1, the same as a failed popen.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string MakeCatalogPackage(const std::string& dir, const std::string& catalogText,
                               const MemberMap& members, ZipWriter writer,
                               const std::string& password, const std::string& catalogName) {
    const std::string base = writer == ZipWriter::InfoZip ? "catalog-infozip" : "catalog-7z";
    fs::path stage = Stage(dir, base);
    // The path is made absolute because the tool runs after a cd into the stage, where a relative
    // path would point somewhere else.
    fs::path package = fs::absolute(fs::path(dir) / (base + ".zpk"));
    // Removing an earlier package keeps either tool from adding entries to an old archive.
    fs::remove(package);
    // The catalog is added first, so the first member is always an encrypted file.
    std::string names = ShellQuote(catalogName);
    WriteFile(stage / catalogName, catalogText);
    for (const auto& [name, bytes] : members) {
        WriteFile(stage / name, bytes);
        names += " " + ShellQuote(name);
    }
    int status = 0;
    RunCommand(
        "cd " + ShellQuote(stage.string()) + " && " + ZipCommand(writer, password, package, names),
        &status);
    return status == 0 ? package.string() : std::string();
}

std::string MakeFolderPackage(const std::string& dir, const MemberMap& members,
                              const std::string& password, const std::string& rootName) {
    fs::path stage = Stage(dir, "folder-7z");
    fs::path package = fs::absolute(fs::path(dir) / "folder-7z.zpk");
    fs::remove(package);
    // The root folder is created even when there are no members, so 7-Zip always has an entry to
    // add.
    fs::create_directories(stage / rootName);
    for (const auto& [name, bytes] : members) WriteFile(stage / rootName / name, bytes);
    int status = 0;
    // 7-Zip lists the folder entry before its contents.
    RunCommand("cd " + ShellQuote(stage.string()) + " && " +
                   ZipCommand(ZipWriter::SevenZip, password, package, ShellQuote(rootName)),
               &status);
    return status == 0 ? package.string() : std::string();
}

}  // namespace tw::test

// Writes the demo package: a catalog-layout package for the demo controller (platform 21,
// model 163) with every component and a backup contract, encrypted with the program's default
// package password by Info-ZIP zip.
//
//   sample-package SOURCE_DIR OUTPUT.zpk
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "package/package_password.h"

namespace {

// Deterministic filler: byte i is (i*31 + seed*7 + i/256) mod 256, so seed 1 gives 7 at i = 0, and
// each seed yields different contents at the same length.
std::string Bytes(int seed, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return out;
}

// Returns the stream state after writing, so a failed open or a failed write gives false.
bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
    return static_cast<bool>(f);
}

// A source that cannot be opened reads as empty, so is_open is checked before anything is written.
bool Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.is_open() && WriteFile(to, data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sample-package SOURCE_DIR OUTPUT.zpk\n");
        return 2;
    }
    const std::string src = argv[1], out = argv[2];
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char work[] = "/tmp/sample-package-XXXXXX";
    if (!mkdtemp(work)) return 1;
    const std::string dir = work;
    mkdir((dir + "/demo").c_str(), 0700);
    // The && chain stops at the first failed copy or write and then returns 1.
    bool ok =
        Copy(src + "/sample.ini", dir + "/tarnwick.ini") &&
        Copy(src + "/contract.json", dir + "/demo/contract_5_2.json") &&
        WriteFile(dir + "/demo/boot_5_2.bin", Bytes(1, 6000)) &&
        WriteFile(dir + "/demo/app_5_2.bin", Bytes(2, 48 * 1024)) &&
        WriteFile(dir + "/demo/fonts_5_2.bin", Bytes(3, 12 * 1024 + 77)) &&
        WriteFile(dir + "/demo/main_5_2.lua", "-- room controller application\nprint('ready')\n") &&
        WriteFile(dir + "/demo/xcm_5_2.bin", Bytes(5, 4096));
    if (!ok) return 1;
    const std::string password = tw::LowBytes(tw::BuiltInPackagePassword());
    // -e with -P encrypts using the given password without prompting, and -r adds the demo
    // directory recursively.
    std::vector<std::string> args = {"zip",    "-q", "-r",           "-e",  "-P",
                                     password, out,  "tarnwick.ini", "demo"};
    pid_t pid = fork();
    if (pid == 0) {
        // Runs zip from inside the staging directory so archive entries are stored relative to it;
        // exit code 127 marks a chdir or exec failure.
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argvZip;
        // execvp needs a null-terminated array of mutable char pointers, taken here from args.
        for (std::string& a : args) argvZip.push_back(a.data());
        argvZip.push_back(nullptr);
        execvp("zip", argvZip.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // Succeeds only if zip exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

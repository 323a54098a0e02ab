// package_extract PACKAGE MEMBER PASSWORD
//
// Extracts one member of an encrypted package the way an update takes a component: the
// archive opened with the package reader, the member decrypted, inflated, checked and copied
// to a temporary file (removed again at the end). Prints the time the extraction took, the
// member's size and the process's peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "base/log_output.h"
#include "base/text_format.h"
#include "package/package_files.h"
#include "package/transfer_source.h"

namespace {

class ErrorLog : public tw::LogOutput {
  public:
    void Write(int level, const tw::TextRef& text) override {
        if (level == 2) std::fprintf(stderr, "%s\n", tw::ToUtf8(text.Resolve()).c_str());
    }
};

// The peak resident set of this program alone. ru_maxrss is carried across exec, so a driver
// started by a large parent would report the parent's size; the high-water mark of the
// address space is not.
long PeakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: package_extract PACKAGE MEMBER PASSWORD\n");
        return 2;
    }
    const std::wstring password = tw::FromUtf8(argv[3]);
    ErrorLog log;

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<tw::ZipArchive> archive = tw::OpenZipFile(tw::FromUtf8(argv[1]));
    if (!archive) {
        std::fprintf(stderr, "package_extract: cannot open %s\n", argv[1]);
        return 1;
    }
    tw::TransferSource source;
    if (!source.Open(archive.get(), tw::FromUtf8(argv[2]), &password, false, log)) {
        std::fprintf(stderr, "package_extract: cannot extract %s\n", argv[2]);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const unsigned long long size = source.Size();
    source.Close();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.6f bytes %llu peak_kib %ld maxrss_kib %ld\n", seconds, size,
                PeakResidentKib(), usage.ru_maxrss);
    return 0;
}

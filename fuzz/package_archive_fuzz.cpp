// Arbitrary bytes as a package: open from memory, walk every member, read each one with the
// package password and without, and look names up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kPasswords[] = {"Nimra/ZPK-Vt7#q2Lw9!Rk4$Hs8@Mf3&Dp6*Xc1", nullptr,
                                             ""};
    auto archive = tw::ZipArchive::OpenMemory(data, size);
    if (!archive) return 0;
    char buffer[1024];
    for (const char* password : kPasswords) {
        int steps = 0;
        for (int r = archive->GoToFirstFile(); r == tw::kZipOk && steps < 4096;
             r = archive->GoToNextFile(), ++steps) {
            tw::ZipFileInfo info;
            if (archive->GetCurrentFileInfo(&info) != tw::kZipOk) break;
            if (archive->OpenCurrentFile(password) != tw::kZipOk) continue;
            // Bound the output so a small input that inflates hugely cannot stall the run.
            std::size_t total = 0;
            int n;
            while ((n = archive->ReadCurrentFile(buffer, sizeof buffer)) > 0 && total < (1u << 22))
                total += n;
            archive->CloseCurrentFile();
        }
    }
    archive->LocateFile("tarnwick.ini");
    archive->LocateFile(std::string(reinterpret_cast<const char*>(data), size < 300 ? size : 300));
    return 0;
}

#include "package/transfer_source.h"

#include <filesystem>

#include "base/text_format.h"

namespace tw {

namespace {
constexpr unsigned kIdProgramTitle = 1002;
constexpr unsigned kIdFileNotInArchive = 1020;
constexpr unsigned kIdTempFileFailed = 1021;
constexpr unsigned kIdMemberUnreadable = 1105;  // "ERROR: Failed reading '%s' from the package"
}  // namespace

bool TransferSource::OpenPlain(const std::wstring& path, bool textMode, LogOutput& log) {
    if (textMode) {
        auto stream = std::make_unique<std::ifstream>(std::filesystem::path(path),
                                                      std::ios::in | std::ios::binary);
        if (!stream->is_open()) return false;
        stream_ = std::move(stream);
        return true;
    }
    unsigned long error = 0;
    file_ = OpenFileForReading(path, &error);
    if (!file_) {
        log.Write(2, Format(L"Unable to open - '%s': error %lX\r\n", path, error));
        return false;
    }
    return true;
}

bool TransferSource::Open(WindowServices& services, ZipArchive* archive, const std::wstring& name,
                          const std::wstring* password, bool textMode, LogOutput& log) {
    Close();
    if (!archive) {
        if (!OpenPlain(name, textMode, log)) return false;
        name_ = name;
        return true;
    }

    if (archive->LocateFile(LowBytes(name)) != kZipOk) {
        services.ShowMessage(kIdProgramTitle, Format(L"%s:'%s'", Text(kIdFileNotInArchive), name),
                             kBoxError);
        return false;
    }
    memberInfo_ = ZipFileInfo{};
    if (archive->GetCurrentFileInfo(&memberInfo_) != kZipOk) return false;
    const std::string password8 = password ? LowBytes(*password) : std::string();
    if (archive->OpenCurrentFile(password ? password8.c_str() : nullptr) != kZipOk) return false;

    std::wstring tempName;
    if (!MakeTempFileName(&tempName)) {
        archive->CloseCurrentFile();
        services.ShowMessage(kIdProgramTitle, kIdTempFileFailed, kBoxError | kBoxForeground);
        return false;
    }
    tempName_ = tempName;
    tempNamed_ = true;
    auto copy = CreateTempFile(tempName_);
    if (!copy) {
        archive->CloseCurrentFile();
        DropTempCopy();
        return false;
    }

    // A member that does not read back whole and intact is never handed on: a partial or
    // corrupted file would be flashed into the controller.
    char buffer[kCopyChunk];
    bool intact = true;
    for (;;) {
        int n = archive->ReadCurrentFile(buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 || !copy->Write(buffer, static_cast<std::size_t>(n))) {
            intact = false;
            break;
        }
    }
    if (archive->CloseCurrentFile() != kZipOk) intact = false;
    if (!intact) {
        copy.reset();
        log.Line(2, Format(Text(kIdMemberUnreadable), name));
        DropTempCopy();
        return false;
    }

    // The copy is read through the handle that wrote it; a document reader's stream opens it
    // by name.
    if (textMode) {
        copy.reset();
        if (!OpenPlain(tempName_, true, log)) {
            DropTempCopy();
            return false;
        }
    } else if (copy->Seek(0)) {
        file_ = std::move(copy);
    } else {
        DropTempCopy();
        return false;
    }
    // Where the system allows, the open copy leaves the folder at once: nothing of the
    // decrypted member stays behind, however the process ends.
    if (OpenFilesMayBeRemoved()) {
        RemoveFile(tempName_);
        tempNamed_ = false;
    }
    name_ = name;
    return true;
}

bool TransferSource::Read(void* buffer, std::size_t length, std::size_t* count) {
    *count = 0;
    return file_ && file_->Read(buffer, length, count);
}

void TransferSource::DropTempCopy() {
    if (tempNamed_) RemoveFile(tempName_);
    tempNamed_ = false;
    tempName_.clear();
}

void TransferSource::Close() {
    stream_.reset();
    file_.reset();
    name_.clear();
    DropTempCopy();
}

}  // namespace tw

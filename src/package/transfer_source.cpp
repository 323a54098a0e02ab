/*
 * Brings a file to the transfer or the document readers, straight from disk or as a package member
 * that CopyMemberToFile first copies whole, decrypted, into a temporary file. TransferSource::Open
 * closes any earlier source and clears its alert, then opens the path, or locates the member,
 * copies it and opens the copy. tempNamed_ tells whether the copy still has a name that Close must
 * remove. Failures are logged, or, for a missing member or temporary file, left as an alert for
 * the caller.
 */
#include "package/transfer_source.h"

#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/text_format.h"

namespace tw {

namespace {
// What a failed open or read of a member says, by the reader's result; none when the reader
// found no more than damage.
std::optional<TextId> MemberFaultText(int result) {
    switch (result) {
        case kZipSizeMismatch:
            return TextId::MemberSizeMismatch;
        case kZipForeignHeader:
            return TextId::MemberMisplaced;
        case kZipTruncated:
            return TextId::MemberTruncated;
        default:
            return std::nullopt;
    }
}

}  // namespace

MemberCopy CopyMemberToFile(ZipArchive& archive, const char* password, const std::wstring& tempPath,
                            std::uint32_t limit, LogOutput& log,
                            std::unique_ptr<NativeFile>* keep) {
    ZipFileInfo info;
    if (archive.GetCurrentFileInfo(&info) != kZipOk) return MemberCopy::Unreadable;
    const std::wstring name = Printable(Widen(info.name));
    auto memberFailed = [&](std::optional<TextId> text) {
        archive.CloseCurrentFile();
        if (!text) return MemberCopy::Unreadable;
        // limit >> 20 names the limit in MiB, so kCatalogLimit, 4 << 20, is shown as 4.
        log.Line(2, *text == TextId::MemberTooLarge ? Said(*text, name, limit >> 20)
                                                    : Said(*text, name));
        return MemberCopy::MemberFailed;
    };
    // Refused on what the header says; the reader never inflates past it either.
    if (limit && info.uncompressedSize > limit) return memberFailed(TextId::MemberTooLarge);
    if (const int opened = archive.OpenCurrentFile(password); opened != kZipOk)
        return memberFailed(MemberFaultText(opened));
    auto copy = CreateTempFile(tempPath);
    if (!copy) {
        archive.CloseCurrentFile();
        log.Line(2, TextId::TempFileFailed);
        return MemberCopy::TempFileFailed;
    }
    // A member that does not read back whole and intact is never handed on: a partial or
    // corrupted file would be flashed into the controller.
    char buffer[kCopyChunk];
    // Counted in 64 bits, so the running total cannot wrap before it is compared with the 32-bit
    // limit.
    std::uint64_t copied = 0;
    for (;;) {
        const int n = archive.ReadCurrentFile(buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) return memberFailed(MemberFaultText(n));
        copied += static_cast<unsigned>(n);
        // The data actually read is measured too, not only the header's size.
        if (limit && copied > limit) return memberFailed(TextId::MemberTooLarge);
        if (!copy->Write(buffer, static_cast<std::size_t>(n))) {
            archive.CloseCurrentFile();
            // A full disk names the temporary folder; other write failures say only that the
            // temporary file failed.
            log.Line(2, copy->DiskFull() ? Said(TextId::TempFolderFull, FolderOf(tempPath))
                                         : TextRef(TextId::TempFileFailed));
            return MemberCopy::TempWriteFailed;
        }
    }
    // A fault the reader finds only once all data is read still fails the copy.
    if (const int closed = archive.CloseCurrentFile(); closed != kZipOk)
        return memberFailed(MemberFaultText(closed));
    // Without keep, the copy's handle is destroyed on return and the file stays at tempPath.
    if (keep) *keep = std::move(copy);
    return MemberCopy::Copied;
}

bool TransferSource::OpenPlain(const std::wstring& path, bool textMode, LogOutput& log) {
    if (textMode) {
        auto stream = std::make_unique<std::ifstream>(std::filesystem::path(path),
                                                      std::ios::in | std::ios::binary);
        // Text mode logs nothing on failure.
        if (!stream->is_open()) return false;
        stream_ = std::move(stream);
        return true;
    }
    unsigned long error = 0;
    FileKind kind = FileKind::Regular;
    file_ = OpenFileForReading(path, &error, &kind);
    if (!file_) {
        // Something other than a regular file gets its own message; otherwise the system error
        // code is logged.
        if (kind != FileKind::Regular)
            log.Line(2, NotAFileMessage(path, kind));
        else
            log.Write(2, Said(TextId::FileUnableToOpen, path, error) + L"\r\n");
        return false;
    }
    return true;
}

bool TransferSource::Open(ZipArchive* archive, const std::wstring& name,
                          const std::wstring* password, bool textMode, LogOutput& log,
                          std::uint32_t limit) {
    Close();
    alert_.reset();
    if (!archive) {
        if (!OpenPlain(name, textMode, log)) return false;
        name_ = name;
        return true;
    }

    // Member names are compared exactly, as narrowed by LowBytes.
    if (archive->LocateFile(LowBytes(name)) != kZipOk) {
        alert_ = SourceAlert{
            TextRef(TextId::FileNotInArchive,
                    Format(L"%s:'%s'", Text(TextId::FileNotInArchive), Printable(name)))};
        return false;
    }
    memberInfo_ = ZipFileInfo{};
    // A header that cannot be read fails with neither log line nor alert.
    if (archive->GetCurrentFileInfo(&memberInfo_) != kZipOk) return false;
    const std::wstring tempName = MakeTempFile(kPackageTempPrefix);
    if (tempName.empty()) {
        alert_ = SourceAlert{TextId::TempFileFailed, true};
        return false;
    }
    tempName_ = tempName;
    // Marked as named before the copy, so DropTempCopy removes the file on any later failure.
    tempNamed_ = true;
    // password8 outlives the call, since only its c_str() pointer is passed on.
    const std::string password8 = password ? LowBytes(*password) : std::string();
    std::unique_ptr<NativeFile> copy;
    const MemberCopy copied = CopyMemberToFile(*archive, password ? password8.c_str() : nullptr,
                                               tempName_, limit, log, &copy);
    if (copied != MemberCopy::Copied) {
        if (copied == MemberCopy::Unreadable)
            log.Line(2, Said(TextId::MemberUnreadable, Printable(name)));
        DropTempCopy();
        return false;
    }

    // The copy is read through the handle that wrote it; a document reader's stream opens it
    // by name.
    if (textMode) {
        // The writing handle is released so the stream can open the copy by name.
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
        // The name is gone now, so Close must not remove it again.
        tempNamed_ = false;
    }
    name_ = name;
    return true;
}

bool TransferSource::Read(void* buffer, std::size_t length, std::size_t* count) {
    *count = 0;
    // count is zeroed first, so a source without a handle reports 0 bytes as well as false.
    return file_ && file_->Read(buffer, length, count);
}

void TransferSource::DropTempCopy() {
    if (tempNamed_) RemoveFile(tempName_);
    tempNamed_ = false;
    tempName_.clear();
}

void TransferSource::Close() {
    // Handles go before DropTempCopy, so the copy is closed by the time its name is removed.
    stream_.reset();
    file_.reset();
    name_.clear();
    DropTempCopy();
}

}  // namespace tw

/*
 * Reads a package archive straight from a native file, opens it as a zip, and words the error for
 * paths that name no regular file.
 */
#include "package/package_files.h"

#include "base/text_format.h"
#include "base/texts.h"

namespace tw {

bool FileZipSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
    // The check is written as length > Size() - offset so that no sum can overflow: for size 100,
    // offset 90 and length 20 it fails, because 20 > 10.
    if (offset > Size() || length > Size() - offset || !file_->Seek(offset)) return false;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        std::size_t got = 0;
        // Short reads are continued; a read of zero bytes means the file ended early.
        if (!file_->Read(p, length, &got) || got == 0) return false;
        p += got;
        length -= got;
    }
    return true;
}

TextRef NotAFileMessage(const std::wstring& path, FileKind kind) {
    // Any kind other than folder or pipe, Regular included, is reported as a device.
    const TextId text = kind == FileKind::Folder ? TextId::IsAFolder
                        : kind == FileKind::Pipe ? TextId::IsAPipe
                                                 : TextId::IsADevice;
    return Said(text, path);
}

std::unique_ptr<ZipArchive> OpenZipFile(const std::wstring& path, ZipOpenError* error,
                                        FileKind* kind) {
    unsigned long code = 0;
    auto file = OpenFileForReading(path, &code, kind);
    if (!file) {
        // Only Unreadable is reported here; ZipArchive::Open sets any later error.
        if (error) *error = ZipOpenError::Unreadable;
        return nullptr;
    }
    return ZipArchive::Open(std::make_unique<FileZipSource>(std::move(file)), error);
}

}  // namespace tw

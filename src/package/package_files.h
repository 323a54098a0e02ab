// The package's archive read straight from its file, and what is said of a path that names no
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/native_file.h"
#include "base/texts.h"
#include "package/zip_archive.h"

namespace tw {

// "ERROR: '<path>' is a folder, not a file" and the like.
TextRef NotAFileMessage(const std::wstring& path, FileKind kind);

// The prefix of the package's temporary files (made with MakeTempFile).
inline constexpr wchar_t kPackageTempPrefix[] = L"zpx";
// An archive read straight from a file.
class FileZipSource : public ZipSource {
  public:
    explicit FileZipSource(std::unique_ptr<NativeFile> file)
        : file_(std::move(file)), size_(file_->Size()) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

  private:
    std::unique_ptr<NativeFile> file_;
    std::uint64_t size_;
};

std::unique_ptr<ZipArchive> OpenZipFile(const std::wstring& path, ZipOpenError* error = nullptr,
                                        FileKind* kind = nullptr);

}  // namespace tw

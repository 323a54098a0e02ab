// The file being sent to the controller or read as a document: a plain file, or a package
// member copied to a temporary file first (members are never streamed out of the archive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/log_output.h"
#include "base/texts.h"
#include "package/package_files.h"
#include "package/zip_archive.h"

namespace tw {

// Copies go through a buffer of this size.
inline constexpr std::size_t kCopyChunk = 1024;

// Members read whole into memory are refused past these sizes, far above any real package's,
// whatever their headers say. Members sent to the controller are streamed and have no limit.
inline constexpr std::uint32_t kCatalogLimit = 4u << 20;
inline constexpr std::uint32_t kContractLimit = 16u << 20;

enum class MemberCopy {
    Copied,
    Unreadable,    // damaged, with nothing more precise to say: the caller says it
    MemberFailed,  // said: a fault of the member's headers or data, or over its limit
    TempFileFailed,
    TempWriteFailed,  // said: the temporary folder is full, or the write failed
};

// Copies the current member of `archive` into the temporary file `tempPath` (emptied first),
// decrypted with `password`, and no more than `limit` bytes of it (0: any size). Failures but
// Unreadable are said on `log`, naming the member. `keep`, if given, takes the copy's open
// handle (so that it can be read without its name).
MemberCopy CopyMemberToFile(ZipArchive& archive, const char* password, const std::wstring& tempPath,
                            std::uint32_t limit, LogOutput& log,
                            std::unique_ptr<NativeFile>* keep = nullptr);

// A failure of Open that the face shows the technician in a box, not only in the log: the member
// is missing from the package, or no temporary file could be made for it.
struct SourceAlert {
    TextRef text;
    bool foreground = false;  // the box comes to the front (nothing on screen asked for it)
};

class TransferSource {
  public:
    TransferSource() = default;
    TransferSource(const TransferSource&) = delete;
    TransferSource& operator=(const TransferSource&) = delete;
    ~TransferSource() { Close(); }

    // Without an archive `name` is a file path; with one it is a member name (compared exactly)
    // that is copied to a temporary file, which is then opened. A member that cannot be read
    // whole, fails its CRC check or is larger than `limit` (when given), is not opened at all.
    // textMode opens a byte stream (Stream()) instead of the handle, for the document readers.
    // The failures that are no alert are said on `log`.
    bool Open(ZipArchive* archive, const std::wstring& name, const std::wstring* password,
              bool textMode, LogOutput& log, std::uint32_t limit = 0);
    // What the last Open that failed asks the face to show, if anything.
    const std::optional<SourceAlert>& Alert() const { return alert_; }
    // Reads from the handle; false on a system failure, a count of 0 at the end.
    bool Read(void* buffer, std::size_t length, std::size_t* count);
    bool Seek(std::uint64_t offset) { return file_ && file_->Seek(offset); }
    std::uint64_t Size() const { return file_ ? file_->Size() : 0; }
    // The stream of a source opened in text mode; null otherwise.
    std::istream* Stream() { return stream_.get(); }

    bool IsOpen() const { return file_ || stream_; }
    // The name given to Open (the member's own name for a member), so the transfer announces
    // the member's name rather than the temporary file's.
    const std::wstring& Name() const { return name_; }
    // The name the temporary copy was made under (gone already where open files may lose
    // their names).
    const std::wstring& TempName() const { return tempName_; }
    const ZipFileInfo& MemberInfo() const { return memberInfo_; }

    // Closes the file and deletes the temporary copy. Safe to call again.
    void Close();

  private:
    bool OpenPlain(const std::wstring& path, bool textMode, LogOutput& log);
    void DropTempCopy();

    std::wstring name_;
    std::unique_ptr<NativeFile> file_;
    std::unique_ptr<std::ifstream> stream_;
    ZipFileInfo memberInfo_;
    std::wstring tempName_;
    bool tempNamed_ = false;  // the copy still has its name, which Close removes
    std::optional<SourceAlert> alert_;
};

}  // namespace tw

// A read-only ZIP archive reader shaped like the classic unzip interface: walk the members in
// central-directory order, read a member's information, locate one by its exact name, open it
// (with a password for traditional PKWARE encryption), read it as a stream and close it.
// Stored and deflated members only; Zip64 and multi-disk archives are refused. Every member's
// CRC-32 and size are checked, and any input bytes are handled without over-reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Where the archive's bytes come from.
class ZipSource {
  public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they are not all there.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

class MemoryZipSource : public ZipSource {
  public:
    explicit MemoryZipSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryZipSource(const void* data, std::size_t size)
        : bytes_(static_cast<const std::uint8_t*>(data),
                 static_cast<const std::uint8_t*>(data) + size) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

  private:
    std::vector<std::uint8_t> bytes_;
};

// Results, in the unzip interface's style: 0 success, negative failures.
enum ZipResult : int {
    kZipOk = 0,
    kZipEndOfList = -100,
    kZipReadError = -1,
    kZipParamError = -102,
    kZipBadZipFile = -103,
    kZipCrcError = -105,
    kZipBadPassword = -106,
    kZipUnsupported = -107,  // a compression method other than stored or deflated
    // The member's data does not have the size its headers give it.
    kZipSizeMismatch = -108,
    // The central directory's offset leads to no local header of this member (another name,
    // method or none at all).
    kZipForeignHeader = -109,
    // The member's data ends before its headers or its deflate stream say it does.
    kZipTruncated = -110,
};

// Why an archive could not be opened.
enum class ZipOpenError { None, Unreadable, NoDirectory, Zip64, MultiDisk };

// The longest member name LocateFile can find (names of this many bytes or more never are).
inline constexpr std::size_t kZipMaxLocateName = 256;
// Names longer than this are cut in the member information (the reader's name buffer).
inline constexpr std::size_t kZipMaxInfoName = 32767;

struct ZipFileInfo {
    std::string name;  // raw bytes, as stored
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;  // general-purpose bits
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;  // MS-DOS time and date
    std::uint16_t modDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;

    bool IsEncrypted() const { return (flags & 0x0001) != 0; }
    bool HasDataDescriptor() const { return (flags & 0x0008) != 0; }
};

class ZipArchive {
  public:
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Reads the end-of-central-directory record and checks the directory; null on failure.
    static std::unique_ptr<ZipArchive> Open(std::unique_ptr<ZipSource> source,
                                            ZipOpenError* error = nullptr);
    static std::unique_ptr<ZipArchive> OpenMemory(const void* data, std::size_t size,
                                                  ZipOpenError* error = nullptr);

    const std::string& Comment() const { return comment_; }
    std::uint32_t EntryCount() const { return entryCount_; }

    // Member walk in central-directory order. A closed current member is implied.
    int GoToFirstFile();
    int GoToNextFile();  // kZipEndOfList after the last member
    int GetCurrentFileInfo(ZipFileInfo* info) const;
    // Exact, case-sensitive. Not found: kZipEndOfList and the position is unchanged.
    int LocateFile(std::string_view name);

    // Opens the current member. An encrypted member needs the password; its encryption header's
    // check byte must match (kZipBadPassword otherwise). The password of an unencrypted member
    // is ignored. The local header must be this member's (name and method; sizes too when it
    // carries them): kZipForeignHeader or kZipSizeMismatch otherwise.
    int OpenCurrentFile(const char* password = nullptr);
    // Up to `length` bytes: the count read, 0 at the end, or a negative failure. Never more than
    // the recorded size is inflated. The end is reported only once the size and the CRC-32 have
    // been checked (kZipSizeMismatch or kZipCrcError otherwise).
    int ReadCurrentFile(void* buffer, unsigned length);
    // The failure of a member read to its end that did not match; kZipOk otherwise.
    int CloseCurrentFile();

  private:
    struct Reader;
    explicit ZipArchive(std::unique_ptr<ZipSource> source);
    int ReadEntryAt(std::uint64_t offset, ZipFileInfo* info, std::uint64_t* next) const;

    std::unique_ptr<ZipSource> source_;
    std::string comment_;
    std::uint32_t entryCount_ = 0;
    std::uint64_t directoryOffset_ = 0;
    std::uint64_t directoryEnd_ = 0;
    // Current member: its index and central-directory position; valid_ false before the first.
    bool valid_ = false;
    std::uint32_t index_ = 0;
    std::uint64_t entryOffset_ = 0;
    std::uint64_t nextOffset_ = 0;
    ZipFileInfo current_;
    std::unique_ptr<Reader> reader_;
};

}  // namespace tw

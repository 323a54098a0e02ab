/*
 * Reads ZIP archives through a `ZipSource` in the style of the classic unzip interface. `Open`
 * finds the end record, refuses Zip64 and multi-disk archives, and pre-walks the central directory
 * once. The walk methods move a cursor (`valid_`, `index_`, `entryOffset_`, `nextOffset_`,
 * `current_`), re-reading each entry from the source. `OpenCurrentFile` checks the local header
 * and builds a `Reader` with optional PKWARE decryption and raw inflate; `ReadCurrentFile` streams
 * from it and checks the size and CRC-32 at the end. Moving the cursor or opening another member
 * discards the open `Reader`, so the order is: locate, open, read until 0 or a failure, close.
 */
#include "package/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tw {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
// Fixed parts of the end record, central header and local header; names, extras and comments
// follow them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Encrypted member data starts with this header, counted in the compressed size.
constexpr std::size_t kEncryptionHeaderSize = 12;

// Little-endian, as every ZIP field is: bytes 0x34 0x12 give 0x1234.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Traditional PKWARE encryption: three keys stirred by each plain byte.
class ZipCrypto {
  public:
    // The keys start from the format's fixed constants and are stirred by each password byte.
    explicit ZipCrypto(const char* password) {
        for (const char* p = password; *p; ++p) Update(static_cast<std::uint8_t>(*p));
    }
    std::uint8_t Decrypt(std::uint8_t c) {
        // Unsigned arithmetic: a 16-bit value would be promoted to int and the product overflow.
        const std::uint32_t t = (keys_[2] | 2) & 0xFFFFu;
        // The keystream byte comes from the low 16 bits of key 2. The plain byte, not the cipher
        // byte, feeds `Update`, so bytes must be decrypted once each and in stream order.
        std::uint8_t plain = c ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
        Update(plain);
        return plain;
    }
    void Decrypt(std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = Decrypt(p[i]);
    }

  private:
    static std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) {
        // zlib's CRC-32 table; `Crc` is one table step, without the initial and final inversion of
        // a full CRC-32.
        static const z_crc_t* table = get_crc_table();
        return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    void Update(std::uint8_t b) {
        keys_[0] = Crc(keys_[0], b);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
    }
    std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace

bool MemoryZipSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
    // Written as a subtraction so that `offset + length` cannot wrap. Example: size 10, offset 8,
    // length 3 fails because 3 > 2.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    // A zero-length read never touches `buffer`.
    if (length) std::memcpy(buffer, bytes_.data() + offset, length);
    return true;
}

// The open member: where its data lies, the decryption keys and the inflate state.
struct ZipArchive::Reader {
    ZipFileInfo info;
    std::uint64_t dataOffset = 0;  // next compressed byte to fetch
    std::uint64_t dataLeft = 0;    // compressed bytes not yet fetched
    std::unique_ptr<ZipCrypto> crypto;
    // Stored members are copied as they are; deflated ones go through `zs`.
    bool deflated = false;
    // Set only after `inflateInit2` succeeds, so the destructor ends only a stream that was
    // started.
    bool inflateReady = false;
    // Inflate reported `Z_STREAM_END`; no more output is taken.
    bool streamEnded = false;
    // A read failed; `endResult` holds its code and every later read returns it.
    bool failed = false;
    bool checked = false;    // the end was reached and the size and CRC compared
    int endResult = kZipOk;  // what that comparison, or the failure, found
    z_stream zs{};
    // Holds fetched, already decrypted, compressed bytes until inflate consumes them.
    std::array<std::uint8_t, 4096> input{};
    std::uint32_t crc = 0;
    // Uncompressed bytes handed out so far; compared with the recorded size at the end.
    std::uint64_t produced = 0;

    ~Reader() {
        if (inflateReady) inflateEnd(&zs);
    }
};

// Private: only `Open` builds an archive, after checking its end record.
ZipArchive::ZipArchive(std::unique_ptr<ZipSource> source) : source_(std::move(source)) {}
ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(const void* data, std::size_t size,
                                                   ZipOpenError* error) {
    // The bytes are copied into the source's own vector, so `data` may be freed afterwards.
    return Open(std::make_unique<MemoryZipSource>(data, size), error);
}

std::unique_ptr<ZipArchive> ZipArchive::Open(std::unique_ptr<ZipSource> source,
                                             ZipOpenError* error) {
    auto fail = [&](ZipOpenError e) {
        if (error) *error = e;
        return nullptr;
    };
    // Cleared first, so a successful open reports `None`.
    if (error) *error = ZipOpenError::None;
    if (!source) return fail(ZipOpenError::Unreadable);
    const std::uint64_t size = source->Size();
    if (size < kEndSize) return fail(ZipOpenError::NoDirectory);

    // The end record sits in the last 22 + 65535 bytes; the comment follows it. The record
    // nearest the end wins, as the comment itself may contain the signature.
    const std::uint64_t span = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(span));
    if (!source->ReadAt(size - span, tail.data(), tail.size()))
        return fail(ZipOpenError::Unreadable);
    // The post-decrement makes `tail.size() - 22`, the last place a whole record fits, the first
    // position tested; the scan goes down to 0. With a 22-byte span, `at` starts at 1 and only
    // position 0 is tested.
    std::size_t at = tail.size() - kEndSize + 1;
    bool found = false;
    while (at-- > 0) {
        if (Get32(&tail[at]) == kEndSignature) {
            found = true;
            break;
        }
    }
    if (!found) return fail(ZipOpenError::NoDirectory);
    const std::uint8_t* end = &tail[at];
    const std::uint64_t endOffset = size - span + at;
    const std::uint16_t disk = Get16(end + 4), directoryDisk = Get16(end + 6);
    const std::uint16_t entriesHere = Get16(end + 8), entries = Get16(end + 10);
    const std::uint32_t directorySize = Get32(end + 12), directoryOffset = Get32(end + 16);
    const std::uint16_t commentLength = Get16(end + 20);

    // All-ones values mean the real value lives in a Zip64 record.
    bool zip64 = entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
    // A Zip64 locator, if present, sits 20 bytes before the end record.
    if (endOffset >= 20) {
        std::uint8_t locator[4];
        if (source->ReadAt(endOffset - 20, locator, 4) && Get32(locator) == kZip64LocatorSignature)
            zip64 = true;
    }
    if (zip64) return fail(ZipOpenError::Zip64);
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries)
        return fail(ZipOpenError::MultiDisk);
    // The directory must end at or before the end record; the 64-bit sum cannot wrap.
    if (static_cast<std::uint64_t>(directoryOffset) + directorySize > endOffset)
        return fail(ZipOpenError::NoDirectory);

    std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source)));
    archive->entryCount_ = entries;
    archive->directoryOffset_ = directoryOffset;
    archive->directoryEnd_ = static_cast<std::uint64_t>(directoryOffset) + directorySize;
    // A truncated archive can hold fewer comment bytes than its length field claims, so the
    // comment is clipped to what was read.
    const std::size_t commentAvailable = tail.size() - at - kEndSize;
    archive->comment_.assign(reinterpret_cast<const char*>(end + kEndSize),
                             std::min<std::size_t>(commentLength, commentAvailable));

    // Members that need Zip64 fields are refused as a whole archive; damage further on is left
    // to the walk, which reports it at that member.
    std::uint64_t offset = archive->directoryOffset_;
    // Only Zip64 fields fail the open here; any other error stops the pre-walk and the archive is
    // still returned.
    for (std::uint32_t i = 0; i < archive->entryCount_; ++i) {
        ZipFileInfo info;
        std::uint64_t next = 0;
        int r = archive->ReadEntryAt(offset, &info, &next);
        if (r == kZipUnsupported) return fail(ZipOpenError::Zip64);
        if (r != kZipOk) break;
        offset = next;
    }
    return archive;
}

// One central-directory entry; kZipUnsupported marks Zip64 fields.
int ZipArchive::ReadEntryAt(std::uint64_t offset, ZipFileInfo* info, std::uint64_t* next) const {
    std::uint8_t h[kCentralHeaderSize];
    // The whole fixed header must lie inside the directory; the subtraction form cannot wrap.
    if (offset > directoryEnd_ || directoryEnd_ - offset < kCentralHeaderSize)
        return kZipBadZipFile;
    if (!source_->ReadAt(offset, h, sizeof h)) return kZipReadError;
    if (Get32(h) != kCentralHeaderSignature) return kZipBadZipFile;
    const std::uint16_t nameLength = Get16(h + 28), extraLength = Get16(h + 30),
                        commentLength = Get16(h + 32);
    const std::uint64_t total =
        kCentralHeaderSize + std::uint64_t{nameLength} + extraLength + commentLength;
    if (directoryEnd_ - offset < total) return kZipBadZipFile;

    info->versionMadeBy = Get16(h + 4);
    info->versionNeeded = Get16(h + 6);
    info->flags = Get16(h + 8);
    info->method = Get16(h + 10);
    info->modTime = Get16(h + 12);
    info->modDate = Get16(h + 14);
    info->crc = Get32(h + 16);
    info->compressedSize = Get32(h + 20);
    info->uncompressedSize = Get32(h + 24);
    info->internalAttributes = Get16(h + 36);
    info->externalAttributes = Get32(h + 38);
    info->localHeaderOffset = Get32(h + 42);
    // The member's starting-disk field; anything but 0 is refused.
    if (Get16(h + 34) != 0) return kZipBadZipFile;  // member on another disk

    std::string name(nameLength, '\0');
    if (nameLength && !source_->ReadAt(offset + kCentralHeaderSize, name.data(), nameLength))
        return kZipReadError;
    // Cut to `kZipMaxInfoName`; `OpenCurrentFile` compares the local name cut the same way.
    if (name.size() > kZipMaxInfoName) name.resize(kZipMaxInfoName);
    info->name = std::move(name);

    // All-ones sizes or offsets are Zip64 placeholders.
    if (info->compressedSize == 0xFFFFFFFF || info->uncompressedSize == 0xFFFFFFFF ||
        info->localHeaderOffset == 0xFFFFFFFF)
        return kZipUnsupported;
    if (extraLength) {
        std::vector<std::uint8_t> extra(extraLength);
        if (!source_->ReadAt(offset + kCentralHeaderSize + nameLength, extra.data(), extra.size()))
            return kZipReadError;
        // Extra fields are id/size pairs. The loop ends when fewer than 4 bytes remain, or when a
        // size points past the end. Example: 9 bytes holding one field of size 5 leave `p` at 9
        // and the loop ends.
        for (std::size_t p = 0; p + 4 <= extra.size();) {
            if (Get16(&extra[p]) == kZip64ExtraId) return kZipUnsupported;
            p += 4 + std::size_t{Get16(&extra[p + 2])};
        }
    }
    *next = offset + total;
    return kZipOk;
}

int ZipArchive::GoToFirstFile() {
    // Moving the cursor closes any open member.
    reader_.reset();
    valid_ = false;
    if (entryCount_ == 0) return kZipEndOfList;
    ZipFileInfo info;
    std::uint64_t next = 0;
    int r = ReadEntryAt(directoryOffset_, &info, &next);
    // Walk callers see Zip64 fields as a damaged entry.
    if (r != kZipOk) return r == kZipUnsupported ? kZipBadZipFile : r;
    valid_ = true;
    index_ = 0;
    entryOffset_ = directoryOffset_;
    nextOffset_ = next;
    current_ = std::move(info);
    return kZipOk;
}

int ZipArchive::GoToNextFile() {
    reader_.reset();
    if (!valid_) return kZipEndOfList;
    // `index_` counts from 0, so the last member is at `entryCount_ - 1`.
    if (index_ + 1 >= entryCount_) return kZipEndOfList;
    ZipFileInfo info;
    std::uint64_t next = 0;
    int r = ReadEntryAt(nextOffset_, &info, &next);
    if (r != kZipOk) {
        // A damaged entry ends the walk: later calls return `kZipEndOfList` until `GoToFirstFile`.
        valid_ = false;
        return r == kZipUnsupported ? kZipBadZipFile : r;
    }
    ++index_;
    entryOffset_ = nextOffset_;
    nextOffset_ = next;
    current_ = std::move(info);
    return kZipOk;
}

int ZipArchive::GetCurrentFileInfo(ZipFileInfo* info) const {
    if (!valid_ || !info) return kZipParamError;
    *info = current_;
    return kZipOk;
}

int ZipArchive::LocateFile(std::string_view name) {
    // Names of 256 bytes or more are refused outright, not searched.
    if (name.size() >= kZipMaxLocateName) return kZipParamError;
    // Keep the current member if the name is not there.
    const bool wasValid = valid_;
    const std::uint32_t index = index_;
    const std::uint64_t entry = entryOffset_, next = nextOffset_;
    ZipFileInfo saved = current_;

    // The walk restarts from the first member, so any open member is closed whether or not the
    // name is found.
    int r = GoToFirstFile();
    while (r == kZipOk) {
        // An exact byte comparison against the possibly cut stored name.
        if (current_.name == name) return kZipOk;
        r = GoToNextFile();
    }
    // Not found: the saved cursor is put back.
    valid_ = wasValid;
    index_ = index;
    entryOffset_ = entry;
    nextOffset_ = next;
    current_ = std::move(saved);
    return kZipEndOfList;
}

int ZipArchive::OpenCurrentFile(const char* password) {
    reader_.reset();
    if (!valid_) return kZipParamError;
    const ZipFileInfo& info = current_;
    // Method 0 is stored; `Z_DEFLATED` is 8.
    if (info.method != 0 && info.method != Z_DEFLATED) return kZipUnsupported;
    if (info.IsEncrypted() && !password) return kZipParamError;

    // The directory's offset must lead to this member's own local header: one that leads
    // elsewhere would hand out another member's data under this name.
    std::uint8_t h[kLocalHeaderSize];
    if (!source_->ReadAt(info.localHeaderOffset, h, sizeof h)) return kZipForeignHeader;
    // Offset 8 of the local header holds its method.
    if (Get32(h) != kLocalHeaderSignature || Get16(h + 8) != info.method) return kZipForeignHeader;
    const std::uint16_t nameLength = Get16(h + 26);
    std::string name(nameLength, '\0');
    if (nameLength && !source_->ReadAt(std::uint64_t{info.localHeaderOffset} + kLocalHeaderSize,
                                       name.data(), nameLength))
        return kZipForeignHeader;
    // The local name is cut to the same limit as `info.name` before comparing.
    if (name.substr(0, kZipMaxInfoName) != info.name) return kZipForeignHeader;
    // Without a data descriptor the local header repeats the sizes.
    const bool descriptor = info.HasDataDescriptor() || (Get16(h + 6) & 0x0008) != 0;
    if (!descriptor &&
        (Get32(h + 18) != info.compressedSize || Get32(h + 22) != info.uncompressedSize))
        return kZipSizeMismatch;
    const std::uint64_t dataOffset =
        std::uint64_t{info.localHeaderOffset} + kLocalHeaderSize + nameLength + Get16(h + 28);
    const std::uint64_t size = source_->Size();
    // All compressed bytes must lie inside the source.
    if (dataOffset > size || size - dataOffset < info.compressedSize) return kZipTruncated;

    auto reader = std::make_unique<Reader>();
    reader->info = info;
    reader->dataOffset = dataOffset;
    reader->dataLeft = info.compressedSize;
    if (info.IsEncrypted()) {
        // An encrypted member must hold at least its 12-byte header.
        if (reader->dataLeft < kEncryptionHeaderSize) return kZipSizeMismatch;
        std::uint8_t header[kEncryptionHeaderSize];
        if (!source_->ReadAt(dataOffset, header, sizeof header)) return kZipReadError;
        reader->crypto = std::make_unique<ZipCrypto>(password);
        reader->crypto->Decrypt(header, sizeof header);
        // The last header byte repeats the CRC's high byte, or the time's when the sizes and
        // CRC come after the data (bit 3): a wrong password shows here 255 times in 256.
        const std::uint8_t check = info.HasDataDescriptor()
                                       ? static_cast<std::uint8_t>(info.modTime >> 8)
                                       : static_cast<std::uint8_t>(info.crc >> 24);
        if (header[kEncryptionHeaderSize - 1] != check) return kZipBadPassword;
        // Later fetches start after the header; `crypto` keeps the key state it reached there.
        reader->dataOffset += kEncryptionHeaderSize;
        reader->dataLeft -= kEncryptionHeaderSize;
    }
    if (info.method == Z_DEFLATED) {
        reader->deflated = true;
        // Negative window bits select raw deflate, with no zlib header or trailer.
        if (inflateInit2(&reader->zs, -MAX_WBITS) != Z_OK) return kZipBadZipFile;
        reader->inflateReady = true;
    } else if (reader->dataLeft != info.uncompressedSize) {
        return kZipSizeMismatch;
    }
    // `crc32(0, nullptr, 0)` yields the initial CRC value.
    reader->crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    reader_ = std::move(reader);
    return kZipOk;
}

int ZipArchive::ReadCurrentFile(void* buffer, unsigned length) {
    Reader* r = reader_.get();
    if (!r) return kZipParamError;
    // Once the member has failed or been checked, the same code is returned on every call.
    if (r->failed || r->checked) return r->endResult;
    if (length == 0) return 0;
    if (!buffer) return kZipParamError;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t wanted = r->info.uncompressedSize;
    // Results are ints: never hand out more than that can count.
    length = std::min(length, 0x40000000u);

    // Decrypts in fetch order, as `ZipCrypto` needs, and advances the data position.
    auto fetch = [&](std::uint8_t* to, std::size_t n) {
        if (!source_->ReadAt(r->dataOffset, to, n)) return false;
        if (r->crypto) r->crypto->Decrypt(to, n);
        r->dataOffset += n;
        r->dataLeft -= n;
        return true;
    };
    auto failWith = [&](int code) {
        r->failed = true;
        r->endResult = code;
        return code;
    };

    std::size_t count = 0;
    if (!r->deflated) {
        // Stored data: up to `length` bytes, never past the compressed bytes left.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, r->dataLeft));
        if (n && !fetch(out, n)) return failWith(kZipReadError);
        count = n;
    } else {
        // Inflate into the caller's buffer, but never past the recorded size; once it is
        // reached, a one-byte probe tells a proper stream end from excess data.
        std::uint8_t probe;
        while (!r->streamEnded) {
            // How much may still be produced before the recorded size is reached.
            const std::uint64_t room = wanted - r->produced;
            const bool probing = room == 0;
            // The caller's buffer is full; the rest waits for the next call.
            if (!probing && count == length) break;
            // Input is refilled only after inflate has consumed all of it.
            if (r->zs.avail_in == 0 && r->dataLeft > 0) {
                std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(r->input.size(), r->dataLeft));
                if (!fetch(r->input.data(), n)) return failWith(kZipReadError);
                r->zs.next_in = r->input.data();
                r->zs.avail_in = static_cast<uInt>(n);
            }
            r->zs.next_out = probing ? &probe : out + count;
            r->zs.avail_out =
                probing ? 1u : static_cast<uInt>(std::min<std::uint64_t>(length - count, room));
            const uInt before = r->zs.avail_out;
            int z = inflate(&r->zs, Z_NO_FLUSH);
            const std::size_t made = before - r->zs.avail_out;
            // Any byte beyond the recorded size is a size mismatch.
            if (probing && made) return failWith(kZipSizeMismatch);
            if (!probing) {
                r->crc =
                    static_cast<std::uint32_t>(crc32(r->crc, out + count, static_cast<uInt>(made)));
                count += made;
                r->produced += made;
            }
            if (z == Z_STREAM_END) {
                r->streamEnded = true;
                break;
            }
            // Inflate wants more input, and none is left in the member.
            if (z == Z_BUF_ERROR && r->zs.avail_in == 0 && r->dataLeft == 0)
                return failWith(kZipTruncated);
            if (z != Z_OK && z != Z_BUF_ERROR) return failWith(kZipBadZipFile);
        }
        // A call that produced data returns its count; the end check runs only on a later call
        // that produces nothing. Example: size 10, length 4 gives calls returning 4, 4, 2 (this
        // call's probe meets the stream end), then the check.
        if (count) return static_cast<int>(count);
    }
    if (!r->deflated) {
        r->crc = static_cast<std::uint32_t>(crc32(r->crc, out, static_cast<uInt>(count)));
        r->produced += count;
        if (count) return static_cast<int>(count);
    }
    // At the end: the whole member must be there and match its CRC.
    r->checked = true;
    // The size is checked before the CRC, so a short member reports a size mismatch.
    r->endResult = r->produced != wanted   ? kZipSizeMismatch
                   : r->crc != r->info.crc ? kZipCrcError
                                           : kZipOk;
    return r->endResult;
}

int ZipArchive::CloseCurrentFile() {
    if (!reader_) return kZipParamError;
    int result = kZipOk;
    // Only a member read to its checked end reports that check; an earlier close gives `kZipOk`.
    if (reader_->checked) result = reader_->endResult;
    reader_.reset();
    return result;
}

}  // namespace tw

// The backup contract: which configuration points a controller has, how they are named and
// grouped into categories. A backup file has the same layout with a value for each point.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/types.h"

namespace tw {

// Stored as a 32-bit signed number; -1 for a name outside the table.
enum class PointType : std::int32_t {
    Invalid = -1,
    Int16 = 0,
    UInt16 = 1,
    Bitmap8 = 2,
    Boolean = 3,
    Enum8 = 4,
    Int8 = 5,
    UInt8 = 6,
    CharStr = 7,
};

// Case is ignored: "uint8" is UInt8.
PointType PointTypeFromName(std::string_view name);
// The upper-case name ("INT16", ...); empty for Invalid.
std::string PointTypeName(PointType type);

// A number held in a string: "0x"/"0X" hexadecimal, another leading "0" octal, else decimal.
// Leading blanks and a sign are allowed, conversion stops at the first character that does
// not fit, no digits give 0, and a value beyond 32 bits gives 0xFFFFFFFF ("-5" is 2^32 - 5).
std::uint32_t ParseNumericString(std::string_view text);

// Why a point as a text holds it cannot be written to a controller.
enum class PointFault {
    IdNot16Bit,  // the id is not a whole number of at most 16 bits
    NotANumber,  // the value is not a decimal number as a backup file holds it
    OutOfRange,  // the value does not fit in the 16 bits a write carries
    // Only a backup file read for a restore is checked for these.
    UnknownType,   // the type is no type name
    RepeatedId,    // an earlier point of the controller has the same id
    ValueNotText,  // the value is a JSON number, boolean, array or object, not a string
};

// A point's value is its 16-bit word in unsigned decimal, as a backup file holds it ("65531" is
// -5 of an INT16): digits only, no sign, no leading zero, at most 65535. The point's type does
// not limit it: a controller may answer an 8-bit point with one byte B, which reads as B x 256.
// Nothing when it can be written as it stands.
std::optional<PointFault> CheckPointValue(std::string_view value);
// Whether a word lies in the range its type usually takes (an INT8 as its byte or sign-extended
// to 16 bits). Information only: any 16-bit word can be written.
bool InUsualRange(PointType type, std::uint16_t word);
// A point's id: a whole number as ParseNumericString reads it, nothing before or after, that
// fits in 16 bits.
bool IsPointId(std::string_view id);

struct InvalidPoint {
    std::string id;  // id and value as the text holds them (a value that is no string as JSON)
    std::string value;
    std::wstring name;
    PointType type = PointType::Invalid;
    std::string typeName;  // the type as the text holds it
    PointFault fault = PointFault::NotANumber;
};

// Orders texts by their UTF-16 code units on every platform.
struct Utf16Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

struct CategoryRecord {
    std::wstring group;  // language-independent key
    std::wstring name;   // display name in the record's language
};

struct LanguageRecord {
    std::wstring name;
    std::map<std::wstring, CategoryRecord, Utf16Less> categories;  // by group key
};

struct PointRecord {
    std::uint32_t id = 0;
    std::wstring name;  // English name
    bool hasValue = false;
    PointType type = PointType::Invalid;
    std::uint16_t value = 0;
    std::vector<std::wstring> categoryGroups;
    std::vector<std::uint32_t> platforms;
    std::vector<std::uint32_t> modelNumbers;
    std::uint32_t addedInDbRevision = 0;
};

struct ContractDocument {
    std::wstring contractVersion;
    std::wstring firmwareRevision;
    std::wstring tarnwickRevision;
    std::uint32_t model = 0;
    std::uint32_t databaseRevision = 0;
    std::map<std::wstring, LanguageRecord, Utf16Less> languages;  // by language name
    std::map<std::uint32_t, PointRecord> points;                  // by id
    // Points of a backup file that carry no value. LoadRestoreFile moves them here out of
    // `points`, so that a restore cannot write them; ascending id.
    std::vector<PointRecord> pointsWithoutValue;
    // The controller's points whose id or value fails CheckPointValue or IsPointId, in the
    // order of the text. They still load into `points` (their value kept to 16 bits), so a
    // restore must refuse a document that has any. LoadBackupText adds the points it refuses
    // outright (unknown type, repeated id, a value that is no string), which do not load.
    std::vector<InvalidPoint> invalidPoints;
    // Every point object of the text, those of other controllers too.
    std::size_t pointsInText = 0;
};

// Why a text did not load as a document.
struct DocumentError {
    bool syntax = false;            // not JSON; otherwise JSON without the document's layout
    bool trailingText = false;      // with `syntax`: a document, but text follows it
    unsigned line = 0, column = 0;  // where the JSON fails, or the text after it starts, from 1
    std::string detail;             // what the JSON parser found there
};

void ResetContractDocument(ContractDocument& doc);

// Parses one document and keeps only the points that exist on the controller described by
// `device` (platform, model, databaseVersion). Returns false, leaving `doc` empty, when the
// text is not JSON or does not have the document layout; every scalar that is read must be a
// string (or be missing), every list an array, and a point's "name" an object with an
// "English" string. A point without a "value" (or with null, [] or {}) loads without one.
// With `error`, a false return says why.
bool LoadContractDocument(std::istream& in, ContractDocument& doc, const DeviceInfo& device);
bool LoadContractText(std::string_view text, ContractDocument& doc, const DeviceInfo& device,
                      DocumentError* error = nullptr);
// A backup file read for a restore, more strictly than a contract: "db_points" must be an
// array (it may be empty), nothing but blanks and comments may follow the document, and a
// point of the controller whose type is no type name or whose id came before, or any point whose
// value is neither a string nor null, [] or {}, is kept out of `points` and listed in
// `invalidPoints`, which a restore refuses.
bool LoadBackupText(std::string_view text, ContractDocument& doc, const DeviceInfo& device,
                    DocumentError* error = nullptr);

}  // namespace tw

/*
 * Turns the JSON of a contract or backup file into a ContractDocument and supplies the number and
 * type checks its points need. LoadText parses with ParseJsonText, reads into a fresh document and
 * moves it into the caller's only on success. ReadDocument reads the header and device members,
 * then ReadLanguages and one ReadPoint per entry. The helpers throw LayoutError on a wrong JSON
 * kind, and LoadText catches it. ReadRules.restore switches from the lenient contract rules to the
 * stricter backup-file rules.
 */
#include "backup/contract.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <istream>
#include <iterator>
#include <optional>

#include "backup/json_text.h"
#include "base/text_format.h"

namespace tw {

namespace {

using json = nlohmann::json;

// Indexed by PointType's numeric value, so the order must match the enum: position 0 is Int16,
// position 7 is CharStr.
constexpr const char* kTypeNames[] = {"INT16", "UINT16", "BITMAP8", "BOOLEAN",
                                      "ENUM8", "INT8",   "UINT8",   "CHAR_STR"};

// Thrown inside this file only, when the document does not have the expected layout.
struct LayoutError {};

// Missing and null are treated alike, so a null string reads as empty and a null array as having
// no elements.
const json* Member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string StringMember(const json& object, const char* name) {
    const json* v = Member(object, name);
    if (!v) return {};
    if (!v->is_string()) throw LayoutError{};
    return v->get<std::string>();
}

// An array member; a missing one is empty.
const json& ArrayMember(const json& object, const char* name) {
    // A function-local static, so every missing array yields a reference to the same empty array.
    static const json kEmpty = json::array();
    const json* v = Member(object, name);
    if (!v) return kEmpty;
    if (!v->is_array()) throw LayoutError{};
    return *v;
}

const json& ObjectElement(const json& element) {
    if (!element.is_object()) throw LayoutError{};
    return element;
}

std::vector<std::string> StringArrayMember(const json& object, const char* name) {
    std::vector<std::string> out;
    for (const json& e : ArrayMember(object, name)) {
        if (!e.is_string()) throw LayoutError{};
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::vector<std::uint32_t> NumberArrayMember(const json& object, const char* name) {
    std::vector<std::uint32_t> out;
    // A string with no leading digits becomes 0 through ParseNumericString instead of failing the
    // load.
    for (const std::string& s : StringArrayMember(object, name))
        out.push_back(ParseNumericString(s));
    return out;
}

// How strictly a text is read: a contract leniently, as ever; a backup file for a restore so
// that nothing in it is silently dropped or taken for something else.
struct ReadRules {
    bool restore = false;
};

// The point's value member when it holds one: nullptr when it has none (missing, null, [] or {}).
const json* ValueMember(const json& point) {
    const json* v = Member(point, "value");
    if (!v || ((v->is_array() || v->is_object()) && v->empty())) return nullptr;
    return v;
}

// A digit's value in any base up to 16; 16 for anything else.
unsigned DigitValue(char c) {
    // Returning 16 makes any non-digit fail the digit >= base test in every base up to 16.
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

bool Contains(const std::vector<std::uint32_t>& list, std::uint32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

void ReadLanguages(const json& root, ContractDocument& doc) {
    // A language or category that is not an object throws LayoutError and fails the whole load.
    for (const json& element : ArrayMember(root, "languages")) {
        const json& language = ObjectElement(element);
        LanguageRecord record;
        record.name = FromUtf8(StringMember(language, "name"));
        for (const json& c : ArrayMember(language, "categories")) {
            const json& category = ObjectElement(c);
            CategoryRecord cr;
            cr.name = FromUtf8(StringMember(category, "name"));
            cr.group = FromUtf8(StringMember(category, "group"));
            record.categories.emplace(cr.group, std::move(cr));  // the first of a group stays
        }
        doc.languages.emplace(record.name, std::move(record));  // the first of a name stays
    }
}

// Reads every member first, so that a malformed point is refused even when it would be dropped.
void ReadPoint(const json& element, ContractDocument& doc, const DeviceInfo& device,
               const ReadRules& rules) {
    const json& point = ObjectElement(element);
    const json* name = Member(point, "name");
    if (!name || !name->is_object()) throw LayoutError{};
    const json* english = Member(*name, "English");
    if (!english || !english->is_string()) throw LayoutError{};

    // Counted before any filter, so points of other devices and refused points are included.
    ++doc.pointsInText;
    PointRecord record;
    record.name = FromUtf8(english->get_ref<const std::string&>());
    const std::string id = StringMember(point, "id");
    // The id is parsed leniently here and judged strictly by IsPointId below: "0x1G" gives id 1
    // but IdNot16Bit.
    record.id = ParseNumericString(id);
    const std::string typeName = StringMember(point, "type");
    record.type = PointTypeFromName(typeName);
    record.modelNumbers = NumberArrayMember(point, "model_numbers");
    record.platforms = NumberArrayMember(point, "platforms");
    for (const std::string& g : StringArrayMember(point, "category_groups"))
        record.categoryGroups.push_back(FromUtf8(g));
    record.addedInDbRevision = ParseNumericString(StringMember(point, "added_in_db_rev"));
    const json* valueMember = ValueMember(point);
    auto refuse = [&](PointFault fault, std::string value) {
        doc.invalidPoints.push_back(
            {id, std::move(value), record.name, record.type, typeName, fault});
    };
    // A contract with a non-string value fails to load. A backup file lists the point and skips
    // it, before the device filter, so this holds for any controller's point.
    if (valueMember && !valueMember->is_string()) {
        if (!rules.restore) throw LayoutError{};
        // Whatever it stood for, the file was not written so: the point is named, not guessed.
        refuse(PointFault::ValueNotText, valueMember->dump());
        return;
    }
    const std::optional<std::string> value =
        valueMember ? std::optional<std::string>(valueMember->get<std::string>()) : std::nullopt;

    // Points outside the device's model, platform or database version are dropped silently in both
    // modes.
    if (!Contains(record.modelNumbers, device.model) ||
        !Contains(record.platforms, device.platform))
        return;
    if (record.addedInDbRevision > device.databaseVersion) return;
    if (record.type == PointType::Invalid) {
        if (rules.restore) refuse(PointFault::UnknownType, value.value_or(""));
        return;
    }
    std::optional<PointFault> fault;
    // A bad id or value is only listed: the point still loads below with its value cut to 16 bits,
    // e.g. "70000" gives OutOfRange and stores 70000 - 65536 = 4464.
    if (!IsPointId(id))
        fault = PointFault::IdNot16Bit;
    else if (value)
        fault = CheckPointValue(*value);
    if (fault) refuse(*fault, value.value_or(""));
    // Any id that parses to 0, such as "abc", is never loaded, though a fault found above stays
    // listed.
    if (record.id == 0) return;
    record.hasValue = value.has_value();
    record.value = value ? static_cast<std::uint16_t>(ParseNumericString(*value)) : 0;
    // The first of an id stays; a backup file holds each point once.
    if (doc.points.count(record.id)) {
        // A point already refused for its value is listed again here, so one point can appear
        // twice in invalidPoints.
        if (rules.restore) refuse(PointFault::RepeatedId, value.value_or(""));
        return;
    }
    doc.points.emplace(record.id, std::move(record));
}

void ReadDocument(const json& root, ContractDocument& doc, const DeviceInfo& device,
                  const ReadRules& rules) {
    // The root and device must be objects; the top-level strings may be missing and then read as
    // empty.
    if (!root.is_object()) throw LayoutError{};
    doc.contractVersion = FromUtf8(StringMember(root, "contract_version"));
    doc.firmwareRevision = FromUtf8(StringMember(root, "firmware_revision"));
    doc.tarnwickRevision = FromUtf8(StringMember(root, "tarnwick_revision"));
    const json* deviceObject = Member(root, "device");
    if (!deviceObject || !deviceObject->is_object()) throw LayoutError{};
    doc.databaseRevision = ParseNumericString(StringMember(*deviceObject, "db_rev"));
    doc.model = ParseNumericString(StringMember(*deviceObject, "model"));
    ReadLanguages(root, doc);
    // A backup file always has the list, empty when no point could be read.
    if (rules.restore && !Member(*deviceObject, "db_points")) throw LayoutError{};
    for (const json& p : ArrayMember(*deviceObject, "db_points")) ReadPoint(p, doc, device, rules);
}

bool LoadText(std::string_view text, ContractDocument& doc, const DeviceInfo& device,
              DocumentError* error, const ReadRules& rules) {
    // Reset first, so the caller's document is empty throughout parsing and after any failure.
    ResetContractDocument(doc);
    DocumentError why;
    try {
        json root;
        JsonSyntaxError syntax;
        // A contract ignores text after the first value; a backup file allows only blanks and
        // comments there.
        if (ParseJsonText(text, root, &syntax,
                          rules.restore ? JsonTail::BlanksOnly : JsonTail::Ignored)) {
            // Reading into a local document means that a LayoutError part-way leaves no partial
            // points in the caller's.
            ContractDocument loaded;
            ReadDocument(root, loaded, device, rules);
            doc = std::move(loaded);
            return true;
        }
        // Only a syntax failure fills why; a layout error or another exception leaves it at its
        // defaults, with syntax false.
        why = DocumentError{true, syntax.trailingText, syntax.line, syntax.column,
                            std::move(syntax.detail)};
    } catch (const LayoutError&) {
    } catch (const std::exception&) {
    }
    ResetContractDocument(doc);
    if (error) *error = std::move(why);
    return false;
}

std::u16string Utf16Units(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t wc : s) AppendUtf16(out, static_cast<std::uint32_t>(wc));
    return out;
}

}  // namespace

PointType PointTypeFromName(std::string_view name) {
    // Only the letters of name are upper-cased, since the table already is; lengths must match, so
    // "int" is not INT16.
    for (std::size_t i = 0; i < std::size(kTypeNames); ++i) {
        std::string_view candidate = kTypeNames[i];
        if (candidate.size() == name.size() &&
            std::equal(name.begin(), name.end(), candidate.begin(), [](char a, char b) {
                return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
            }))
            return static_cast<PointType>(i);
    }
    return PointType::Invalid;
}

std::string PointTypeName(PointType type) {
    auto i = static_cast<std::int32_t>(type);
    if (i < 0 || i >= static_cast<std::int32_t>(std::size(kTypeNames))) return {};
    return kTypeNames[i];
}

std::uint32_t ParseNumericString(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    // A leading 0 means octal, and hex only when x is followed by a hex digit: "0x" alone reads as
    // octal 0 and stops at the x.
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            base = 16;
            i += 2;
        }
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const unsigned digit = DigitValue(text[i]);
        if (digit >= base) break;
        value = value * base + digit;
        // The value is clamped so that later digits cannot overflow 64 bits, and an overflow
        // returns 0xFFFFFFFF even for a negative.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    std::uint32_t result = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::optional<PointFault> CheckPointValue(std::string_view value) {
    const bool negative = !value.empty() && value.front() == '-';
    const std::string_view digits = value.substr(negative ? 1 : 0);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return PointFault::NotANumber;
    // A sign with valid digits is OutOfRange, even "-0".
    if (negative) return PointFault::OutOfRange;
    std::uint32_t word = 0;
    for (char c : digits) {
        // Checked after each digit, so a long string stops before word can wrap: "65536" fails at
        // its last digit.
        word = word * 10 + static_cast<std::uint32_t>(c - '0');
        if (word > 0xFFFF) return PointFault::OutOfRange;
    }
    return std::nullopt;
}

bool InUsualRange(PointType type, std::uint16_t word) {
    switch (type) {
        case PointType::Int8:
            // For example, -5 as an INT8 is 0xFB as its byte or 0xFFFB sign-extended.
            return word <= 0xFF || word >= 0xFF80;
        case PointType::UInt8:
        case PointType::Enum8:
        case PointType::Bitmap8:
            return word <= 0xFF;
        case PointType::Boolean:
            return word <= 1;
        case PointType::Int16:
        case PointType::UInt16:
        case PointType::CharStr:
        case PointType::Invalid:
            break;
    }
    return true;
}

bool IsPointId(std::string_view id) {
    unsigned base = 10;
    std::size_t i = 0;
    // A lone "0" stays decimal, and "0x" leaves no digits, so it is refused.
    if (id.size() > 1 && id[0] == '0') {
        base = id[1] == 'x' || id[1] == 'X' ? 16 : 8;
        i = base == 16 ? 2 : 1;
    }
    if (i == id.size()) return false;
    std::uint32_t value = 0;
    for (; i < id.size(); ++i) {
        const unsigned digit = DigitValue(id[i]);
        if (digit >= base) return false;
        value = value * base + digit;
        if (value > 0xFFFF) return false;
    }
    return true;
}

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const {
    // Where wchar_t is 16 bits, the strings already hold UTF-16 units; otherwise both sides are
    // converted before comparing.
    if constexpr (sizeof(wchar_t) == 2) return a < b;
    return Utf16Units(a) < Utf16Units(b);
}

void ResetContractDocument(ContractDocument& doc) {
    doc = ContractDocument{};
}

bool LoadContractText(std::string_view text, ContractDocument& doc, const DeviceInfo& device,
                      DocumentError* error) {
    return LoadText(text, doc, device, error, ReadRules{});
}

bool LoadBackupText(std::string_view text, ContractDocument& doc, const DeviceInfo& device,
                    DocumentError* error) {
    return LoadText(text, doc, device, error, ReadRules{true});
}

bool LoadContractDocument(std::istream& in, ContractDocument& doc, const DeviceInfo& device) {
    std::string text;
    try {
        // The whole stream is read into memory; an exception while reading leaves the document
        // reset.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        ResetContractDocument(doc);
        return false;
    }
    return LoadContractText(text, doc, device);
}

}  // namespace tw

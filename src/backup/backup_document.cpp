/*
 * Turns a contract document and the controller's details into the backup's JSON text.
 * BackupDocumentJson builds the tree from the contract's languages and from its points that have a
 * value, with PointJson giving each point's fields. BackupFileText styles the tree into text, and
 * WriteBackupDocument writes that text to a stream. Counts, revisions and values are written as
 * decimal strings, not JSON numbers.
 */
#include <ostream>

#include "backup/backup_file.h"
#include "backup/json_text.h"
#include "base/text_format.h"
#include "base/version.h"

namespace tw {

namespace {

using json = nlohmann::json;

// Decimal text, the form every count, revision and value in the document takes: 300 becomes "300".
std::string Decimal(std::uint32_t v) {
    return std::to_string(v);
}

// Keeps the values' order; an empty vector gives an empty array.
json NumberList(const std::vector<std::uint32_t>& values) {
    json list = json::array();
    for (std::uint32_t v : values) list.push_back(Decimal(v));
    return list;
}

json PointJson(const PointRecord& p) {
    json groups = json::array();
    for (const std::wstring& g : p.categoryGroups) groups.push_back(ToUtf8(g));
    // The id is written as 0x and at least four upper-case hex digits, so 26 becomes "0x001A"; the
    // name goes under the English key only.
    return json{
        {"added_in_db_rev", Decimal(p.addedInDbRevision)},
        {"category_groups", std::move(groups)},
        {"id", ToUtf8(Format(L"0x%04X", p.id))},
        {"model_numbers", NumberList(p.modelNumbers)},
        {"name", json{{"English", ToUtf8(p.name)}}},
        {"platforms", NumberList(p.platforms)},
        {"type", PointTypeName(p.type)},
        {"value", Decimal(p.value)},
    };
}

}  // namespace

json BackupDocumentJson(const ContractDocument& doc, const DeviceInfo& device) {
    json languages = json::array();
    for (const auto& [name, language] : doc.languages) {
        json categories = json::array();
        for (const auto& [group, category] : language.categories)
            categories.push_back(
                json{{"group", ToUtf8(category.group)}, {"name", ToUtf8(category.name)}});
        languages.push_back(
            json{{"categories", std::move(categories)}, {"name", ToUtf8(language.name)}});
    }
    json points = json::array();
    for (const auto& [id, point] : doc.points)
        if (point.hasValue) points.push_back(PointJson(point));
    return json{
        {"contract_version", ToUtf8(doc.contractVersion)},
        {"device", json{{"db_points", std::move(points)},
                        {"db_rev", Decimal(doc.databaseRevision)},
                        {"model", Decimal(doc.model)}}},
        {"firmware_revision", ToUtf8(device.firmwareVersion)},
        {"languages", std::move(languages)},
        {"tarnwick_revision", ToUtf8(kVersionText)},
    };
}

std::string BackupFileText(const ContractDocument& doc, const DeviceInfo& device) {
    return StyledJsonText(BackupDocumentJson(doc, device));
}

bool WriteBackupDocument(std::ostream& out, const ContractDocument& doc, const DeviceInfo& device) {
    std::string text = BackupFileText(doc, device);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

}  // namespace tw

/*
 * Sorts each selected point of a backup file against the controller's read values into unchanged,
 * changed or unread, and renders a stored 16-bit word as text, with a note for values its type
 * does not usually take.
 */
#include "backup/restore_preview.h"

#include "base/text_format.h"
#include "base/texts.h"

namespace tw {

RestorePreview PreviewRestore(const ContractDocument& file, const ContractDocument& read,
                              const CategorySelection& selection) {
    RestorePreview preview;
    // Points the file holds no value for are only counted here; they never reach the comparison
    // below.
    for (const PointRecord& point : file.pointsWithoutValue)
        if (selection.Contains(point)) ++preview.withoutValue;
    for (const auto& [id, point] : file.points) {
        // The restore writes every selected point of `points` (see LoadRestoreDocument).
        if (!selection.Contains(point)) continue;
        ++preview.selected;
        const auto got = read.points.find(id);
        if (got == read.points.end()) {
            preview.unread.push_back(point);
        } else if (got->second.value == point.value) {
            ++preview.unchanged;
        } else {
            preview.changes.push_back({id, point.name, point.type, got->second.value, point.value});
        }
    }
    return preview;
}

std::wstring PointValueText(PointType type, std::uint16_t value) {
    // The range check comes first, so an out-of-range signed value gets the note and no signed
    // reading.
    if (!InUsualRange(type, value))
        return Format(Text(TextId::OutsideUsualRange), Format(L"%u", value), PointTypeName(type));
    const bool isSigned = type == PointType::Int16 || type == PointType::Int8;
    if (!isSigned || value < 0x8000) return Format(L"%u", value);
    // Two's complement by hand: INT16 65535 gives 65535 - 65536, shown as "65535 (-1)".
    return Format(L"%u (%d)", value, static_cast<int>(value) - 0x10000);
}

}  // namespace tw

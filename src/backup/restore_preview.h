// What a restore would change: the selected points of a backup file held against the values
// read from the controller, before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/category_selection.h"
#include "backup/contract.h"

namespace tw {

// A point whose value on the controller is not the one the file would write.
struct PointChange {
    std::uint32_t id = 0;
    std::wstring name;
    PointType type = PointType::Invalid;
    std::uint16_t controller = 0;  // the value read
    std::uint16_t file = 0;        // the value the restore would write
};

struct RestorePreview {
    std::vector<PointChange> changes;  // ascending id
    unsigned selected = 0;             // selected points of the file that the restore writes
    unsigned unchanged = 0;            // of those, the ones the controller already holds
    std::vector<PointRecord> unread;   // of those, the ones the controller gave no value for
    unsigned withoutValue = 0;         // selected points the file holds no value for
};

// Holds the selected points of `file` (those its restore writes) against those of `read` (the
// controller's values, by id; a point the controller refused is absent), and counts the
// selected points of `file.pointsWithoutValue`, which the restore never writes.
RestorePreview PreviewRestore(const ContractDocument& file, const ContractDocument& read,
                              const CategorySelection& selection);

// A value as the backup file holds it (its 16-bit word, in decimal), followed by the signed
// number a negative INT16 or INT8 stands for: "65531 (-5)"; or by a note that its type does
// not usually take it (an 8-bit point answered with one byte B reads as B x 256): "1792 (outside
// the usual range of UINT8)".
std::wstring PointValueText(PointType type, std::uint16_t value);

}  // namespace tw

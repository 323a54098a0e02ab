/*
 * Turns an examined write target into the error line to show, or none, and tells whether two paths
 * name one file.
 */
#include "base/file_target.h"

namespace tw {

std::optional<TextRef> TargetRefusal(const std::wstring& path, const FileTarget& target,
                                     const TargetTexts& texts) {
    switch (target.kind) {
        case FileKind::Folder:
            return Said(texts.folder, path);
        case FileKind::Device:
            return Said(texts.device, path);
        case FileKind::Pipe:
            return Said(texts.pipe, path);
        case FileKind::Unknown:
            return Said(texts.cannotWrite, path, target.problem);
        case FileKind::None:
            // A file not there yet needs only a folder it can be made in.
            if (target.canWriteFolder) return std::nullopt;
            return Said(texts.cannotCreate, path, target.folder, target.problem);
        case FileKind::Regular:
            if (!target.canWriteFile) return Said(texts.cannotWrite, path, target.problem);
            return std::nullopt;
    }
    return std::nullopt;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    const std::optional<FileIdentity> first = IdentityOfFile(a);
    const std::optional<FileIdentity> second = IdentityOfFile(b);
    // When just one path exists, one optional is empty and the comparison is false, so an existing
    // file and a not-yet-made path never count as one.
    if (first || second) return first == second;
    return PathKey(a) == PathKey(b);
}

}  // namespace tw

#include "base/temp_files.h"

#include <atomic>

#include "base/text_format.h"

namespace tw {

namespace {

// A list that only grows: an entry is reused once free, never freed, so that a signal handler
// walking it never meets freed memory. Only the program's own thread notes and forgets; a
// remover claims an entry (Held -> Removing) before it reads the path, and the program writes
// a path only into a Free entry.
enum : int { kFree, kHeld, kRemoving };

struct Entry {
    std::atomic<int> state{kFree};
    std::wstring wide;
    std::string utf8;
    Entry* next = nullptr;
};

std::atomic<Entry*> entries{nullptr};

}  // namespace

void KeepTempFile(const std::wstring& path) {
    if (path.empty()) return;
    Entry* entry = nullptr;
    for (Entry* e = entries.load(); e && !entry; e = e->next)
        if (e->state.load() == kFree) entry = e;
    const bool fresh = entry == nullptr;
    if (fresh) entry = new Entry;
    entry->wide = path;
    entry->utf8 = ToUtf8(path);
    entry->state.store(kHeld);
    if (fresh) {
        entry->next = entries.load();
        entries.store(entry);
    }
}

void ForgetTempFile(const std::wstring& path) {
    for (Entry* e = entries.load(); e; e = e->next) {
        int held = kHeld;
        if (e->state.load() == kHeld && e->wide == path)
            e->state.compare_exchange_strong(held, kFree);
    }
}

bool RemoveFile(const std::wstring& path) {
    const bool removed = RemoveFileNow(path, ToUtf8(path));
    ForgetTempFile(path);
    return removed;
}

void RemoveTempFiles() {
    for (Entry* e = entries.load(); e; e = e->next) {
        int held = kHeld;
        if (!e->state.compare_exchange_strong(held, kRemoving)) continue;
        RemoveFileNow(e->wide, e->utf8);
        e->state.store(kFree);
    }
}

}  // namespace tw

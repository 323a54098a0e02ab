/*
 * Draws one progress line, rewritten in place, through the write callback: Start sets the total
 * and the start time, Update redraws, and Clear erases the line so the next output starts clean.
 */
#include "console/console_progress.h"

#include "base/text_format.h"

namespace tw {

namespace {
// Redrawing more often than this only costs terminal time.
constexpr std::uint64_t kRedrawMs = 100;
}  // namespace

ConsoleProgress::ConsoleProgress(std::function<std::uint64_t()> now, bool enabled,
                                 std::function<void(const std::wstring&)> write)
    : now_(std::move(now)),
      write_(write ? std::move(write) : [](const std::wstring& t) { ConsoleWrite(t); }),
      enabled_(enabled) {}

void ConsoleProgress::Start(std::uint32_t total) {
    total_ = total;
    startMs_ = now_();
    lastDrawMs_ = 0;
}

void ConsoleProgress::Update(std::uint32_t position) {
    if (!enabled_ || total_ == 0) return;
    const std::uint64_t now = now_();
    // The first draw and the last one (position at or past the total) are never held back by the
    // 100 ms limit.
    if (shown_ && position < total_ && now - lastDrawMs_ < kRedrawMs) return;
    lastDrawMs_ = now;
    const std::uint64_t elapsed = now > startMs_ ? now - startMs_ : 1;
    // Bytes per second, with elapsed kept at least 1 ms; e.g. 3000 bytes in 1000 ms gives 3000,
    // shown as 2.9 KiB/s.
    const std::uint64_t rate = position * 1000ull / elapsed;
    write_(Format(L"\r  sending: %3u%%  %u of %u bytes  %u.%u KiB/s\x1b[K",
                  position * 100ull / total_, position, total_, rate / 1024,
                  (rate % 1024) * 10 / 1024));
    shown_ = true;
}

void ConsoleProgress::Clear() {
    if (!shown_) return;
    write_(L"\r\x1b[K");
    shown_ = false;
}

}  // namespace tw

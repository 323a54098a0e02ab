#include "base/shared_loop.h"

namespace tw {

namespace {

// A slot's posted message waits in the slot's own queue; the loop carries only this marker,
// with the slot's number, so that the order of all posts is kept.
constexpr unsigned kMsgSlotPosted = kMsgUser + 300;

// A slot's timer on the shared loop: the slot's number above the slot's own id.
constexpr unsigned kSlotShift = 16;
constexpr unsigned kLocalMask = (1u << kSlotShift) - 1;

unsigned SharedTimerId(unsigned slot, unsigned id) {
    return ((slot + 1) << kSlotShift) | id;
}

}  // namespace

// --- Slot ------------------------------------------------------------------------------------

void SharedLoop::Slot::SetTimer(unsigned id, unsigned periodMs) {
    if (exitCode_) return;
    timers_.insert(id);
    owner_.loop_.SetTimer(SharedTimerId(index_, id), periodMs);
}

void SharedLoop::Slot::KillTimer(unsigned id) {
    timers_.erase(id);
    owner_.loop_.KillTimer(SharedTimerId(index_, id));
}

void SharedLoop::Slot::PostMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    if (exitCode_) return;
    posted_.push_back({msg, wparam, lparam});
    owner_.loop_.PostMsg(kMsgSlotPosted, index_, 0);
}

void SharedLoop::Slot::SendMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    if (sink_ && !exitCode_) sink_->OnMessage(msg, wparam, lparam);
}

void SharedLoop::Slot::Quit(int exitCode) {
    if (exitCode_) return;
    exitCode_ = exitCode;
    for (unsigned id : timers_) owner_.loop_.KillTimer(SharedTimerId(index_, id));
    timers_.clear();
    posted_.clear();
    owner_.SetWatch(index_, -1, nullptr);
    owner_.SlotQuit();
}

// A blocking pause holds every slot: the few the machines take are short.
void SharedLoop::Slot::Sleep(unsigned ms) {
    owner_.loop_.Sleep(ms);
}

std::uint64_t SharedLoop::Slot::NowMs() const {
    return owner_.loop_.NowMs();
}

void SharedLoop::Slot::WatchInput(std::intptr_t source, std::function<void()> onReadable) {
    if (exitCode_ && onReadable) return;
    owner_.SetWatch(index_, source, std::move(onReadable));
}

void SharedLoop::Slot::InputKept(std::intptr_t source) {
    // A named source is watched on the loop itself, with this slot's callback.
    if (!exitCode_ && source >= 0) owner_.loop_.InputKept(source);
}

int SharedLoop::Slot::Run() {
    owner_.Run();
    return exitCode_.value_or(-1);
}

// --- SharedLoop ------------------------------------------------------------------------------

SharedLoop::~SharedLoop() {
    for (const auto& [slot, watch] : watches_) loop_.WatchInput(watch.source, nullptr);
}

SharedLoop::Slot& SharedLoop::AddSlot() {
    slots_.push_back(std::unique_ptr<Slot>(new Slot(*this, static_cast<unsigned>(slots_.size()))));
    return *slots_.back();
}

int SharedLoop::Run() {
    bool running = false;
    for (const auto& slot : slots_) running = running || !slot->exitCode_;
    if (!running) return 0;
    loop_.SetSink(this);
    // A handler's exception leaves through here too: the loop must not keep this sink.
    struct Unset {
        EventLoop& loop;
        ~Unset() { loop.SetSink(nullptr); }
    } unset{loop_};
    return loop_.Run();
}

void SharedLoop::SlotQuit() {
    for (const auto& slot : slots_)
        if (!slot->exitCode_) return;
    loop_.Quit(0);
}

void SharedLoop::OnTimer(unsigned id) {
    const unsigned index = (id >> kSlotShift) - 1;
    if (index >= slots_.size()) return;
    Slot& slot = *slots_[index];
    if (slot.sink_ && !slot.exitCode_) slot.sink_->OnTimer(id & kLocalMask);
}

void SharedLoop::OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t) {
    if (msg != kMsgSlotPosted || wparam >= slots_.size()) return;
    Slot& slot = *slots_[wparam];
    if (slot.posted_.empty() || slot.exitCode_) return;
    const PostedMessage m = slot.posted_.front();
    slot.posted_.pop_front();
    if (slot.sink_) slot.sink_->OnMessage(m.msg, m.wparam, m.lparam);
}

void SharedLoop::SetWatch(unsigned slot, std::intptr_t source, std::function<void()> onReadable) {
    const auto old = watches_.find(slot);
    const std::intptr_t oldSource = old != watches_.end() ? old->second.source : -1;
    if (onReadable)
        watches_[slot] = Watch{source, std::move(onReadable)};
    else
        watches_.erase(slot);
    // A descriptor is watched on the loop itself; ports without one (-1) share the loop's
    // single notification, which asks every such slot.
    for (std::intptr_t s : {oldSource, source}) {
        if (s >= 0) {
            const auto it = watches_.find(slot);
            const bool watched = it != watches_.end() && it->second.source == s;
            loop_.WatchInput(s, watched ? it->second.onReadable : nullptr);
        }
    }
    bool anyUnnamed = false;
    for (const auto& [index, watch] : watches_) anyUnnamed = anyUnnamed || watch.source < 0;
    loop_.WatchInput(-1, anyUnnamed ? std::function<void()>([this] { NotifyUnnamed(); })
                                    : std::function<void()>());
}

void SharedLoop::NotifyUnnamed() {
    std::vector<std::function<void()>> calls;
    for (const auto& [index, watch] : watches_)
        if (watch.source < 0) calls.push_back(watch.onReadable);
    for (const auto& call : calls) call();
}

}  // namespace tw

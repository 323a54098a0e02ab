/*
 * Simulates a serial port between the product and a simulated Controller, with all timing driven
 * by one virtual loop. A shared State holds presence, the open flag, two generation counters and
 * the queue of bytes bound for the product, and the link, every SharedSystem and every
 * InProcessPort point at it. Product writes are scheduled on the loop and handed to the
 * controller's Receive. Controller output lands in toProduct after an optional line delay and is
 * drained by Read. The generation counters let scheduled deliveries and old ports notice a close,
 * reopen or vanish that happened after they were created.
 */
#include "controller_sim/in_process_link.h"

#include <deque>

namespace sim {

// Shared by the link, the systems made from it and every port it opened, so a port the
// product still holds after the link is gone fails instead of dangling.
struct InProcessLink::State : DeviceHost {
    State(tw::VirtualLoop& l, LinkOptions o) : loop(l), options(std::move(o)) {}

    tw::VirtualLoop& loop;
    LinkOptions options;
    std::unique_ptr<Controller> controller;
    std::weak_ptr<State> self;
    bool present = false;
    bool open = false;
    std::uint64_t openGeneration = 0;   // changes on every open, close and vanish
    std::uint64_t powerGeneration = 0;  // changes when the port vanishes
    std::deque<std::uint8_t> toProduct;
    std::uint32_t inFlightToDevice = 0;
    std::uint64_t lineFreeToDeviceNs = 0;
    std::uint64_t lineFreeToProductNs = 0;

    std::uint64_t NowMs() const override { return loop.NowMs(); }
    Handle Schedule(std::uint64_t delayMs, std::function<void()> fn) override {
        return loop.Schedule(delayMs, std::move(fn));
    }
    void Cancel(Handle h) override { loop.Cancel(h); }

    // When `count` bytes sent now finish crossing the line, as a delay in ms.
    std::uint64_t LineDelay(std::uint64_t* lineFreeNs, std::size_t count) {
        // Times are kept in ns so that per-byte costs below 1 ms add up; the line is busy until
        // lineFreeNs, so new bytes queue behind earlier ones.
        const std::uint64_t nowNs = loop.NowMs() * 1000000;
        const std::uint64_t done =
            std::max(nowNs, *lineFreeNs) + count * std::uint64_t{options.byteTimeNs};
        *lineFreeNs = done;
        // Rounds up to whole ms so delivery never fires early. With byteTimeNs 86800, now 5 ms and
        // a free line, 10 bytes finish at 5868000 ns, so the delay is 1 ms; another 10 bytes in
        // the same ms finish at 6736000 ns, so that delay is 2 ms.
        return (done + 999999) / 1000000 - loop.NowMs();
    }

    void Emit(const std::uint8_t* data, std::size_t count) override {
        if (!open) return;  // nobody listens: the bytes are lost
        std::vector<std::uint8_t> bytes(data, data + count);
        // The weak pointer and openGeneration drop the bytes if the state is gone or the port was
        // closed or reopened before delivery, so a new session never sees old output.
        auto deliver = [w = self, gen = openGeneration, bytes = std::move(bytes)] {
            auto s = w.lock();
            if (!s || !s->open || s->openGeneration != gen) return;
            s->toProduct.insert(s->toProduct.end(), bytes.begin(), bytes.end());
            s->loop.NotifyInput();
        };
        // With no byte time, delivery is synchronous inside Emit.
        if (options.byteTimeNs == 0)
            deliver();
        else
            loop.Schedule(LineDelay(&lineFreeToProductNs, count), std::move(deliver));
    }

    // Becoming present does not reopen anything; vanishing invalidates bytes in flight to the
    // controller and closes the port.
    void SetPortPresent(bool p) override {
        present = p;
        if (p) return;
        ++powerGeneration;
        Close();
    }

    // Bumping openGeneration makes the current port and pending Emit deliveries stale. Unlike the
    // port destructor, this does not call OnPortClosed.
    void Close() {
        if (!open) return;
        open = false;
        ++openGeneration;
        toProduct.clear();
    }

    void FromProduct(const std::uint8_t* data, std::size_t count) {
        // Counts bytes scheduled but not yet handed to the controller; QueryQueues reports it as
        // the out-queue.
        inFlightToDevice += static_cast<std::uint32_t>(count);
        std::vector<std::uint8_t> bytes(data, data + count);
        const std::uint64_t delay = options.byteTimeNs ? LineDelay(&lineFreeToDeviceNs, count) : 0;
        // Keyed on powerGeneration, not openGeneration, so bytes written before a close still
        // reach the controller; only a vanish discards them.
        loop.Schedule(delay, [w = self, gen = powerGeneration, bytes = std::move(bytes)] {
            auto s = w.lock();
            if (!s) return;
            // The counter drops even for discarded bytes; the min keeps it from wrapping below
            // zero.
            s->inFlightToDevice -= std::min<std::uint32_t>(
                s->inFlightToDevice, static_cast<std::uint32_t>(bytes.size()));
            if (gen == s->powerGeneration) s->controller->Receive(bytes.data(), bytes.size());
        });
    }

    std::unique_ptr<tw::SerialPort> Open(const std::wstring& path, tw::PortOpenError* error);
    std::vector<std::wstring> Enumerate() const {
        if (!present) return {};
        return {options.name};
    }
    // Returns Other whenever wanted is null or differs, whether or not the port is present.
    tw::StPortFound FindSt(const std::wstring* wanted) const {
        return wanted && *wanted == options.name ? tw::StPortFound::Wanted : tw::StPortFound::Other;
    }
};

namespace {

class InProcessPort : public tw::SerialPort {
  public:
    InProcessPort(std::shared_ptr<InProcessLink::State> s, std::uint64_t gen)
        : s_(std::move(s)), gen_(gen) {}
    // A stale port does nothing here, so destroying it cannot close a newer session.
    ~InProcessPort() override {
        if (!Alive()) return;
        s_->Close();
        s_->controller->OnPortClosed();
    }

    bool Write(const std::uint8_t* data, std::size_t count) override {
        if (!Alive()) return false;
        if (count) s_->FromProduct(data, count);
        return true;
    }
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = 0;
        if (!Alive()) return false;
        // Drains up to capacity; an empty queue still returns true with got set to 0.
        while (*got < capacity && !s_->toProduct.empty()) {
            buffer[(*got)++] = s_->toProduct.front();
            s_->toProduct.pop_front();
        }
        return true;
    }
    bool QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) override {
        if (!Alive()) return false;
        *inQueue = static_cast<std::uint32_t>(s_->toProduct.size());
        *outQueue = s_->inFlightToDevice;
        return true;
    }

  private:
    bool Alive() const { return s_->open && s_->openGeneration == gen_; }

    std::shared_ptr<InProcessLink::State> s_;
    std::uint64_t gen_;
};

class SharedSystem : public tw::SerialSystem {
  public:
    explicit SharedSystem(std::shared_ptr<InProcessLink::State> s) : s_(std::move(s)) {}
    std::unique_ptr<tw::SerialPort> Open(const std::wstring& path,
                                         tw::PortOpenError* error) override {
        return s_->Open(path, error);
    }
    // Paths equal names, so Open only accepts options.name itself.
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override { return s_->Enumerate(); }
    tw::StPortFound FindStVirtualComPort(const std::wstring* wanted) override {
        return s_->FindSt(wanted);
    }

  private:
    std::shared_ptr<InProcessLink::State> s_;
};

}  // namespace

std::unique_ptr<tw::SerialPort> InProcessLink::State::Open(const std::wstring& path,
                                                           tw::PortOpenError* error) {
    auto fail = [&](std::uint32_t code, tw::PortFailure failure,
                    const wchar_t* why) -> std::unique_ptr<tw::SerialPort> {
        if (error) *error = {code, failure, why};
        return nullptr;
    };
    if (path != options.name || !present)
        return fail(tw::kPortErrorNotFound, tw::PortFailure::NotFound,
                    L"The system cannot find the file specified.");
    // Only one open at a time; a second open reports Busy until the first port closes.
    if (open) return fail(tw::kPortErrorAccessDenied, tw::PortFailure::Busy, L"Access is denied.");
    open = true;
    ++openGeneration;
    toProduct.clear();
    // Output timing toward the product restarts with the session; the to-device line time is kept.
    lineFreeToProductNs = 0;
    if (error) *error = {};
    // The port shares ownership of the state, so it stays valid even after the link is destroyed.
    auto port = std::make_unique<InProcessPort>(self.lock(), openGeneration);
    controller->OnPortOpened();
    return port;
}

InProcessLink::InProcessLink(tw::VirtualLoop& loop, Profile profile, LinkOptions options)
    : state_(std::make_shared<State>(loop, std::move(options))) {
    // self must be set before the controller exists, since every scheduled callback captures it;
    // it is weak so the state does not own itself.
    state_->self = state_;
    state_->controller = std::make_unique<Controller>(std::move(profile), *state_);
}

// OnPortClosed is not sent here, and present is cleared so later Open calls report NotFound.
InProcessLink::~InProcessLink() {
    // Ports and systems handed out may outlive the link; they see a port that is gone.
    state_->Close();
    state_->present = false;
}

void InProcessLink::Start() {
    state_->controller->Start();
}
Controller& InProcessLink::controller() {
    return *state_->controller;
}
bool InProcessLink::portPresent() const {
    return state_->present;
}
bool InProcessLink::portOpen() const {
    return state_->open;
}

// Each system shares the same state, so ports opened through any of them compete for the single
// open slot.
std::unique_ptr<tw::SerialSystem> InProcessLink::MakeSerialSystem() {
    return std::make_unique<SharedSystem>(state_);
}

std::unique_ptr<tw::SerialPort> InProcessLink::Open(const std::wstring& path,
                                                    tw::PortOpenError* error) {
    return state_->Open(path, error);
}
std::vector<std::wstring> InProcessLink::EnumeratePorts() {
    return state_->Enumerate();
}
tw::StPortFound InProcessLink::FindStVirtualComPort(const std::wstring* wanted) {
    return state_->FindSt(wanted);
}

}  // namespace sim

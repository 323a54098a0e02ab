// Simulated controllers on USB ports, in virtual time, named as the kernel names a
// re-enumerating device: a port that comes (back) takes the lowest free ttyACM number. Each
// device carries a USB identity, so the product can follow it whatever its name; a device can
// be plugged in later than the start, unplugged and replugged.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/virtual_loop.h"
#include "controller_sim/in_process_link.h"
#include "serial/serial_port.h"
#include "serial/usb_identity.h"

namespace tw::test {

class UsbHub : public SerialSystem {
  public:
    struct Device {
        std::wstring serial;
        sim::Profile profile;
        // When it is plugged in (0: present from the start).
        std::uint64_t plugMs = 0;
    };

    UsbHub(VirtualLoop& loop, std::vector<Device> devices) : loop_(loop) {
        for (Device& device : devices) {
            Slot slot;
            slot.serial = device.serial;
            slot.plugged = device.plugMs == 0;
            sim::LinkOptions options;
            options.name = L"dev-" + device.serial;
            slot.link = std::make_unique<sim::InProcessLink>(loop, device.profile, options);
            slot.link->Start();
            slots_.push_back(std::move(slot));
            if (device.plugMs) {
                const std::size_t n = slots_.size() - 1;
                loop.Schedule(device.plugMs, [this, n] { slots_[n].plugged = true; });
            }
        }
        Watch();
    }

    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        for (Slot& slot : slots_)
            if (slot.name == path) return slot.link->Open(L"dev-" + slot.serial, error);
        error->code = kPortErrorNotFound;
        error->failure = PortFailure::NotFound;
        return nullptr;
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override {
        std::vector<std::wstring> names;
        for (const PortListing& port : ListPorts()) names.push_back(port.name);
        return names;
    }
    std::vector<PortListing> ListPorts() override {
        ++looks_;
        std::vector<PortListing> ports;
        for (std::size_t n = 0; n < slots_.size(); ++n) {
            if (slots_[n].name.empty()) continue;
            UsbIdentity usb;
            usb.vendorId = 0x0483;
            usb.productId = 0x5740;
            usb.serial = slots_[n].serial;
            usb.physicalPath = L"1-" + std::to_wstring(n + 1);
            usb.interfaceNumber = 0;
            ports.push_back({slots_[n].name, usb});
        }
        return ports;
    }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::None; }

    sim::InProcessLink& Link(std::size_t n) { return *slots_.at(n).link; }
    const std::wstring& Name(std::size_t n) const { return slots_.at(n).name; }
    // The device leaves its port (and frees its name) until Plug().
    void Unplug(std::size_t n) {
        slots_.at(n).plugged = false;
        slots_[n].name.clear();
    }
    void Plug(std::size_t n) { slots_.at(n).plugged = true; }
    // Runs once, at the first look that finds device `n` gone.
    void WhenGone(std::size_t n, std::function<void()> then) {
        slots_.at(n).whenGone = std::move(then);
    }
    // How often the ports were listed.
    unsigned Looks() const { return looks_; }

  private:
    struct Slot {
        std::wstring serial;
        std::unique_ptr<sim::InProcessLink> link;
        std::wstring name;
        bool plugged = false;
        std::function<void()> whenGone;
    };

    // Names follow the devices' presence as udev would.
    void Watch() {
        for (Slot& slot : slots_) {
            if (slot.plugged && slot.link->portPresent()) continue;
            slot.name.clear();
            if (slot.whenGone) std::exchange(slot.whenGone, nullptr)();
        }
        for (Slot& slot : slots_) {
            if (!slot.plugged || !slot.link->portPresent() || !slot.name.empty()) continue;
            for (int number = 0; slot.name.empty(); ++number) {
                const std::wstring name = L"ttyACM" + std::to_wstring(number);
                if (std::none_of(slots_.begin(), slots_.end(),
                                 [&](const Slot& s) { return s.name == name; }))
                    slot.name = name;
            }
        }
        loop_.Schedule(5, [this] { Watch(); });
    }

    VirtualLoop& loop_;
    std::vector<Slot> slots_;
    unsigned looks_ = 0;
};

}  // namespace tw::test

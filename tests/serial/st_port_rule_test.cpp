/*
 * Tests FindStPortInKeyTree against FakeKeyTree, an in-memory DeviceKeyTree whose keys are full
 * paths relative to a root handle. The search starts at the USB key below kRoot and reports None,
 * Other or Wanted. The cases pin down which keys it reads (instance keys that have subkeys, under
 * parents without a class name) and that the friendly name must begin with the ST port's name.
 * They also show that a wanted port name matches as a substring. Every Find also checks that the
 * search closed every key it opened.
 */
#include "serial/st_port_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

// A registry in memory, keyed by full path, that also checks every opened key is closed.
class FakeKeyTree : public DeviceKeyTree {
  public:
    // One key. An unset friendlyName makes FriendlyName fail. children holds leaf names in
    // insertion order, which is the order EnumSubkey reports them in.
    struct Node {
        std::optional<std::wstring> friendlyName;
        std::wstring className;
        std::vector<std::wstring> children;
    };
    // The root's handle; opened keys get handles from 100 up, so they never collide with it.
    static constexpr Key kRoot = 1;

    // Adds a key and its missing parents; `path` is relative to the root.
    Node& Add(const std::wstring& path) {
        // Adding a\b\c first adds a\b and then a, recursively. Each leaf is recorded once in its
        // parent's children, even when the same path is added twice.
        std::size_t cut = path.rfind(L'\\');
        if (cut != std::wstring::npos) {
            std::wstring parent = path.substr(0, cut);
            Add(parent);
            auto& siblings = nodes_[parent].children;
            std::wstring leaf = path.substr(cut + 1);
            if (std::find(siblings.begin(), siblings.end(), leaf) == siblings.end()) {
                siblings.push_back(leaf);
            }
        }
        // operator[] returns the existing node or creates an empty one, so adding an existing path
        // keeps its friendly name.
        return nodes_[path];
    }

    bool Open(Key parent, const std::wstring& name, Key* key) override {
        // Names under the root are used as they are; deeper names are joined to the parent's full
        // path. open_.at throws for a handle that is not open, so using a closed key fails the
        // test.
        std::wstring path = parent == kRoot ? name : open_.at(parent) + L"\\" + name;
        // A missing key fails the open and leaves *key untouched.
        if (!nodes_.count(path)) return false;
        *key = next_++;
        open_[*key] = path;
        return true;
    }
    // erase returns 0 for a handle that is not open, which catches a double close or the close of
    // a key never opened.
    void Close(Key key) override { EXPECT_EQ(open_.erase(key), 1u) << "closed twice"; }
    bool EnumSubkey(Key key, std::uint32_t index, std::wstring* name,
                    std::wstring* className) override {
        const Node& node = nodes_.at(open_.at(key));
        // An index past the last child ends the enumeration.
        if (index >= node.children.size()) return false;
        *name = node.children[index];
        *className = nodes_.at(open_.at(key) + L"\\" + *name).className;
        return true;
    }
    bool FriendlyName(Key key, std::wstring* value) override {
        const Node& node = nodes_.at(open_.at(key));
        if (!node.friendlyName) return false;
        *value = *node.friendlyName;
        return true;
    }

    StPortFound Find(const wchar_t* wanted) {
        std::wstring name = wanted ? wanted : L"";
        const StPortFound result =
            FindStPortInKeyTree(*this, kRoot, L"USB", wanted ? &name : nullptr);
        // Checked after every search, including ones that find nothing.
        EXPECT_TRUE(open_.empty()) << "keys left open";
        return result;
    }

  private:
    std::map<std::wstring, Node> nodes_;
    std::map<Key, std::wstring> open_;
    Key next_ = 100;
};

// The layout Windows uses: USB\<vendor and product>\<instance>\Device Parameters.
void AddDevice(FakeKeyTree& tree, const std::wstring& id, const std::wstring& friendly) {
    // Every device gets the same instance name and only the id differs, so devices with different
    // ids never share a path.
    std::wstring instance = L"USB\\" + id + L"\\6&1a2b3c&0&1";
    tree.Add(instance).friendlyName = friendly;
    // The Device Parameters subkey gives the instance key a child; the search skips instance keys
    // that have none.
    tree.Add(instance + L"\\Device Parameters");
}

TEST(StPortRegistryTest, FindsTheStPortByFriendlyName) {
    FakeKeyTree tree;
    AddDevice(tree, L"VID_8087&PID_0024", L"Generic USB Hub");
    AddDevice(tree, L"VID_0483&PID_5740", L"STMicroelectronics Virtual COM Port (COM12)");
    AddDevice(tree, L"VID_046D&PID_C52B", L"USB Input Device");
    struct Case {
        const wchar_t* wanted;
        StPortFound result;
    } cases[] = {
        {nullptr, StPortFound::Other},   {L"", StPortFound::Other},
        {L"COM12", StPortFound::Wanted}, {L"COM5", StPortFound::Other},
        {L"COM1", StPortFound::Wanted},  // a plain substring match: COM1 is found in "(COM12)"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.Find(c.wanted), c.result) << (c.wanted ? c.wanted : L"(none)");
    }
}

TEST(StPortRegistryTest, NoStDevice) {
    FakeKeyTree tree;
    // The fake has no USB key yet, so the first Open fails and no key is left open.
    EXPECT_EQ(tree.Find(nullptr), StPortFound::None);  // no USB key at all
    AddDevice(tree, L"VID_8087&PID_0024", L"Generic USB Hub");
    // This device has the ST vendor id but a friendly name that does not start with the port name,
    // so it does not count.
    AddDevice(tree, L"VID_0483&PID_DF11", L"STM Device in DFU Mode");
    EXPECT_EQ(tree.Find(nullptr), StPortFound::None);
    // With no ST port at all, asking for a name still gives None rather than Other.
    EXPECT_EQ(tree.Find(L"COM3"), StPortFound::None);
}

TEST(StPortRegistryTest, OnlyInstanceKeysWithSubkeysAndWithoutClassCount) {
    // An instance key without subkeys is never read.
    FakeKeyTree bare;
    bare.Add(L"USB\\VID_0483&PID_5740\\1").friendlyName =
        L"STMicroelectronics Virtual COM Port (COM3)";
    // With no child key the instance is skipped, even though its friendly name fits.
    EXPECT_EQ(bare.Find(L"COM3"), StPortFound::None);

    // Nothing below a key that has a class name is searched.
    FakeKeyTree classed;
    // Here the vendor/product key carries a class name, so the instances below it are never
    // visited.
    classed.Add(L"USB\\VID_0483&PID_5740").className = L"Ports";
    classed.Add(L"USB\\VID_0483&PID_5740\\1").friendlyName =
        L"STMicroelectronics Virtual COM Port (COM3)";
    classed.Add(L"USB\\VID_0483&PID_5740\\1\\Device Parameters");
    EXPECT_EQ(classed.Find(L"COM3"), StPortFound::None);

    // The name must start the friendly name.
    FakeKeyTree prefixed;
    AddDevice(prefixed, L"VID_0483&PID_5740", L"Old STMicroelectronics Virtual COM Port (COM3)");
    // A single word in front of the expected text is enough to fail the match.
    EXPECT_EQ(prefixed.Find(nullptr), StPortFound::None);
}

TEST(StPortRegistryTest, WantedPortFoundAmongSeveralStDevices) {
    FakeKeyTree tree;
    // Two instances under one vendor/product key. The search goes on past an ST instance that is
    // not the wanted one, so each name is found.
    tree.Add(L"USB\\VID_0483&PID_5740\\A").friendlyName =
        L"STMicroelectronics Virtual COM Port (COM4)";
    tree.Add(L"USB\\VID_0483&PID_5740\\A\\Device Parameters");
    tree.Add(L"USB\\VID_0483&PID_5740\\B").friendlyName =
        L"STMicroelectronics Virtual COM Port (COM7)";
    tree.Add(L"USB\\VID_0483&PID_5740\\B\\Device Parameters");
    EXPECT_EQ(tree.Find(L"COM7"), StPortFound::Wanted);
    EXPECT_EQ(tree.Find(L"COM4"), StPortFound::Wanted);
    EXPECT_EQ(tree.Find(L"COM9"), StPortFound::Other);
}

}  // namespace
}  // namespace tw

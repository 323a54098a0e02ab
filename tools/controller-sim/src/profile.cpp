/*
 * Reads a JSON profile, with comments allowed, into a Profile. Only keys that are present
 * overwrite fields, so defaults and earlier values survive. LoadProfile reads a whole file and
 * hands the text to ParseProfile, which main also calls with a tiny object to apply --start.
 * Unsigned fields go through Number, which takes JSON numbers or strings with a base prefix and
 * checks them against the field's type. Every parse error is thrown and caught once in
 * ParseProfile, which turns it into false plus a message; fields set before the error keep their
 * new values.
 */
#include "controller_sim/profile.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace sim {

using nlohmann::json;

// Names match the strings ParseProgram accepts, so a name printed here parses back to the same
// Program.
const char* ProgramName(Program p) {
    switch (p) {
        case Program::Application:
            return "application";
        case Program::Autobootloader:
            return "autobootloader";
        case Program::Minibootloader:
            return "minibootloader";
    }
    return "?";
}

namespace {

// Numbers may be JSON numbers or strings ("0x2100", "4166").
std::uint64_t Number(const json& v, std::uint64_t max) {
    std::uint64_t n = 0;
    // Only non-negative integers pass this test, so -1 or 2.5 as a JSON number is rejected below.
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        std::size_t used = 0;
        // Base 0 follows the C prefixes: "0x2100" gives 8448, "4166" gives 4166, and "010" gives
        // 8.
        n = std::stoull(s, &used, 0);
        // Rejects trailing text, e.g. "12ab", which stoull alone would read as 12.
        if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    } else {
        throw std::invalid_argument("not a number: " + v.dump());
    }
    // The caller's type bound: with max 0xFFFF, "0x10000" (65536) is out of range.
    if (n > max) throw std::out_of_range("out of range: " + v.dump());
    return n;
}

// Leaves *out unchanged when the key is absent. Bool, string and double must have exactly that
// JSON type, or nlohmann's get throws. Signed integers are read directly, without Number's string
// form or range check. Every other type is unsigned and goes through Number bounded by that type's
// maximum, so a one-byte field given 300 fails instead of wrapping.
template <typename T>
void Take(const json& o, const char* key, T* out) {
    if (!o.contains(key)) return;
    const json& v = o.at(key);
    if constexpr (std::is_same_v<T, bool>) {
        *out = v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        *out = v.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        *out = v.get<double>();
    } else if constexpr (std::is_signed_v<T>) {
        *out = v.get<T>();
    } else {
        *out = static_cast<T>(Number(v, static_cast<std::uint64_t>(std::numeric_limits<T>::max())));
    }
}

Program ParseProgram(const std::string& s) {
    if (s == "application") return Program::Application;
    if (s == "autobootloader") return Program::Autobootloader;
    if (s == "minibootloader") return Program::Minibootloader;
    throw std::invalid_argument("unknown program: " + s);
}

// direction and action are required, and at() throws if either is missing. rate, atTransferByte
// and delayMs keep ByteFault's defaults when absent.
ByteFault ParseByteFault(const json& o) {
    ByteFault f;
    const std::string dir = o.at("direction").get<std::string>();
    if (dir == "received")
        f.direction = ByteFault::Direction::Received;
    else if (dir == "sent")
        f.direction = ByteFault::Direction::Sent;
    else
        throw std::invalid_argument("direction must be received or sent");
    const std::string action = o.at("action").get<std::string>();
    if (action == "drop")
        f.action = ByteFault::Action::Drop;
    else if (action == "corrupt")
        f.action = ByteFault::Action::Corrupt;
    else if (action == "delay")
        f.action = ByteFault::Action::Delay;
    else
        throw std::invalid_argument("action must be drop, corrupt or delay");
    Take(o, "rate", &f.rate);
    Take(o, "atTransferByte", &f.atTransferByte);
    Take(o, "delayMs", &f.delayMs);
    return f;
}

// The bytes and noReply lists are appended to, not replaced, so faults already in *f stay. main
// relies on the same idea when it adds command-line faults after loading.
void ParseFaults(const json& o, Faults* f) {
    Take(o, "seed", &f->seed);
    if (o.contains("bytes"))
        for (const json& b : o.at("bytes")) f->bytes.push_back(ParseByteFault(b));
    Take(o, "cancelAfterBlocks", &f->cancelAfterBlocks);
    Take(o, "neverPromptForFile", &f->neverPromptForFile);
    Take(o, "silentAfterRestart", &f->silentAfterRestart);
    if (o.contains("noReply"))
        for (const json& a : o.at("noReply"))
            f->noReplyAddresses.push_back(static_cast<std::uint16_t>(Number(a, 0xFFFF)));
    Take(o, "replyDelayMs", &f->replyDelayMs);
    Take(o, "vanishAtMs", &f->vanishAtMs);
    Take(o, "vanishAtTransferByte", &f->vanishAtTransferByte);
    Take(o, "vanishForGood", &f->vanishForGood);
    Take(o, "goneAfterRestart", &f->goneAfterRestart);
    Take(o, "lostRadioAnswers", &f->lostRadioAnswers);
    Take(o, "brokenApplication", &f->brokenApplication);
}

void ParseDelivery(const json& o, Delivery* d) {
    Take(o, "packetBytes", &d->packetBytes);
    Take(o, "packetGapMs", &d->packetGapMs);
    Take(o, "lineGapMs", &d->lineGapMs);
    Take(o, "jitterMs", &d->jitterMs);
    Take(o, "seed", &d->seed);
    // Checked after all keys are taken, so the limit applies to the value the Delivery ends up
    // with, not only to a value given here.
    if (d->packetBytes > kMaxPacketBytes)
        throw std::out_of_range("delivery.packetBytes must be 0..64");
}

}  // namespace

bool ParseProfile(const std::string& text, Profile* p, std::string* error) {
    try {
        // The third argument keeps exceptions on, so a syntax error reaches the catch below with
        // nlohmann's message.
        const json o = json::parse(text, nullptr, true, /*ignore_comments=*/true);
        if (!o.is_object()) throw std::invalid_argument("the profile is not a JSON object");
        if (o.contains("start")) p->start = ParseProgram(o.at("start").get<std::string>());
        Take(o, "announceAtFirstOpen", &p->announceAtFirstOpen);
        Take(o, "platform", &p->platform);
        Take(o, "platformText", &p->platformText);
        Take(o, "model", &p->model);
        Take(o, "databaseRevision", &p->databaseRevision);
        Take(o, "password", &p->password);
        Take(o, "firmwareRevision", &p->firmwareRevision);
        Take(o, "autobootloaderRevision", &p->autobootloaderRevision);
        Take(o, "installedFirmwareRevision", &p->installedFirmwareRevision);
        Take(o, "installedBootloaderRevision", &p->installedBootloaderRevision);
        Take(o, "operationalMode", &p->operationalMode);
        if (o.contains("radio")) {
            const std::string r = o.at("radio").get<std::string>();
            if (r == "none")
                p->radio = RadioModule::None;
            else if (r == "external")
                p->radio = RadioModule::External;
            else if (r == "internal")
                p->radio = RadioModule::Internal;
            else
                throw std::invalid_argument("radio must be none, external or internal");
        }
        if (o.contains("autobootloader")) {
            const json& a = o.at("autobootloader");
            Take(a, "printId", &p->autobootloaderPrintsId);
            Take(a, "printPrompt", &p->autobootloaderPrintsPrompt);
        }
        if (o.contains("minibootloader")) {
            const json& m = o.at("minibootloader");
            Take(m, "printId", &p->minibootloaderPrintsId);
            Take(m, "printPrompt", &p->minibootloaderPrintsPrompt);
        }
        Take(o, "fileDonePrompt", &p->fileDonePrompt);
        Take(o, "echo", &p->echo);
        Take(o, "keyByKeyMenu", &p->keyByKeyMenu);
        // JSON object keys are always strings, so each key is wrapped back into a json and parsed
        // by Number's string path: {"0x2100": 5} sets address 8448 to 5. Keys that name the same
        // address, such as "0x10" and "16", land on one entry, and the one iterated later wins.
        auto takePoints = [](const json& from, std::map<std::uint16_t, std::uint16_t>& to) {
            for (const auto& [key, value] : from.items())
                to[static_cast<std::uint16_t>(Number(json(key), 0xFFFF))] =
                    static_cast<std::uint16_t>(Number(value, 0xFFFF));
        };
        if (o.contains("points")) takePoints(o.at("points"), p->points);
        if (o.contains("bytePoints"))
            for (const json& a : o.at("bytePoints"))
                p->bytePoints.push_back(static_cast<std::uint16_t>(Number(a, 0xFFFF)));
        if (o.contains("installedPoints"))
            takePoints(o.at("installedPoints"), p->installedPoints.emplace());
        if (o.contains("installedDatabaseRevision"))
            p->installedDatabaseRevision =
                static_cast<std::uint16_t>(Number(o.at("installedDatabaseRevision"), 0xFFFF));
        if (o.contains("refuse"))
            for (const json& r : o.at("refuse")) {
                RefusalRule rule;
                rule.address = static_cast<std::uint16_t>(Number(r.at("point"), 0xFFFF));
                // Absent "on" means both. The two tests below give read: reads only; write: writes
                // only; both: reads and writes.
                const std::string on = r.value("on", std::string("both"));
                if (on != "read" && on != "write" && on != "both")
                    throw std::invalid_argument("refuse.on must be read, write or both");
                rule.reads = on != "write";
                rule.writes = on != "read";
                Take(r, "status", &rule.status);
                Take(r, "times", &rule.times);
                p->refusals.push_back(rule);
            }
        Take(o, "unknownPointStatus", &p->unknownPointStatus);
        Take(o, "badValueStatus", &p->badValueStatus);
        if (o.contains("timing")) {
            const json& t = o.at("timing");
            Take(t, "restartDelayMs", &p->timing.restartDelayMs);
            Take(t, "announceDelayMs", &p->timing.announceDelayMs);
            Take(t, "announceAfterReturnMs", &p->timing.announceAfterReturnMs);
            Take(t, "requestIntervalMs", &p->timing.requestIntervalMs);
            Take(t, "requestLimit", &p->timing.requestLimit);
            Take(t, "charTimeoutMs", &p->timing.charTimeoutMs);
            Take(t, "blockTimeoutMs", &p->timing.blockTimeoutMs);
        }
        if (o.contains("delivery")) ParseDelivery(o.at("delivery"), &p->delivery);
        if (o.contains("faults")) ParseFaults(o.at("faults"), &p->faults);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Binary mode hands the bytes to the JSON parser unchanged.
bool LoadProfile(const std::string& path, Profile* profile, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseProfile(text.str(), profile, error);
}

}  // namespace sim

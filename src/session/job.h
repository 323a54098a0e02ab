// What a face asks of one controller, built once from its inputs (the command line's options)
// before the controller is read, and sequenced by a JobRun once it is identified. One of: the
// operational mode; a backup or a restore (or its preview) of the categories named; an update
// of the named entry's components, the custom Lua file and the standby picture, its
// configuration kept across it on request. A controller that stays in its autobootloader gets
// the named update through it (the rescue).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

struct Job {
    // The controller's port, by the name the face shows.
    std::wstring port;
    // The package the update and the contract come from (read for the controller identified).
    std::wstring package;
    // The update entry, by its label; the job's contract is its.
    std::optional<std::wstring> update;
    // The components wanted of it, one ComponentBit each.
    std::uint8_t components = 0;
    // A custom Lua file and a standby picture to send with it (each checked when the job
    // starts; a refused one is told, and the rest still goes).
    std::optional<std::wstring> customLua;
    std::optional<std::wstring> standby;
    // Every category backed up into a new file of this folder before the update, and written
    // back once the controller runs it. `keepOwner` names the file (the controller's USB serial
    // number, else its port's own name).
    std::optional<std::wstring> keepFolder;
    std::wstring keepOwner;
    // A backup into this file, or a restore from this one, of the categories `groups` names.
    std::optional<std::wstring> backup;
    std::optional<std::wstring> restore;
    std::optional<std::wstring> groups;
    // With `restore`: the file is only compared with the controller.
    bool preview = false;
    // The operational mode to set.
    std::optional<unsigned> mode;
    // The password the technician gave for the controller's configuration (0: none).
    std::uint32_t password = 0;
};

}  // namespace tw

// Port names and device paths, kept apart from the backends so both can be checked anywhere.
#pragma once

#include <string>
#include <vector>

namespace tw {

// Where `name` goes in a list kept sorted by length first, then by character order, so COM9
// comes before COM10. -1 when the list already holds exactly that name.
int SortedInsertPosition(const std::vector<std::wstring>& items, const std::wstring& name);

// "com5" -> "\\.\COM5": Windows device names are case-insensitive, and the upper-case form
// lets the connected port be recognised whatever case the user typed. At most 128 characters.
std::wstring WindowsDevicePath(const std::wstring& name);

// "ttyACM0" -> "/dev/ttyACM0"; a name holding '/' is already a path. Linux names are
// case-sensitive and are kept as given.
std::wstring PosixDevicePath(const std::wstring& name);

// What makes two device paths the same port, for telling two spellings of one port apart
// from two ports: on Linux the device they open (a link followed, a node under another name),
// on Windows the path. Each backend has its own.
std::wstring SamePortKey(const std::wstring& devicePath);

}  // namespace tw

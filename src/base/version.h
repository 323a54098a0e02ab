// The program's own revision, as shown and as written into backup files.
#pragma once

namespace tw {

inline constexpr wchar_t kVersionText[] = L"3.2.0-37-5v45a5z";

}  // namespace tw

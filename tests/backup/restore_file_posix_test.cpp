// Paths a restore must refuse without waiting on them or reading them whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "backup/restore_file.h"
#include "backup_fixtures.h"
#include "base/text_format.h"

namespace tw {
namespace {

TEST(RestoreFilePosixTest, SpecialFilesAndHugeFilesAreRefusedUnread) {
    test::TempFolder folder;
    const std::string fifo = (folder.path() / "fifo.zbk").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: an open that waits would hang

    const std::string socketPath = (folder.path() / "sock.zbk").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The `{}` zero-fill plus copying at most size minus one bytes keeps `sun_path` terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket's entry at `socketPath`, so the restore meets it as a path on
    // disk.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Sparse: 4 GiB that take no room.
    const std::string huge = (folder.path() / "huge.zbk").string();
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Shifting an `off_t` rather than an `int` keeps 4 << 30 from overflowing 32 bits.
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);

    // Each path is paired with the exact reason the restore must give. `/dev/zero` never ends, so
    // reading it whole would never finish.
    const std::pair<std::string, std::wstring> cases[] = {
        {fifo, L"a named pipe or a socket, not a regular file"},
        {socketPath, L"a named pipe or a socket, not a regular file"},
        {"/dev/zero", L"a device, not a regular file"},
        {huge, L"larger than 16 MiB, the most a backup file may hold"},
    };
    for (const auto& [path, reason] : cases) {
        test::RecordingLog log;
        ContractDocument doc;
        const RestoreFileResult r =
            LoadRestoreDocument(log, test::ControllerInfo(21, 163, 3), 0, FromUtf8(path), doc);
        // `opened` stays false because each path is refused on what it is, before any of it is
        // read.
        EXPECT_FALSE(r.opened) << path;
        EXPECT_EQ(r.reason, reason) << path;
        // The refusal reaches the caller only through the result's reason; nothing is logged.
        EXPECT_TRUE(log.entries.empty()) << path;
    }
    ::close(sock);
}

}  // namespace
}  // namespace tw

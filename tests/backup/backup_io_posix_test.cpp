#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "backup/backup_file.h"
#include "backup_fixtures.h"
#include "base/files.h"
#include "base/text_format.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A file-size limit makes the write itself fail half-way, which permissions cannot do for root.
TEST(BackupIoPosixTest, WriteFailingHalfWayLeavesTheOldFile) {
    test::TempFolder folder;
    std::wstring path = folder.File("unit.zbk");
    std::ofstream(folder.path() / "unit.zbk") << "old backup";

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::wstring reason;
    bool written = ReplaceFileContents(ExamineFileTarget(path), std::string(100000, 'x'), reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.empty());
    std::string text;
    ReadRefusal why;
    ASSERT_TRUE(ReadWholeFile(path, 1 << 20, text, why));
    EXPECT_EQ(text, "old backup");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"unit.zbk"});
}

std::string Contents(const fs::path& path) {
    std::string text;
    ReadRefusal why;
    ReadWholeFile(FromUtf8(path.string()), 1 << 20, text, why);
    return text;
}

// Every name under the folder with what a file holds (special files are not opened).
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().string() + " " +
                        (e.is_regular_file() && !e.is_symlink() ? Contents(e.path()) : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// Where a backup may go. Each row prepares its target in a fresh folder and names the file a
// save must leave holding the backup (links followed, the old file's permissions kept), or the
// line that refuses it; a refused target is left as it was, and nothing else stays behind.
TEST(BackupIoPosixTest, TargetsAreCheckedAndLinksFollowed) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        bool needsNonRoot;  // permissions do not stop root
        // Prepares the folder; returns the path given to -b.
        std::function<fs::path(const fs::path&)> prepare;
        const char* written;  // the file that holds the backup afterwards, in the folder
        unsigned mode;        // its permissions, 0: whatever a new file gets
        // The refusal, made from the -b path and the folder.
        std::function<std::wstring(const std::wstring&, const std::wstring&)> refusal;
    };
    auto plain = [](const char* name) {
        return [name](const fs::path& dir) { return dir / name; };
    };
    // Run by root, the file belongs to someone else, whom it must keep.
    auto file = [root](const char* name, unsigned mode) {
        return [name, mode, root](const fs::path& dir) {
            std::ofstream(dir / name) << "older";
            ::chmod((dir / name).c_str(), mode);
            if (root && ::chown((dir / name).c_str(), 65534, 65534) != 0) ADD_FAILURE();
            return dir / name;
        };
    };
    auto text = [](TextId id) {
        return
            [id](const std::wstring& path, const std::wstring&) { return Format(Text(id), path); };
    };
    const std::wstring denied = FromUtf8(std::strerror(EACCES));
    const Row rows[] = {
        {"new file", false, plain("new.zbk"), "new.zbk", 0, nullptr},
        {"file of mode 0640", false, file("old.zbk", 0640), "old.zbk", 0640, nullptr},
        {"link to a file", false,
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             std::ofstream(dir / "real" / "a.zbk") << "older";
             ::chmod((dir / "real" / "a.zbk").c_str(), 0600);
             fs::create_symlink("real/a.zbk", dir / "link.zbk");
             return dir / "link.zbk";
         },
         "real/a.zbk", 0600, nullptr},
        {"link to a file not made yet", false,
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             fs::create_symlink(dir / "real" / "b.zbk", dir / "link.zbk");
             return dir / "link.zbk";
         },
         "real/b.zbk", 0, nullptr},
        {"folder", false,
         [](const fs::path& dir) {
             fs::create_directory(dir / "sub.zbk");
             return dir / "sub.zbk";
         },
         nullptr, 0, text(TextId::BackupTargetFolder)},
        {"fifo", false,
         [](const fs::path& dir) {
             ::mkfifo((dir / "pipe.zbk").c_str(), 0600);
             return dir / "pipe.zbk";
         },
         nullptr, 0, text(TextId::BackupTargetPipe)},
        {"missing folder", false, plain("gone/x.zbk"), nullptr, 0,
         [](const std::wstring& path, const std::wstring& folder) {
             return Format(Text(TextId::BackupCannotCreate), path, folder + L"/gone",
                           FromUtf8(std::strerror(ENOENT)));
         }},
        // Written in place: the folder takes no new name, the file itself may be written.
        {"writable file in a read-only folder", true,
         [](const fs::path& dir) {
             std::ofstream(dir / "ro" / "x.zbk") << "older";
             ::chmod((dir / "ro" / "x.zbk").c_str(), 0640);
             return dir / "ro" / "x.zbk";
         },
         "ro/x.zbk", 0640, nullptr},
        {"new file in a read-only folder", true, plain("ro/new.zbk"), nullptr, 0,
         [denied](const std::wstring& path, const std::wstring& folder) {
             return Format(Text(TextId::BackupCannotCreate), path, folder + L"/ro", denied);
         }},
        {"read-only file", true, file("locked.zbk", 0444), nullptr, 0,
         [denied](const std::wstring& path, const std::wstring&) {
             return Format(Text(TextId::BackupCannotWrite), path, denied);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsNonRoot && root) continue;
        test::TempFolder folder;
        const fs::path dir = folder.path();
        fs::create_directory(dir / "ro");
        const fs::path given = row.prepare(dir);
        ::chmod((dir / "ro").c_str(), 0555);
        const std::vector<std::string> before = Listing(dir);
        const std::wstring path = FromUtf8(given.string());
        const std::wstring folderText = FromUtf8(dir.string());

        struct stat owner {};
        if (row.written) ::stat((dir / row.written).c_str(), &owner);
        const auto refused = BackupTargetRefusal(path);
        test::RecordingLog log;
        const SaveResult r =
            SaveBackupFile(log, ContractDocument{}, test::ControllerInfo(21, 163, 3), path);
        if (row.refusal) {
            const std::wstring expected = row.refusal(path, folderText);
            EXPECT_EQ(refused.value_or(TextRef(L"(none)")).Resolve(), expected);
            EXPECT_FALSE(r.saved);
            EXPECT_EQ(r.message.Resolve(), expected);
        } else {
            EXPECT_EQ(refused, std::nullopt);
            EXPECT_TRUE(r.saved) << ToUtf8(r.message.Resolve());
            EXPECT_NE(Contents(dir / row.written).find("\"contract_version\""), std::string::npos);
            if (row.mode) {
                struct stat now {};
                ::stat((dir / row.written).c_str(), &now);
                EXPECT_EQ(now.st_mode & 0777, row.mode);
                EXPECT_EQ(now.st_uid, owner.st_uid);
                EXPECT_EQ(now.st_gid, owner.st_gid);
            }
            // A link stays a link.
            EXPECT_EQ(fs::is_symlink(given), fs::path(row.written) != given.filename());
        }
        ::chmod((dir / "ro").c_str(), 0755);
        const std::vector<std::string> after = Listing(dir);
        if (row.refusal) {
            EXPECT_EQ(after, before);
        }
        for (const std::string& entry : after) EXPECT_EQ(entry.find(".tmp-"), std::string::npos);
    }
}

// A file with other names keeps them: each name shows the backup, none the older contents.
TEST(BackupIoPosixTest, AFileWithSeveralHardLinksIsWrittenInPlace) {
    test::TempFolder folder;
    const fs::path dir = folder.path();
    std::ofstream(dir / "site-copy.zbk") << "older";
    fs::create_hard_link(dir / "site-copy.zbk", dir / "backup.zbk");
    test::RecordingLog log;
    const SaveResult r = SaveBackupFile(log, ContractDocument{}, test::ControllerInfo(21, 163, 3),
                                        FromUtf8((dir / "backup.zbk").string()));
    ASSERT_TRUE(r.saved) << ToUtf8(r.message.Resolve());
    EXPECT_EQ(fs::hard_link_count(dir / "backup.zbk"), 2u);
    EXPECT_NE(Contents(dir / "site-copy.zbk").find("\"contract_version\""), std::string::npos);
    EXPECT_EQ(Contents(dir / "site-copy.zbk"), Contents(dir / "backup.zbk"));
}

// A device is refused before anything could replace it, whoever runs the program.
TEST(BackupIoPosixTest, ADeviceIsNoBackupFile) {
    EXPECT_EQ(BackupTargetRefusal(L"/dev/null")->Resolve(),
              Format(Text(TextId::BackupTargetDevice), std::wstring(L"/dev/null")));
}

}  // namespace
}  // namespace tw

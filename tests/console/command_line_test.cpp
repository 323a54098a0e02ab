/*
 * These tests cover the console's command line: GetOpt, the scanner that hands out options one
 * letter at a time, and ParseCommandLine, which checks the options together and writes its
 * messages through a callback. Parse calls ParseCommandLine, wraps every level-2 message in Bold
 * so an error can be told from plain text, and returns whether the run goes on along with the
 * filled options. Most tests are tables, and each row checks both the go-on flag and the exact
 * output. The language base is shared, so the French test sets English back when it ends.
 */
#include "console/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup_fixtures.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "package/components.h"
#include "protocol/model_names.h"
#include "test_paths.h"

namespace tw {
namespace {

// An error as the tests write it, to tell it from plain text.
std::wstring Bold(std::wstring_view text) {
    // The markers only need to be something the parser never writes, so errors and plain text can
    // be told apart in one string.
    return L"[b]" + std::wstring(text) + L"[/b]";
}

// goOn is ParseCommandLine's result, out is every message joined in order, and options is what the
// parser filled in.
struct ParseOutcome {
    bool goOn;
    std::wstring out;
    CommandLineOptions options;
};

ParseOutcome Parse(std::vector<std::wstring> args) {
    ParseOutcome r;
    // Only level 2 is marked, so any other level shows up unmarked in out.
    r.goOn = ParseCommandLine(args, r.options, [&](int level, const std::wstring& t) {
        r.out += level == 2 ? Bold(t) : t;
    });
    return r;
}

std::wstring ExistingFile() {
    // The path is built once, but the file is written on every call, so it exists whichever test
    // runs first.
    static const std::string path = test::BinaryDir() + "/cli_existing.bin";
    std::ofstream(path) << "x";
    return FromUtf8(path);
}

// Each row gives "letter;" for an option without an argument, "letter:argument;" for one with, and
// "?message;" for an error. "-c" takes "COM5" either attached or as the next word, and "-h" takes
// none. The rows show that "--", a lone "-" and a plain word each end the scan, so the "-h" after
// them is never seen. A "-" inside a group also ends the scan. An option that needs an argument
// takes the next word even if it starts with a dash.
TEST(GetOptTest, ScansLikeTheClassicScanner) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring expect;  // letter:argument pairs, '?' with the message
    } cases[] = {
        {{L"-cCOM5"}, L"c:COM5;"},
        {{L"-c", L"COM5"}, L"c:COM5;"},
        {{L"-hv"}, L"h;v;"},
        {{L"-1", L"-6", L"x", L"-h"}, L"1;6:x;h;"},
        {{L"-q"}, L"?illegal option -- q\n;"},
        {{L"-c"}, L"?option requires an argument -- c\n;"},
        {{L"-:"}, L"?illegal option -- :\n;"},
        {{L"--", L"-h"}, L""},
        {{L"-", L"-h"}, L""},
        {{L"file", L"-h"}, L""},
        {{L"-h-v"}, L"h;"},
        {{L"-c", L"-h"}, L"c:-h;"},
    };
    for (const Case& c : cases) {
        GetOpt scan(c.args);
        std::wstring got;
        // Next returns -1 once the options end, and '?' for an error, with the text in Message.
        for (int ch; (ch = scan.Next()) != -1;) {
            if (ch == '?') {
                got += L"?" + scan.Message() + L";";
                continue;
            }
            got += static_cast<wchar_t>(ch);
            if (scan.Argument()) got += L":" + *scan.Argument();
            got += L";";
        }
        EXPECT_EQ(got, c.expect) << ToUtf8(c.args[0]);
    }
}

// Each row lists the arguments, whether the run goes on, and the exact output. With no arguments
// at all, the run goes on with nothing written. An error ends each message with "\r\n" inside the
// bold markers. Some rows show that one option alone can pass while the same option next to
// another is refused, so the rules are checked across options, not one at a time. Files that must
// exist use ExistingFile, and refused paths use a folder that is not there.
TEST(ParseCommandLineTest, FailureTable) {
    const std::wstring f = ExistingFile();
    const std::wstring missing = L"/nonexistent/dir/file.zpk";
    struct Case {
        std::vector<std::wstring> args;
        bool goOn;
        std::wstring out;
    } cases[] = {
        {{}, true, L""},
        {{L"-g", L"*"}, true, L""},
        {{L"-p", L"12"}, true, L""},
        {{L"-v"}, false, L"\r\nTarnwick 3.2.0-37-5v45a5z\r\n"},
        {{L"-q"}, false, Bold(L"illegal option -- q\n\r\n")},
        {{L"-m", L"7"}, false, Bold(L"ERROR: UNSUPPORTED MODE '7'\r\n")},
        {{L"-m", L""}, false, Bold(L"ERROR: UNSUPPORTED MODE ''\r\n")},
        {{L"-c", L"COM5", L"-m", L"3x"}, true, L""},
        {{L"-m", L"3"}, false, Bold(L"Comm port parameter required\r\n")},
        {{L"-f", missing},
         false,
         Bold(Format(L"ERROR: %s FILE '%s' DOES NOT EXIST\r\n", L"ZPK", missing))},
        {{L"-l", missing},
         false,
         Bold(Format(L"ERROR: %s FILE '%s' DOES NOT EXIST\r\n", L"LUA", missing))},
        {{L"-s", missing},
         false,
         Bold(Format(L"ERROR: %s FILE '%s' DOES NOT EXIST\r\n", L"STANDBY IMAGE", missing))},
        {{L"-r", missing},
         false,
         Bold(Format(L"ERROR: %s FILE '%s' DOES NOT EXIST\r\n", L"RESTORE", missing))},
        {{L"-r", L""}, false, Bold(L"ERROR: RESTORE FILE '' DOES NOT EXIST\r\n")},
        {{L"-c", L"COM5", L"-r", f}, false, Bold(L"No ZPK file specified\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-b", L"x.zbk", L"-o", L"i"},
         false,
         Bold(L"Cannot apply updates AND do a save/restore. Pick one mode.\r\n")},
        {{L"-c", L"COM5", L"-o", L"xyz"}, false, Bold(L"Update operation missing options\r\n")},
        // Two jobs at once: one of them would silently not run.
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-b", L"x.zbk", L"-r", f},
         false,
         Bold(L"ERROR: ONLY ONE ARCHIVE OPERATION AT A TIME: EITHER -b OR -r, NOT BOTH\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-f", f, L"-b", L"x.zbk"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -b\r\n")},
        {{L"-c", L"COM5", L"-r", f, L"-m", L"2"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -r\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-u", L"Name"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -u\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-o", L"i"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -o\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-g", L"*", L"-p", L"1"}, true, L""},
        // A preview is of a restore: with anything else, or alone, it would preview nothing.
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-r", f, L"-t"}, true, L""},
        {{L"-t"}, false, Bold(L"ERROR: -t PREVIEWS A RESTORE; IT IS ONLY GIVEN WITH -r\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-b", L"x.zbk", L"-t"},
         false,
         Bold(L"ERROR: -t PREVIEWS A RESTORE; IT IS ONLY GIVEN WITH -r\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-t"},
         false,
         Bold(L"ERROR: -t PREVIEWS A RESTORE; IT IS ONLY GIVEN WITH -r\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-t"},
         false,
         Bold(L"ERROR: -t PREVIEWS A RESTORE; IT IS ONLY GIVEN WITH -r\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-r", f, L"-t"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -r\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-b", L"x.zbk", L"-r", f, L"-t"},
         false,
         Bold(L"ERROR: ONLY ONE ARCHIVE OPERATION AT A TIME: EITHER -b OR -r, NOT BOTH\r\n")},
        // The configuration is kept across an update, into a folder that is there.
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-k", L"."}, true, L""},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-k", missing},
         false,
         Bold(L"ERROR: -k NEEDS AN EXISTING FOLDER TO KEEP THE CONFIGURATION IN, NOT '" + missing +
              L"'\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-k", f},
         false,
         Bold(L"ERROR: -k NEEDS AN EXISTING FOLDER TO KEEP THE CONFIGURATION IN, NOT '" + f +
              L"'\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-r", f, L"-k", L"."},
         false,
         Bold(L"ERROR: -k KEEPS THE CONFIGURATION ACROSS AN UPDATE; IT IS ONLY GIVEN WITH -u, NOT "
              L"WITH -b, -r OR -m\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-g", L"*", L"-b", L"x.zbk", L"-k", L"."},
         false,
         Bold(L"ERROR: -k KEEPS THE CONFIGURATION ACROSS AN UPDATE; IT IS ONLY GIVEN WITH -u, NOT "
              L"WITH -b, -r OR -m\r\n")},
        {{L"-c", L"COM5", L"-m", L"2", L"-k", L"."},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -k\r\n")},
        {{L"-f", FromUtf8(test::BinaryDir())},
         false,
         Bold(Format(L"ERROR: ZPK FILE '%s' IS NOT A REGULAR FILE (a directory)\r\n",
                     FromUtf8(test::BinaryDir())))},
        {{L"-c", L"COM5", L"-o", L"xyz", L"-l", f}, true, L""},
        {{L"-c", L"COM5"}, true, L""},
        // Listing needs no port and no job.
        {{L"-L"}, true, L""},
        {{L"-c", L"usb:A1,path:1-2.3", L"-m", L"6"}, true, L""},
        {{L"-c", L"COM5,usb:", L"-m", L"6"},
         false,
         Bold(L"ERROR: EMPTY PORT NAME IN 'COM5,usb:'\r\n")},
        {{L"-c", L"path:", L"-m", L"6"}, false, Bold(L"ERROR: EMPTY PORT NAME IN 'path:'\r\n")},
        {{L"-cCOM5", L"-f", f, L"-u", L"Name", L"-o", L"bio"}, true, L""},
        // An update named with nothing to send from it.
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name"}, false, Bold(L"ERROR: Nothing to upload\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"xyz"},
         false,
         Bold(L"ERROR: Nothing to upload\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-l", f}, true, L""},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-g", L"*", L"-b", L"x.zbk"}, true, L""},
        {{L"-c", L"COM5,COM6", L"-f", f, L"-g", L"*", L"-b", L"room.zbk"},
         false,
         Bold(L"ERROR: With several ports, the backup file name 'room.zbk' must contain {port}, "
              L"which is replaced by each port's name\r\n")},
        {{L"-c", L"COM5,COM6", L"-f", f, L"-g", L"*", L"-b", L"room-{port}.zbk"}, true, L""},
        {{L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-b", L"room.zbk"}, true, L""},
        {{L"-c", L"a/b,a:b", L"-f", f, L"-g", L"*", L"-b", L"{port}.zbk"},
         false,
         Bold(L"ERROR: The ports a/b and a:b would write the same backup file a_b.zbk\r\n")},
        {{L"-c", L"COM5,COM6", L"-m", L"6", L"-b", L"room.zbk"},
         false,
         Bold(L"ERROR: -m SETS THE OPERATIONAL MODE ONLY; IT CANNOT BE COMBINED WITH -b\r\n")},
        // A station finds its ports itself; -n counts its controllers.
        {{L"-w", L"-m", L"6"}, true, L""},
        {{L"-w", L"-n", L"3", L"-c", L"usb:A1", L"-m", L"6"}, true, L""},
        {{L"-n", L"3", L"-c", L"COM5", L"-m", L"6"},
         false,
         Bold(L"ERROR: -n COUNTS THE CONTROLLERS OF A STATION RUN; IT NEEDS -w\r\n")},
        // A service option given twice: the one meant cannot be told. Twice the same is one.
        {{L"-w", L"-n", L"3", L"-n", L"4", L"-m", L"6"},
         false,
         Bold(L"ERROR: -n IS GIVEN TWICE, AS '3' AND AS '4'; GIVE IT ONCE\r\n")},
        {{L"-w", L"-n", L"3", L"-n", L"3", L"-m", L"6"}, true, L""},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-k", L".", L"-k", missing},
         false,
         Bold(L"ERROR: -k IS GIVEN TWICE, AS '.' AND AS '" + missing + L"'; GIVE IT ONCE\r\n")},
        {{L"-c", L"COM5", L"-f", f, L"-u", L"Name", L"-o", L"i", L"-k", L".", L"-k", L"."},
         true,
         L""},
        {{L"-c", L"COM5", L"-m", L"6", L"-R", L"a.jsonl", L"-R", L"b.jsonl"},
         false,
         Bold(L"ERROR: -R IS GIVEN TWICE, AS 'a.jsonl' AND AS 'b.jsonl'; GIVE IT ONCE\r\n")},
        // The classic options keep the last of their values, as scripts may rely on.
        {{L"-c", L"COM5", L"-c", L"COM6", L"-m", L"1", L"-m", L"6"}, true, L""},
        // Nothing there, a folder on the way that is a file: the fixed line.
        {{L"-r", f + L"/room.zbk"},
         false,
         Bold(Format(L"ERROR: %s FILE '%s' DOES NOT EXIST\r\n", L"RESTORE", f + L"/room.zbk"))},
        {{L"-w", L"-f", f, L"-g", L"*", L"-b", L"room.zbk"},
         false,
         Bold(L"ERROR: With -w, the backup file name 'room.zbk' must contain {serial} or {port}, "
              L"replaced by each controller's USB serial number or name\r\n")},
        {{L"-w", L"-f", f, L"-g", L"*", L"-b", L"backups/{serial}.zbk"}, true, L""},
        // A service record is of the controllers a job serves.
        {{L"-c", L"COM5", L"-m", L"6", L"-R", L"records.jsonl"}, true, L""},
        {{L"-w", L"-n", L"2", L"-m", L"6", L"-R", L"records.jsonl"}, true, L""},
        {{L"-R", L"records.jsonl"}, false, Bold(L"Comm port parameter required\r\n")},
        {{L"-f", f, L"-i", L"-R", L"records.jsonl"},
         false,
         Bold(
             L"ERROR: -R RECORDS THE CONTROLLERS A JOB SERVES; IT IS NOT GIVEN WITH -i OR -L\r\n")},
        {{L"-L", L"-R", L"records.jsonl"},
         false,
         Bold(
             L"ERROR: -R RECORDS THE CONTROLLERS A JOB SERVES; IT IS NOT GIVEN WITH -i OR -L\r\n")},
    };
    for (const Case& c : cases) {
        ParseOutcome r = Parse(c.args);
        std::string label;
        // The label joins the arguments, so a failing row can be found in the output.
        for (const std::wstring& a : c.args) label.append(ToUtf8(a)).append(" ");
        EXPECT_EQ(r.goOn, c.goOn) << label;
        EXPECT_EQ(r.out, c.out) << label;
    }
}

// A count is digits only: the number reader alone would pass over blanks and a sign.
// Every refusal comes from the string table: the scanner's, an option's own and the rules'.
TEST(ParseCommandLineTest, RefusalsAreSaidInTheCurrentLanguage) {
    // Each row is an error from a different source: the scanner, an option's own check, or a rule
    // across options. All of them must come out in French.
    const std::wstring f = ExistingFile();
    const struct {
        std::vector<std::wstring> args;
        std::wstring french;
    } cases[] = {
        {{L"-q"}, L"option non reconnue -- q\n"},
        {{L"-c"}, L"l'option requiert un argument -- c\n"},
        {{L"-c", L"COM5", L"stray"}, L"option non reconnue -- stray\n"},
        {{L"-m", L"7"}, L"ERREUR : MODE NON PRIS EN CHARGE '7'"},
        {{L"-s", L"/nonexistent/a.bmp"},
         L"ERREUR : LE FICHIER IMAGE DE VEILLE '/nonexistent/a.bmp' N'EXISTE PAS"},
        {{L"-m", L"3"}, L"Paramètre de port de communication requis"},
        {{L"-i"}, L"Aucun fichier ZPK indiqué"},
        {{L"-c", L"A,B,A", L"-m", L"2"}, L"ERREUR : LE PORT 'A' EST NOMMÉ DEUX FOIS"},
        {{L"-c", L"COM5", L"-f", f, L"-b", L"x.zbk", L"-o", L"i"},
         L"Impossible d'appliquer des mises à jour ET de faire une sauvegarde/restauration. "
         L"Choisissez un mode."},
        {{L"-c", L"COM5", L"-o", L"xyz"}, L"Options manquantes pour la mise à jour"},
    };
    // Every expectation here is EXPECT, not ASSERT, so the loop always reaches the line that sets
    // English back, even when a row fails.
    SetLanguageBase(kLangFrench);
    for (const auto& c : cases) {
        const ParseOutcome r = Parse(c.args);
        EXPECT_FALSE(r.goOn) << ToUtf8(c.french);
        EXPECT_EQ(r.out, Bold(c.french + L"\r\n"));
    }
    SetLanguageBase(kLangEnglish);
}

TEST(ParseCommandLineTest, ControllerCountsOtherThanDigitsAreRefused) {
    // "0" is below the range and "100001" above it. The blanks, the signs and the empty text are
    // refused even though the number inside would be in range.
    for (const wchar_t* count : {L"0", L"2x", L"-1", L" 3", L"+3", L"\t3", L"100001", L""}) {
        const ParseOutcome r = Parse({L"-w", L"-n", count, L"-m", L"6"});
        EXPECT_FALSE(r.goOn) << ToUtf8(count);
        EXPECT_EQ(
            r.out,
            Bold(Format(L"ERROR: -n TAKES A NUMBER OF CONTROLLERS FROM 1 TO 100000, NOT '%s'\r\n",
                        count)));
    }
    // The upper bound itself is accepted and lands in stationCount.
    EXPECT_EQ(Parse({L"-w", L"-n", L"100000", L"-m", L"6"}).options.stationCount, 100000u);
}

// What the scan leaves is refused, named as the scanner names an option it does not know: left
// unread, it would drop what it asked for (a restore would run for real, not as a preview).
TEST(ParseCommandLineTest, ArgumentsTheScanLeavesAreRefused) {
    const std::wstring f = ExistingFile();
    // These arguments are a valid restore on their own, so any refusal comes from the tail.
    const std::vector<std::wstring> restore = {L"-c", L"COM5", L"-f", f, L"-g", L"*", L"-r", f};
    struct Case {
        std::vector<std::wstring> tail;  // after the restore's options
        // When refused is set, the message names that exact word, and only one refusal is written.
        const wchar_t* refused;          // the argument named; null: accepted
    } cases[] = {
        {{L"--dry-run"}, L"--dry-run"},
        {{L"--", L"-t"}, L"-t"},
        {{L"--", L"preview"}, L"preview"},
        {{L"preview"}, L"preview"},
        {{L"preview", L"-t"}, L"preview"},
        {{L"-"}, L"-"},
        {{L"-", L"-t"}, L"-"},
        {{L"-t-x"}, L"-t-x"},
        {{L"--preview=yes", L"-t"}, L"--preview=yes"},
        {{L"", L"-t"}, L"-t"},
        // Nothing is left: the end of the options, or arguments that carry nothing.
        {{L"--"}, nullptr},
        {{L"-t", L"--"}, nullptr},
        {{L""}, nullptr},
        {{L"--", L""}, nullptr},
    };
    // The rows show that an empty argument ends the scan without being refused itself, while
    // whatever follows it is refused ("", "-t" refuses "-t"). A lone "--" or "--" followed by ""
    // leaves nothing, so the run goes on.
    for (const Case& c : cases) {
        std::vector<std::wstring> args = restore;
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        const ParseOutcome r = Parse(args);
        std::string label;
        for (const std::wstring& a : c.tail) label.append("'").append(ToUtf8(a)).append("' ");
        // The run goes on exactly when nothing was refused.
        EXPECT_EQ(r.goOn, c.refused == nullptr) << label;
        EXPECT_EQ(r.out, c.refused
                             ? Bold(L"illegal option -- " + std::wstring(c.refused) + L"\n\r\n")
                             : L"")
            << label;
    }
    // Without options the window would start: a stray word refuses it as well.
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"preview"}, {L"--dry-run"}, {L"-", L"-c", L"COM5"}}) {
        // The word refused is the first argument, even with "-c COM5" after a lone "-".
        const ParseOutcome r = Parse(args);
        EXPECT_FALSE(r.goOn) << ToUtf8(args[0]);
        EXPECT_EQ(r.out, Bold(L"illegal option -- " + args[0] + L"\n\r\n"));
    }
}

// A loop of links is no missing file: the technician is told what is wrong with the path.
TEST(ParseCommandLineTest, ALoopOfLinksIsSaidForWhatItIs) {
    test::TempFolder dir;
    const std::filesystem::path a = dir.path() / "a.zbk";
    const std::filesystem::path b = dir.path() / "b.zbk";
    std::error_code error;
    // a.zbk points to b.zbk and b.zbk back to a.zbk. Where links cannot be made, the test is
    // skipped rather than failed.
    std::filesystem::create_symlink(b, a, error);
    if (!error) std::filesystem::create_symlink(a, b, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const std::wstring loop = a.wstring();
    for (const auto& [option, what] :
         {std::pair{L"-r", L"RESTORE"}, std::pair{L"-f", L"ZPK"}, std::pair{L"-l", L"LUA"},
          std::pair{L"-s", L"STANDBY IMAGE"}}) {
        const ParseOutcome r = Parse({option, loop});
        EXPECT_FALSE(r.goOn) << ToUtf8(option);
        // Only the start and the end of the message are checked, because the reason inside the
        // parentheses comes from the system. The last seven characters are ")", "\r\n" and "[/b]".
        const std::wstring start =
            L"[b]" + Format(L"ERROR: %s FILE '%s' CANNOT BE READ (", what, loop);
        EXPECT_EQ(r.out.rfind(start, 0), 0u) << ToUtf8(r.out);
        EXPECT_EQ(r.out.substr(r.out.size() - 7), L")\r\n[/b]") << ToUtf8(r.out);
    }
}

TEST(ParseCommandLineTest, OnePortUnderTwoSpellingsIsRefused) {
    // The key stands for the device path a name resolves to.
    const PortKey key = [](const std::wstring& name) {
        return name.rfind(L"/dev/", 0) == 0 ? name : L"/dev/" + name;
    };
    // The same options are used for both calls. The second call must pass on its own, whatever the
    // first one left.
    CommandLineOptions options;
    std::wstring out;
    const auto write = [&](int level, const std::wstring& t) { out += level == 2 ? Bold(t) : t; };
    EXPECT_FALSE(
        ParseCommandLine({L"-c", L"ttyACM0,/dev/ttyACM0", L"-m", L"2"}, options, write, key));
    EXPECT_EQ(out, Bold(L"ERROR: PORTS 'ttyACM0' AND '/dev/ttyACM0' ARE THE SAME PORT\r\n"));
    out.clear();
    EXPECT_TRUE(ParseCommandLine({L"-c", L"ttyACM0,ttyACM1", L"-m", L"2"}, options, write, key));
    EXPECT_EQ(out, L"");
}

// Each controller of several, or of a station, gets a backup file of its own, named after its
// port or its USB serial number; one controller's file is the path as given.
TEST(ParseCommandLineTest, BackupPathOfEachPort) {
    // As the rows show, a port name drops its "/dev/" or "\\.\" prefix. Any other "/", ":", "\"
    // and the characters * ? " < > | become "_", and ".." becomes "__", so a name cannot add or
    // climb folders. With one port the pattern is returned untouched, "{port}" included. In a
    // station, an empty serial number is replaced by the port's name.
    const struct {
        const wchar_t* ports;  // null: a station
        const wchar_t* pattern;
        const wchar_t* port;
        const wchar_t* serial;
        const wchar_t* path;
    } cases[] = {
        {L"/dev/ttyACM0,/dev/ttyACM1", L"/b/{port}.zbk", L"/dev/ttyACM1", L"", L"/b/ttyACM1.zbk"},
        {L"/tmp/x/port,/tmp/y/port", L"/b/{port}.zbk", L"/tmp/x/port", L"", L"/b/_tmp_x_port.zbk"},
        {L"COM5,COM6", L"{port}/{port}.zbk", L"COM6", L"", L"COM6/COM6.zbk"},
        {L"\\\\.\\COM10,COM5", L"C:\\b\\{port}.zbk", L"\\\\.\\COM10", L"", L"C:\\b\\COM10.zbk"},
        {L"..,.", L"/b/{port}/x.zbk", L"..", L"", L"/b/__/x.zbk"},
        {L"a*b?c\"d<e>f|g,h", L"{port}", L"a*b?c\"d<e>f|g", L"", L"a_b_c_d_e_f_g"},
        {L"/dev/ttyACM0", L"/b/{port}.zbk", L"/dev/ttyACM0", L"", L"/b/{port}.zbk"},
        {nullptr, L"/b/{serial}.zbk", L"usb:A1", L"A1", L"/b/A1.zbk"},
        {nullptr, L"/b/{port}-{serial}.zbk", L"usb:A1", L"A1", L"/b/usb_A1-A1.zbk"},
        // No serial number: the port's name stands in.
        {nullptr, L"/b/{serial}.zbk", L"path:1-2.3", L"", L"/b/path_1-2.3.zbk"},
        // A serial number is the device's word: it leaves no folder.
        {nullptr, L"/b/{serial}.zbk", L"usb:..", L"..", L"/b/__.zbk"},
        {nullptr, L"/b/{serial}.zbk", L"usb:a/../../x", L"a/../../x", L"/b/a_.._.._x.zbk"},
    };
    for (const auto& c : cases) {
        CommandLineOptions o;
        // A null entry means a station: port stays empty and station is set.
        if (c.ports) o.port = c.ports;
        o.station = !c.ports;
        o.backupFile = c.pattern;
        EXPECT_EQ(BackupPathFor(o, c.port, c.serial), c.path) << ToUtf8(c.pattern);
    }
}

// Help does not let the run go on. The output starts with a blank line, the banner and the usage
// line, and ends with "\r\n".
TEST(ParseCommandLineTest, HelpPrintsBannerAndUsage) {
    ParseOutcome r = Parse({L"-h"});
    EXPECT_FALSE(r.goOn);
    ASSERT_EQ(r.out.rfind(L"\r\nTarnwick 3.2.0-37-5v45a5z\r\n\r\nUsage:\r\ntarnwick [-h]", 0), 0u);
    EXPECT_NE(r.out.find(L"\t-h Prints out this message and exits.\r\n"), std::wstring::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), L"\r\n");
}

// A 5000-character path is repeated whole in its error. A group of 3000 unknown letters gives a
// single message naming only the first one. A 5000-character port name is accepted.
TEST(ParseCommandLineTest, OddArgumentsDoNotBreakIt) {
    std::wstring longArg(5000, L'x');
    ParseOutcome r = Parse({L"-f", longArg});
    EXPECT_FALSE(r.goOn);
    EXPECT_NE(r.out.find(longArg), std::wstring::npos);
    ParseOutcome q = Parse({Format(L"-%s", std::wstring(3000, L'é'))});
    EXPECT_FALSE(q.goOn);
    EXPECT_EQ(q.out, Bold(L"illegal option -- é\n\r\n"));
    EXPECT_TRUE(Parse({L"-c", longArg, L"-m", L"6"}).goOn);
}

TEST(ParseCommandLineTest, FieldsAndConversions) {
    ParseOutcome r = Parse({L"-c", L"COM5", L"-o", L"IbXv", L"-u", L"U", L"-f", ExistingFile()});
    ASSERT_TRUE(r.goOn);
    // The -o letters become component bits, and "IbXv" gives exactly these three.
    EXPECT_EQ(r.options.updateOptions,
              ComponentBit(kStepFirmware) | ComponentBit(kStepBootloader) | ComponentBit(kStepXcm));
    EXPECT_TRUE(IsCommandLineMode(r.options));
    // As in the settings, the base comes from the prefix: "0x1A" is 26, "017" is octal 15, and
    // reading stops at "a" in "12ab". Empty text is 0.
    EXPECT_EQ(ParsePasswordNumber(L"1234"), 1234u);
    EXPECT_EQ(ParsePasswordNumber(L"0x1A"), 26u);
    EXPECT_EQ(ParsePasswordNumber(L"017"), 15u);
    EXPECT_EQ(ParsePasswordNumber(L"12ab"), 12u);
    EXPECT_EQ(ParsePasswordNumber(L""), 0u);
    EXPECT_EQ(*ModelName(163), L"MDL-03");
    // Model number 1 has no name. The list of names starts with number 201, so it is not ordered
    // from the smallest number up.
    EXPECT_FALSE(ModelName(1).has_value());
    EXPECT_EQ(ModelNames().front().first, 201u);
}

}  // namespace
}  // namespace tw

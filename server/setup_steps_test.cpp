/*
 * Checks the shared set-up steps one at a time, without building a host. Most tests are tables of
 * inputs and expected results, traced by input so that a failure names its row. Only the gametype
 * test touches script files, and the listing test reads its result back from a captured log.
 */
#include "server/setup_steps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"

namespace brov::server {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::count_of;
using brov::testing::LogCapture;
using brov::testing::TempDir;

// An empty last entry cancels an earlier mod, and a filled one wins over an earlier empty one in
// any letter case. "fs_gamex" shows that the whole name must match. `--vanilla` refuses a named
// mod but accepts an empty value.
TEST(SetupSteps, TheLastFsGameEntryDecidesTheMod) {
    struct Case {
        std::vector<std::string> set;
        bool vanilla;
        std::optional<std::string> mod;  // relative to the game directory
        std::string error;
    } cases[] = {
        {{}, false, std::nullopt, ""},
        {{"fs_game=mymod"}, false, "mymod", ""},
        {{"fs_game=mymod", "fs_game="}, false, std::nullopt, ""},
        {{"fs_game=", "FS_Game=other"}, false, "other", ""},
        {{"FS_GAME=x"}, true, std::nullopt, "--vanilla runs no mod, but fs_game is x"},
        {{"fs_game="}, true, std::nullopt, ""},
        {{"fs_gamex=y"}, false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        Args args;
        args.game_dir = "/games/cod";
        args.set = c.set;
        args.vanilla = c.vanilla;
        // Only builds a path: /games/cod need not exist on the machine running the test.
        auto mod = mod_path_cod1(args);
        if (!c.error.empty()) {
            ASSERT_FALSE(mod);
            EXPECT_EQ(mod.error().message(), c.error);
            // An error row has no mod to compare, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(mod) << mod.error().message();
        if (c.mod) {
            EXPECT_EQ(*mod, stdfs::path("/games/cod") / *c.mod);
        } else {
            EXPECT_EQ(*mod, std::nullopt);
        }
    }
}

// Slashes and "/." at the end do not hide the file name, but a path ending in ".." has none. In
// "..gsc" the last dot is at position 1, not 0, so the stem is ".".
TEST(SetupSteps, FileNamesAndStems) {
    struct Case {
        std::string path;
        std::optional<std::string> name;
        std::string stem;
    } cases[] = {
        {"scripts/probe.gsc", "probe.gsc", "probe"},
        {"probe", "probe", "probe"},
        {"a/b.tar.gz", "b.tar.gz", "b.tar"},
        {"a/.hidden", ".hidden", ".hidden"},
        {"a/..gsc", "..gsc", "."},
        {"a/probe.gsc/", "probe.gsc", "probe"},
        {"a/probe.gsc/.", "probe.gsc", "probe"},
        {"/", std::nullopt, ""},
        {"", std::nullopt, ""},
        {".", std::nullopt, ""},
        {"a/..", std::nullopt, ""},
        {"..", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_file_name(c.path), c.name);
        // Rows without a name have no stem to take, so their stem column is not used.
        if (c.name) {
            EXPECT_EQ(file_stem(*c.name), c.stem);
        }
    }
}

TEST(SetupSteps, ChooseGametype) {
    TempDir dir;
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before it is read.
        std::ofstream(dir / "probe.gsc") << "main() {}\n";
        // The byte E9 alone is not valid UTF-8. It has to come back as the two-byte form of the
        // same letter.
        std::ofstream(dir / "latin.gsc", std::ios::binary) << "x = \"\xE9\";\n";
    }
    Args args;
    auto plain = choose_gametype(args);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gametype, "dm");
    EXPECT_FALSE(plain->overlay);
    args.gametype = "tdm";
    EXPECT_EQ(choose_gametype(args)->gametype, "tdm");

    // The script's stem runs, whatever `--gametype` says.
    args.gametype_script = dir / "probe.gsc";
    // The gametype is still "tdm" from the step before, which makes the result "probe" a real test
    // of which one wins.
    auto script = choose_gametype(args);
    ASSERT_TRUE(script) << script.error().message();
    EXPECT_EQ(script->gametype, "probe");
    ASSERT_TRUE(script->overlay);
    EXPECT_EQ(script->overlay->name, "probe");
    EXPECT_EQ(script->overlay->text, "main() {}\n");

    // A script in Latin-1 reads as the game data's do: each byte its letter.
    args.gametype_script = dir / "latin.gsc";
    auto latin = choose_gametype(args);
    ASSERT_TRUE(latin) << latin.error().message();
    ASSERT_TRUE(latin->overlay);
    EXPECT_EQ(latin->overlay->text, "x = \"\u00E9\";\n");

    // The first three paths are refused for their names, before a file is opened: FF cannot occur
    // in UTF-8. The last has a good name and fails in reading, so its error carries a cause from
    // the system.
    struct Bad {
        stdfs::path path;
        std::string message;
        std::string cause;
    } bad[] = {
        {"/", "--gametype-script needs a file name", ""},
        {dir / "..", "--gametype-script needs a file name", ""},
        {dir / "bad\xFF.gsc", "--gametype-script needs a file name", ""},
        {dir / "missing.gsc", "reading " + (dir / "missing.gsc").string(), "No such file or directory (os error 2)"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.path.string());
        args.gametype_script = b.path;
        auto r = choose_gametype(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), b.message);
        // An empty cause marks a row whose error wraps nothing, so there is no root to compare.
        if (!b.cause.empty()) {
            EXPECT_EQ(r.error().root(), b.cause);
        }
    }
}

// Any mix of capitals is accepted for the twelve-letter name. One extra character, or an
// underscore already present, leaves the name exactly as typed.
TEST(SetupSteps, RconPasswordSpellings) {
    struct Case {
        std::string_view name;
        std::string_view set;
    } cases[] = {
        {"rconPassword", "rcon_password"}, {"RCONPASSWORD", "rcon_password"}, {"rconpassword", "rcon_password"},
        {"rcon_passwordx", "rcon_passwordx"}, {"RCONPASSWORD2", "RCONPASSWORD2"}, {"sv_hostname", "sv_hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(normalize_set_name(c.name), c.set);
    }
}

// The note stays away only when the last entry reads as 2. Spaces, one plus sign and a leading
// zero are fine, while a trailing letter, a minus, a double plus, an empty value or a number too
// large to hold bring the note back.
TEST(SetupSteps, MasterListingNote) {
    struct Case {
        std::vector<std::string> set;
        bool noted;
    } cases[] = {
        {{}, true},
        {{"dedicated=2"}, false},
        {{"dedicated= 2 "}, false},
        {{"DEDICATED=+2"}, false},
        {{"dedicated=02"}, false},
        {{"dedicated=2", "dedicated=1"}, true},
        {{"dedicated=1", "dedicated=2"}, false},
        {{"dedicated=2x"}, true},
        {{"dedicated=-2"}, true},
        {{"dedicated=++2"}, true},
        {{"dedicated="}, true},
        {{"dedicated=99999999999999999999"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        // A fresh capture for each row, made before the call, keeps one row's note from being
        // counted in the next.
        LogCapture capture("setup_steps_log.txt");
        note_master_listing(c.set);
        EXPECT_EQ(count_of(capture.text(), "not listed on the master server: --set dedicated=2 sends heartbeats"),
                  c.noted ? 1u : 0u);
    }
}

}  // namespace
}  // namespace brov::server

/*
 * Runs the log against a real directory and compares the bytes that land on disk. The fixture
 * holds the cvars, slot and queue which a test hands to open_game_log, flush_game_log and
 * gamelog_shutdown, in that order. A test reads the file while the log is open to see what has
 * been flushed, or after the slot is emptied to see everything. The failure tests build a GameLog
 * directly on /dev/full and look at the captured warnings instead.
 */
#include "engine/game_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/disk_writes.h"
#include "engine/cvars.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::engine {
namespace {

namespace stdfs = std::filesystem;

// Holds no newline, unlike the constant of the same name in the log's own source, so expected
// texts add it.
const std::string SEPARATOR(60, '-');

std::string read_text_file(const stdfs::path& p) {
    // Binary mode compares the bytes as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GameLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name keeps the directories of different tests apart; remove_all then
        // clears what an aborted run left behind, which matters because the log appends.
        home_ = stdfs::path(::testing::TempDir()) /
                ("gamelog_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stdfs::remove_all(home_);
        stdfs::create_directories(home_);
        set_cvar(cvars_, "fs_homepath", home_.string());
        set_cvar(cvars_, "g_log", "games_mp.log");
    }
    // The slot may still hold an open log here, as members are destroyed after TearDown. POSIX
    // allows removing a file that is open.
    void TearDown() override { stdfs::remove_all(home_); }

    stdfs::path home_;
    CvarStore cvars_;
    std::optional<GameLog> slot_;
    std::vector<PendingLogLine> queue_;
};

TEST(GameLogPrefix, MinutesAndSeconds) {
    struct Case {
        std::int32_t time;
        const char* prefix;
    };
    // Minutes never turn into hours: 3723000 is 3723 seconds, 62 minutes and 3 seconds. 59999
    // stays at 0:59 because the fraction is cut, and 1000 minutes widen the three-character field
    // instead of being truncated.
    const Case cases[] = {{0, "  0:00 "}, {65300, "  1:05 "}, {3723000, " 62:03 "}, {59999, "  0:59 "},
                          {60000000, "1000:00 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(game_log_time_prefix(c.time), c.prefix);
    }
}

TEST_F(GameLogTest, OpensUnderTheModDirectoryAndAppends) {
    // The empty mod directory selects "main".
    open_game_log(slot_, cvars_, "", "\\sv_hostname\\x", 0);
    ASSERT_TRUE(slot_);
    const stdfs::path file = home_ / "main" / "games_mp.log";
    EXPECT_EQ(slot_->path(), file.string());
    queue_.push_back({65300, "Kill: a\n"});
    flush_game_log(slot_, queue_);
    EXPECT_TRUE(queue_.empty());
    gamelog_shutdown(slot_, queue_, 70000, "ShutdownGame:");
    EXPECT_FALSE(slot_);
    const std::string first = "  0:00 " + SEPARATOR + "\n  0:00 InitGame: \\sv_hostname\\x\n  1:05 Kill: a\n" +
                              "  1:10 ShutdownGame:\n  1:10 " + SEPARATOR + "\n";
    EXPECT_EQ(read_text_file(file), first);

    // The same file is opened a second time, so the expected text is the first level's followed by
    // the second's: opening appends and does not truncate.
    open_game_log(slot_, cvars_, "", "\\b", 0);
    gamelog_shutdown(slot_, queue_, 0, "RestartGame:");
    EXPECT_EQ(read_text_file(file), first + "  0:00 " + SEPARATOR +
                                        "\n  0:00 InitGame: \\b\n  0:00 RestartGame:\n  0:00 " + SEPARATOR +
                                        "\n");
}

TEST_F(GameLogTest, NormalisesNestedLogPaths) {
    // A backslash and a doubled slash both count as one separator, giving the directories sub and
    // dir after the mod directory uo.
    set_cvar(cvars_, "g_log", "sub\\dir//games_mp.log");
    open_game_log(slot_, cvars_, "uo", "", 0);
    ASSERT_TRUE(slot_);
    slot_.reset();
    EXPECT_TRUE(stdfs::exists(home_ / "uo" / "sub" / "dir" / "games_mp.log"));
}

TEST_F(GameLogTest, RefusedPathsAndMissingCvars) {
    brov::testing::LogCapture log("gamelog_refused.txt");
    // A step to the parent, an absolute path with either slash, a colon and a control byte are
    // each refused, and the slot stays empty.
    for (const char* value : {"../x", "/abs", "\\abs", "a:b", "a\x01"}) {
        SCOPED_TRACE(value);
        set_cvar(cvars_, "g_log", value);
        open_game_log(slot_, cvars_, "", "", 0);
        EXPECT_FALSE(slot_);
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("WARNING: Couldn't open logfile: ../x (outside the home path)"), std::string::npos);
    EXPECT_NE(text.find("WARNING: Couldn't open logfile: /abs (outside the home path)"), std::string::npos);

    // g_log is valid again, so the next refusal can come only from the mod directory.
    set_cvar(cvars_, "g_log", "games_mp.log");
    open_game_log(slot_, cvars_, "../up", "", 0);
    EXPECT_FALSE(slot_);

    set_cvar(cvars_, "g_log", "");
    open_game_log(slot_, cvars_, "", "", 0);
    EXPECT_FALSE(slot_);
    EXPECT_NE(log.text().find("Not logging to disk."), std::string::npos);

    CvarStore no_home;
    set_cvar(no_home, "g_log", "games_mp.log");
    open_game_log(slot_, no_home, "", "", 0);
    EXPECT_FALSE(slot_);
    // None of the refused opens left a directory behind, because the checks come before the first
    // mkdirat.
    EXPECT_FALSE(stdfs::exists(home_ / "main"));
}

TEST_F(GameLogTest, QueuedLinesWithoutALogAreDropped) {
    queue_.push_back({0, "lost\n"});
    // With no slot the flush still clears the queue, so a log opened later cannot receive the old
    // line.
    flush_game_log(slot_, queue_);
    EXPECT_TRUE(queue_.empty());
    open_game_log(slot_, cvars_, "", "", 0);
    slot_.reset();
    EXPECT_EQ(read_text_file(home_ / "main" / "games_mp.log").find("lost"), std::string::npos);
}

TEST_F(GameLogTest, SymbolicLinksAreRefused) {
    brov::testing::LogCapture log("gamelog_links.txt");
    const stdfs::path other = home_ / "other.txt";
    { std::ofstream(other) << "keep"; }
    stdfs::create_directories(home_ / "main");
    // The link is the last component, where openat with O_NOFOLLOW fails; the target must keep its
    // text.
    stdfs::create_symlink(other, home_ / "main" / "games_mp.log");
    open_game_log(slot_, cvars_, "", "", 0);
    EXPECT_FALSE(slot_);
    EXPECT_EQ(read_text_file(other), "keep");

    // A linked directory below the home path is refused as well.
    stdfs::create_directories(home_ / "elsewhere");
    // Here the link stands for a directory: mkdirat reports EEXIST for it and the openat that
    // follows refuses it.
    stdfs::create_symlink(home_ / "elsewhere", home_ / "linked");
    open_game_log(slot_, cvars_, "linked", "", 0);
    EXPECT_FALSE(slot_);
    EXPECT_FALSE(stdfs::exists(home_ / "elsewhere" / "games_mp.log"));
    // The match stops at the parenthesis because the system's error text follows.
    EXPECT_NE(log.text().find("WARNING: Couldn't open logfile: games_mp.log ("), std::string::npos);
}

TEST_F(GameLogTest, SyncWritesEachLine) {
    set_cvar(cvars_, "g_logSync", "1");
    open_game_log(slot_, cvars_, "", "", 0);
    ASSERT_TRUE(slot_);
    EXPECT_TRUE(slot_->sync());
    EXPECT_NE(read_text_file(home_ / "main" / "games_mp.log").find("InitGame"), std::string::npos);
}

// Without g_logSync the lines still reach the file with each flush of the
// queue, while the log stays open: a tool tailing it sees them, and a kill
// loses none of them.
TEST_F(GameLogTest, EachFlushPutsItsLinesInTheFile) {
    open_game_log(slot_, cvars_, "", "\\x", 0);
    ASSERT_TRUE(slot_);
    EXPECT_FALSE(slot_->sync());
    const stdfs::path file = home_ / "main" / "games_mp.log";
    const std::string opened = "  0:00 " + SEPARATOR + "\n  0:00 InitGame: \\x\n";
    EXPECT_EQ(read_text_file(file), opened);
    queue_.push_back({1000, "J;0;bot0\n"});
    queue_.push_back({1000, "J;1;bot1\n"});
    flush_game_log(slot_, queue_);
    EXPECT_EQ(read_text_file(file), opened + "  0:01 J;0;bot0\n  0:01 J;1;bot1\n");
    // Flushing an empty queue must add nothing; the final comparison would show any repeated line.
    flush_game_log(slot_, queue_);
    queue_.push_back({2000, "K;1\n"});
    flush_game_log(slot_, queue_);
    EXPECT_EQ(read_text_file(file), opened + "  0:01 J;0;bot0\n  0:01 J;1;bot1\n  0:02 K;1\n");
}

// A config execed after a logged line may be the log itself: opening the
// file and each flush that writes move the count that drops kept texts.
TEST_F(GameLogTest, OpeningAndWritingMoveTheDiskWriteCount) {
    std::uint64_t before = disk_write_count();
    open_game_log(slot_, cvars_, "", "\\x", 0);
    ASSERT_TRUE(slot_);
    // Opening notes one write for the descriptor and another for the flushed opening lines; the
    // test asks only for growth.
    EXPECT_GT(disk_write_count(), before);
    before = disk_write_count();
    queue_.push_back({1000, "J;0;bot0\n"});
    flush_game_log(slot_, queue_);
    EXPECT_GT(disk_write_count(), before);
}

TEST_F(GameLogTest, LongPiecesAndTheBuffer) {
    open_game_log(slot_, cvars_, "", "", 0);
    ASSERT_TRUE(slot_);
    // With its 7-byte prefix the piece is 8202 + 7 = 8209 bytes, over the 8192 limit, so it is
    // written directly. The tail waits in the buffer until the reset, and must still come right
    // after it.
    const std::string big(GAME_LOG_BUFFER + 10, 'x');
    write_game_log_line(*slot_, 0, big);
    write_game_log_line(*slot_, 0, "tail\n");
    slot_.reset();
    const std::string text = read_text_file(home_ / "main" / "games_mp.log");
    EXPECT_NE(text.find("  0:00 " + big + "  0:00 tail\n"), std::string::npos);
}

TEST(GameLogFailures, WriteAndFlushFailuresAreLogged) {
    // On Linux this device opens normally and fails each write with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    brov::testing::LogCapture log("gamelog_full.txt");
    {
        // The log owns the descriptor from here, so the test does not close it. With sync on, the
        // next line is written, and fails, at once.
        GameLog full(fd, "/dev/full", true);
        write_game_log_line(full, 0, "line\n");
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("/dev/full: No space left on device"), std::string::npos);
}

TEST(GameLogFailures, CloseFlushFailureIsLogged) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    brov::testing::LogCapture log("gamelog_full_close.txt");
    {
        GameLog full(fd, "/dev/full", false);
        write_game_log_line(full, 0, "buffered\n");
        // Without sync the line is still in the buffer, so no write has failed yet. The warning
        // comes from the flush in the destructor at the end of the scope.
        EXPECT_EQ(log.text().find("No space"), std::string::npos);
    }
    EXPECT_NE(log.text().find("/dev/full: No space left on device"), std::string::npos);
}

}  // namespace
}  // namespace brov::engine

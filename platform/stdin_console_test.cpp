/*
 * Runs the console pipeline end to end and then its parts alone. `read_lines` pushes bytes through
 * a real pipe to a console thread and collects what arrives, so the table cases cover splitting,
 * decoding and the final "quit" together. The later tests call the channel, `console_line_text`
 * and `LineSplitter` directly on the test's own thread. The last test checks `ctrl_c_reaction`,
 * whose outcome depends on two flags the caller owns.
 */
#include "platform/stdin_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/ctrl_c.h"

namespace brov::platform {
namespace {

// Feeds `bytes` through a pipe to the reader and returns what it sent.
std::vector<std::string> read_lines(const std::string& bytes, bool quit_on_eof) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // The reader must be running before the first write: a pipe holds a limited amount, and a long
    // input would block `write` if nobody emptied it.
    ConsoleReceiver receiver = spawn_console_reader(quit_on_eof, fds[0]);
    std::size_t off = 0;
    while (off < bytes.size()) {
        // `write` may accept just part of the bytes, so `off` moves on by what was taken.
        ssize_t n = write(fds[1], bytes.data() + off, bytes.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
    // Closing the write end gives the reader its end of input; without it `finished` would stay
    // false and the loop below would not end.
    close(fds[1]);
    std::vector<std::string> out;
    while (!receiver.finished()) {
        // None may mean a mere time-out, so the loop relies on `finished` to stop.
        if (auto line = receiver.take_for(1000)) out.push_back(*line);
    }
    close(fds[0]);
    return out;
}

TEST(ConsoleReader, LinesAsTyped) {
    struct Case {
        const char* what;
        std::string in;
        bool quit_on_eof;
        std::vector<std::string> out;
    };
    // U+FFFD in UTF-8. The invalid bytes ff and fe become one such character apiece.
    const std::string R = "\xef\xbf\xbd";
    const Case cases[] = {
        {"crlf", "status\r\n", false, {"status"}},
        {"leading spaces kept", "  status\r\n", false, {"  status"}},
        {"blank lines", "\n   \t\n\r\n\xc2\xa0\n", false, {}},
        {"last line without lf", "a\nmap mp_x", true, {"a", "map mp_x", "quit"}},
        {"closed at once", "", true, {"quit"}},
        {"no quit without the flag", "a", false, {"a"}},
        {"invalid utf-8", "say \xff\xfe\n", false, {"say " + R + R}},
        {"inner cr kept", "a\rb\r\r\n", false, {"a\rb"}},
        {"trailing blanks kept", "kick x  \n", false, {"kick x  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_lines(c.in, c.quit_on_eof), c.out);
    }
}

TEST(ConsoleReader, LongLinesCrossTheReadBuffer) {
    // 20000 bytes need at least three reads of 8192, so the line has to be pieced together.
    std::string long_line(20000, 'x');
    EXPECT_EQ(read_lines(long_line + "\nnext\n", false), (std::vector<std::string>{long_line, "next"}));
}

TEST(ConsoleChannel, DrainMovesEveryWaitingLineInOrder) {
    auto [sender, receiver] = console_channel();
    EXPECT_TRUE(sender.send("one"));
    EXPECT_TRUE(sender.send("two"));
    CommandQueue queue;
    queue_command_line(queue, "first");
    drain_console(receiver, queue);
    EXPECT_EQ(queue, (CommandQueue{"first", "one", "two"}));
    drain_console(receiver, queue);
    EXPECT_EQ(queue.size(), 3u);
    // The channel is empty, but `sender` is still alive, so more lines could come.
    EXPECT_FALSE(receiver.finished());
}

TEST(ConsoleChannel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = console_channel();
    { ConsoleReceiver gone = std::move(receiver); }
    EXPECT_FALSE(sender.send("late"));
}

TEST(ConsoleLineText, DecodesAndStrips) {
    EXPECT_EQ(console_line_text("status\r\n"), "status");
    EXPECT_EQ(console_line_text("\r\n"), std::nullopt);
    EXPECT_EQ(console_line_text(" \xe3\x80\x80 "), std::nullopt);
    EXPECT_EQ(console_line_text("\xff"), "\xef\xbf\xbd");
}

TEST(LineSplitter, KeepsTheUnfinishedRest) {
    LineSplitter s;
    std::vector<std::string> out;
    s.feed("ab\ncd", out);
    // The kept "cd" joins "e\n" to give "cde\n"; the empty line still comes out as "\n", and "f"
    // waits for `finish`.
    s.feed("e\n\nf", out);
    EXPECT_EQ(out, (std::vector<std::string>{"ab\n", "cde\n", "\n"}));
    EXPECT_EQ(s.finish(), "f");
    EXPECT_EQ(s.finish(), std::nullopt);
}

TEST(CtrlC, ExitsBeforeTheLoopAndAtTheSecondPress) {
    std::atomic<bool> loop_running{false}, quit_requested{false};
    EXPECT_EQ(ctrl_c_reaction(loop_running, quit_requested), CtrlCAction::ExitNow);
    EXPECT_FALSE(quit_requested.load());
    loop_running = true;
    // The same call now sets `quit_requested`, which is what turns the next press into an
    // immediate exit.
    EXPECT_EQ(ctrl_c_reaction(loop_running, quit_requested), CtrlCAction::QuitRequested);
    EXPECT_TRUE(quit_requested.load());
    EXPECT_EQ(ctrl_c_reaction(loop_running, quit_requested), CtrlCAction::ExitNow);
}

}  // namespace
}  // namespace brov::platform

#pragma once
// The console: a thread reads standard input line by line and sends each
// line that is not blank through an unbounded channel; the main loop moves
// the waiting lines onto the server's command queue once per tick. With
// quit-on-eof the end of input sends "quit".

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brov::platform {

// The server record's queue of command lines, run in order by the command step.
using CommandQueue = std::deque<std::string>;

// Appends a copy of `line` at the back of the queue.
void queue_command_line(CommandQueue& queue, std::string_view line);

namespace detail {
struct ConsoleChannelState;
}

// The sending side of the console channel; dropping it tells the receiver
// that no more lines come.
class ConsoleSender {
public:
    explicit ConsoleSender(std::shared_ptr<detail::ConsoleChannelState> state);
    ConsoleSender(ConsoleSender&&) noexcept = default;
    ConsoleSender& operator=(ConsoleSender&&) noexcept = default;
    ~ConsoleSender();
    // False when the receiving side is gone; the line is then dropped.
    bool send(std::string line);

private:
    std::shared_ptr<detail::ConsoleChannelState> state_;
};

// The receiving side; dropping it makes the next send fail.
class ConsoleReceiver {
public:
    explicit ConsoleReceiver(std::shared_ptr<detail::ConsoleChannelState> state);
    ConsoleReceiver(ConsoleReceiver&&) noexcept = default;
    ConsoleReceiver& operator=(ConsoleReceiver&&) noexcept = default;
    ~ConsoleReceiver();
    // A waiting line, without waiting; none when the channel is empty.
    std::optional<std::string> try_take();
    // Waits up to `timeout_ms` for a line; none on time-out or when the
    // sender is gone and nothing is left.
    std::optional<std::string> take_for(int timeout_ms);
    // True once the sender is gone and every line has been taken.
    bool finished() const;

private:
    std::shared_ptr<detail::ConsoleChannelState> state_;
};

// A new channel.
std::pair<ConsoleSender, ConsoleReceiver> console_channel();

// The console text of one raw line: decoded as UTF-8 (invalid sequences
// become U+FFFD), carriage returns and line feeds at its end removed; none
// when nothing but white space is left.
std::optional<std::string> console_line_text(std::string_view raw);

// Splits a byte stream into lines (a line ends after its line feed; the last
// one may have none).
class LineSplitter {
public:
    // Appends bytes and moves every finished line (line feed included) to `out`.
    void feed(std::string_view bytes, std::vector<std::string>& out);
    // The unfinished rest at the end of input, if any.
    std::optional<std::string> finish();

private:
    std::string pending_;
};

// The reading loop: reads `fd` through an 8192-byte buffer and sends each
// line's console text until the end of input or until the receiver is gone.
// A read error other than an interruption is logged at debug level
// ("stdin: {}") and retried after a second.
void stdin_reader(int fd, ConsoleSender& sender);

// Starts the console thread on `fd` (standard input by default) and returns
// the receiving side. With `quit_on_eof` the thread sends "quit" after the
// end of input. The thread is never joined.
ConsoleReceiver spawn_console_reader(bool quit_on_eof, int fd = 0);

// Moves every waiting line onto the queue, in order, without waiting.
void drain_console(ConsoleReceiver& console, CommandQueue& queue);

}  // namespace brov::platform

/*
 * Carries console input from a blocking reader thread to the code that takes commands. The thread
 * cuts raw bytes into lines, drops blank ones and sends the rest through a mutex-guarded queue,
 * which the receiver polls, waits on with a timeout, or drains into a command queue. Both ends
 * share one state, and each marks itself gone on destruction, which is how the other learns to
 * stop.
 */
#include "platform/stdin_console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/internal_error.h"
#include "base/log.h"
#include "fs/install.h"
#include "base/text.h"

namespace brov::platform {

namespace detail {
// The mutex guards every other field except the condition variable. Both flags only ever go from
// true to false, each in its end's destructor.
struct ConsoleChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

namespace {
constexpr std::string_view STDIN_LOG_TARGET = "brov_server::stdin_console";
}

void queue_command_line(CommandQueue& queue, std::string_view line) { queue.emplace_back(line); }

ConsoleSender::ConsoleSender(std::shared_ptr<detail::ConsoleChannelState> state) : state_(std::move(state)) {}

ConsoleSender::~ConsoleSender() {
    // An end that was moved from holds no state and must not mark the channel closed.
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    // Wakes a receiver in take_for, which would otherwise sleep out its timeout.
    state_->ready.notify_all();
}

bool ConsoleSender::send(std::string line) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->lines.push_back(std::move(line));
    }
    state_->ready.notify_one();
    return true;
}

ConsoleReceiver::ConsoleReceiver(std::shared_ptr<detail::ConsoleChannelState> state) : state_(std::move(state)) {}

ConsoleReceiver::~ConsoleReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    // No line can be added after this, since send checks the flag under the same lock.
    state_->lines.clear();
}

std::optional<std::string> ConsoleReceiver::try_take() {
    std::lock_guard lock(state_->mutex);
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
}

// An empty result means a timeout or a gone sender; finished() tells which. Lines queued before
// the sender went are still handed out.
std::optional<std::string> ConsoleReceiver::take_for(int timeout_ms) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return !state_->lines.empty() || !state_->sender_alive; });
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
}

bool ConsoleReceiver::finished() const {
    std::lock_guard lock(state_->mutex);
    return !state_->sender_alive && state_->lines.empty();
}

std::pair<ConsoleSender, ConsoleReceiver> console_channel() {
    auto state = std::make_shared<detail::ConsoleChannelState>();
    return {ConsoleSender(state), ConsoleReceiver(state)};
}

std::optional<std::string> console_line_text(std::string_view raw) {
    // Decoding waits for the whole line, so a character split between two reads is joined first.
    std::string text = utf8_lossy(raw);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (trim_white_space(text).empty()) return std::nullopt;
    return text;
}

// A line may span several calls: "ab\ncd" yields "ab\n" and keeps "cd", then "e\n" yields "cde\n".
void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& out) {
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        pending_.append(bytes.substr(0, lf + 1));
        out.push_back(std::move(pending_));
        // A moved-from string has unspecified contents, so it is cleared before reuse.
        pending_.clear();
        bytes.remove_prefix(lf + 1);
    }
}

std::optional<std::string> LineSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    std::string rest = std::move(pending_);
    pending_.clear();
    return rest;
}

void stdin_reader(int fd, ConsoleSender& sender) {
    char buffer[8192];
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto send_line = [&](const std::string& raw) {
        auto text = console_line_text(raw);
        // A blank line counts as success; false means only that the receiver is gone.
        return !text || sender.send(std::move(*text));
    };
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            log::debug(STDIN_LOG_TARGET, "stdin: {}", std::system_category().message(err));
            // Keeps a lasting read error from spinning the thread and flooding the log.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (n == 0) {
            // The last line may lack its newline and is still sent.
            if (auto rest = splitter.finish()) send_line(*rest);
            return;
        }
        lines.clear();
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
        for (const std::string& raw : lines) {
            if (!send_line(raw)) return;
        }
    }
}

ConsoleReceiver spawn_console_reader(bool quit_on_eof, int fd) {
    auto [sender, receiver] = console_channel();
    // The closure owns the sender, so the channel closes when the thread ends, even after a caught
    // error.
    std::thread([sender = std::move(sender), quit_on_eof, fd]() mutable {
        // An internal error ends this thread only; the hook has reported it.
        try {
            stdin_reader(fd, sender);
            // Queued behind the lines already read, so those are taken first.
            if (quit_on_eof) sender.send("quit");
        } catch (const InternalError&) {
        }
    }).detach();
    // A structured binding is not moved implicitly on return.
    return std::move(receiver);
}

void drain_console(ConsoleReceiver& console, CommandQueue& queue) {
    while (auto line = console.try_take()) queue_command_line(queue, *line);
}

}  // namespace brov::platform

#include "server/run_game.h"

#include <chrono>
#include <thread>

#include "common/install.h"
#include "common/log.h"

namespace brov::server {
namespace {

constexpr auto TICK = std::chrono::milliseconds(50);

bool is_quit(std::string_view line) {
    std::string_view text = trim_white_space(line);
    std::string_view word = text.substr(0, text.find_first_of(" \t"));
    return equals_ignoring_ascii_case(word, "quit");
}

}  // namespace

Status run_game(Startup startup) {
    CommandQueue command_queue;
    bool quit_queued = false;
    startup.loop_running->store(true);
    for (;;) {
        auto tick_end = std::chrono::steady_clock::now() + TICK;
        if (startup.console) drain_console(*startup.console, command_queue);
        if (startup.quit_requested->load() && !quit_queued) {
            queue_command_line(command_queue, "quit");
            quit_queued = true;
        }
        while (!command_queue.empty()) {
            std::string line = std::move(command_queue.front());
            command_queue.pop_front();
            if (is_quit(line)) return ok();
        }
        std::this_thread::sleep_until(tick_end);
    }
}

}  // namespace brov::server

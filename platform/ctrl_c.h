#pragma once
// Ctrl-C. SIGINT is blocked on every thread from the first line of `main`;
// a thread of its own takes each one with `sigwait` and runs the reaction:
// before the main loop runs, the process ends at once with status 130; once
// it runs, the first Ctrl-C asks for a graceful quit and the second ends the
// process with 130.

#include <atomic>
#include <memory>

#include "base/error.h"

namespace brov::platform {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Blocks SIGINT on the calling thread; threads started later inherit it.
void block_sigint();

enum class CtrlCAction { ExitNow, QuitRequested };

// One Ctrl-C: whether the process must end at once (130) or the loop was
// asked to quit.
CtrlCAction ctrl_c_reaction(std::atomic<bool>& loop_running, std::atomic<bool>& quit_requested);

// Starts the thread that waits for SIGINT and runs the reaction; a SIGINT that
// arrived since `block_sigint` is taken at once.
Status install_ctrl_c_handler(SharedFlag quit_requested, SharedFlag loop_running);

// Flushes the logs and standard streams and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace brov::platform

/*
 * Turns SIGINT into an ordinary event on a detached thread, which waits for the signal and applies
 * the reaction to two shared flags. `block_sigint` has to run before other threads start, since an
 * unblocked thread could take the signal by its default action.
 */
#include "platform/ctrl_c.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/internal_error.h"
#include "base/log.h"

namespace brov::platform {
namespace {

sigset_t sigint_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void block_sigint() {
    sigset_t set = sigint_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void exit_process(int status) {
    log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // `_Exit` runs no destructors or exit handlers, so other threads cannot trip over torn-down
    // globals; it need not flush stdio either, hence the flushes above.
    std::_Exit(status);
}

CtrlCAction ctrl_c_reaction(std::atomic<bool>& loop_running, std::atomic<bool>& quit_requested) {
    if (!loop_running.load()) return CtrlCAction::ExitNow;
    // The exchange sets the flag and reads its old value in one step, so a quit already requested
    // elsewhere also makes this press final.
    if (quit_requested.exchange(true)) return CtrlCAction::ExitNow;
    return CtrlCAction::QuitRequested;
}

Status install_ctrl_c_handler(SharedFlag quit_requested, SharedFlag loop_running) {
    try {
        // The flags are captured by value because the detached thread may outlive the caller's
        // copies.
        std::thread([quit_requested, loop_running] {
            try {
                sigset_t set = sigint_set();
                for (;;) {
                    int sig = 0;
                    int rc = sigwait(&set, &sig);
                    if (rc == EINTR) continue;
                    if (rc != 0) internal_error("waiting for Ctrl-C failed");
                    if (ctrl_c_reaction(*loop_running, *quit_requested) == CtrlCAction::ExitNow) exit_process(130);
                }
            } catch (const InternalError&) {
                // Reported by the hook; further Ctrl-C presses no longer reach the reaction.
            }
        }).detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).context("installing the Ctrl-C handler");
    }
    return ok();
}

}  // namespace brov::platform

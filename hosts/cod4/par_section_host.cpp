/*
 * Runs a body on the calling thread and the bots' pool workers, each share under the caller's bot
 * host context. The section class forwards to that pool, but keeps the work on the calling thread
 * when fewer than two threads are asked for.
 */
#include "hosts/cod4/par_section_host.h"

#include "bots/pool.h"
#include "nav/probe_params.h"

namespace brov::hosts::cod4 {

void par_section_host(std::size_t threads, const std::function<void()>& body) {
    // Captured before the job starts, because the lambda also runs on workers, where a capture
    // would read the worker's own context.
    const nav::BotHostContext context = nav::BotHostContext::capture();
    bots::run_bot_job(threads, [&] {
        const nav::ScopedBotHostContext installed(context);
        body();
    });
}

std::size_t ParSectionHostCod4::worker_count() const { return bots::bots_thread_count(); }

void ParSectionHostCod4::run(std::size_t workers, const std::function<void()>& body) {
    // For 0 or 1 the body runs directly, under the context already in place, and the pool is not
    // entered.
    if (workers < 2) {
        body();
        return;
    }
    par_section_host(workers, body);
}

void ParSectionHostCod4::wake() { bots::wake_bot_workers(); }

void ParSectionHostCod4::rest() { bots::rest_bot_workers(); }

ParSectionHostCod4& par_section_host_cod4() {
    static ParSectionHostCod4 section;
    return section;
}

}  // namespace brov::hosts::cod4

#pragma once
// The CoD4 level frame's parallel section over the bots' worker pool: the
// frame thread and its "bot plans" workers share the per-request work of
// "frame/trace bodies", each with the frame thread's bot host context
// installed for its share. The host installs it on its frame thread around
// every level frame, in place of the sequential section. Main thread only.

#include <cstddef>
#include <functional>

#include "game/cod4/player_poses.h"

namespace brov::hosts::cod4 {

// The pool entry of the body traces: `body` on `threads` threads (the
// calling thread and its workers), the calling thread's bot host context
// installed for every share.
void par_section_host(std::size_t threads, const std::function<void()>& body);

class ParSectionHostCod4 final : public game::cod4::ParallelSectionCod4 {
public:
    // The bots' thread count of the calling thread.
    std::size_t worker_count() const override;
    void run(std::size_t workers, const std::function<void()>& body) override;
    void wake() override;
    void rest() override;
};

// The one section the host installs.
ParSectionHostCod4& par_section_host_cod4();

}  // namespace brov::hosts::cod4

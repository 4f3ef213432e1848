#pragma once
// The script work a level queues for its next script phase: the calls and
// notifies the script engine deferred, the game's own notifies and the
// triggers touched. The level holds one `ScriptQueues` (`host.script`); the
// host roots the values they carry. Main thread only.

#include <vector>

#include "game/host_types/host_records.h"
#include "gsc/vm/ctx.h"

namespace brov::game::host {

struct ScriptQueues {
    // Deferred script work, delivered by the script host.
    gsc::vm::CallQueue deferred_calls;
    gsc::vm::NotifyQueue deferred_notifies;
    std::vector<PendingNotify> pending_notifies;
    // Triggers touched since the last script phase, in queueing order.
    std::vector<TouchRecord> touches;

    // Queues a touch record; false, and nothing queued, when the list is full.
    bool push_touch_record(TouchRecord record) {
        if (touches.size() >= TOUCH_LIST_CAP) return false;
        touches.push_back(record);
        return true;
    }
};

}  // namespace brov::game::host

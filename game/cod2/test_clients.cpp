/*
 * Sets up a spectator for each queued request and returns the added clients in queue order. The
 * client game states decide which slots exist, and the record list is grown to match them.
 */
#include "game/cod2/test_clients.h"

#include <utility>

#include "base/internal_error.h"
#include "game/cod2/combat.h"
#include "game/host/game_host.h"
#include "game/level/level_records.h"

namespace brov::game::cod2 {

std::vector<Cod2AddedTestClient> cod2_run_test_clients(host::GameHost& host,
                                                       std::vector<std::optional<Cod2ClientRecord>>& records,
                                                       std::int32_t level_time) {
    cod2::Cod2HostState& state = cod2_host_state(host);
    std::vector<Cod2AddedTestClient> added;
    for (const host::TestClientRequest& request : std::exchange(host.test_clients.pending, {})) {
        const std::size_t slot = request.slot;
        // Checked first, so a slot out of range throws before the records grow or change.
        host::ClientGameState& client = brov::at(host.clients.records, slot);
        // Only ever grows; new entries are empty, and `slot` is now a valid index.
        if (records.size() < host.clients.records.size()) records.resize(host.clients.records.size());
        brov::at(records, slot) = spectator_client_record(slot, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, level_time);
        client.name = request.name;
        reset_client_pose_cod2(state.hit_poses, slot);
        added.push_back({slot, request.counter, request.name});
    }
    return added;
}

}  // namespace brov::game::cod2

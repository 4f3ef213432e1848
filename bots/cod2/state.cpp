/*
 * Runs the bots' share of a server frame and keeps their per-slot state in step with the server's
 * connections. A frame does the upkeep, lets the active test clients think, and then either
 * delivers commands and flushes, with no level loaded, or hands over to the host's tick. Delivery
 * reads and writes connections through the host and replaces the pending commands as a whole. A
 * thread-local marker is set only around the tick, so other code can ask whether it runs inside
 * it.
 */
#include "bots/cod2/state.h"

#include <utility>

#include "base/internal_error.h"

namespace brov::bots::cod2 {

namespace {

thread_local bool in_bot_step_marker = false;

// Restores the marker however the tick ends.
class BotStepMarker {
public:
    // Keeps the old value instead of assuming false, so an inner marker that ends does not clear
    // an outer one.
    BotStepMarker() : previous_(std::exchange(in_bot_step_marker, true)) {}
    ~BotStepMarker() { in_bot_step_marker = previous_; }
    BotStepMarker(const BotStepMarker&) = delete;
    BotStepMarker& operator=(const BotStepMarker&) = delete;

private:
    bool previous_;
};

}  // namespace

Cod2BotState new_cod2_bot_state() { return {}; }

void store_pending_server_commands(Cod2BotHostState& state,
                                   std::map<std::uint64_t, std::vector<std::string>> commands) {
    // The map iterates by ascending key, which gives the list its slot order.
    state.bot_list.clear();
    for (const auto& [slot, bot] : state.bots) state.bot_list.push_back(slot);
    state.pending_server_commands = std::move(commands);
}

// Erasing a missing key does nothing, so a slot without entries, or one purged twice, is fine.
void purge_bot_client_cod2(Cod2BotHostState& part, std::uint64_t slot) {
    part.bots.erase(slot);
    part.pending_server_commands.erase(slot);
    part.route_edge_flags.erase(slot);
    part.hooks.lobs.erase(slot);
    part.hooks.retreat_stages.erase(slot);
    part.hooks.adapter.throw_marks.erase(slot);
    part.hooks.adapter.forced_crouch.erase(slot);
    part.hooks.adapter.stance_sequences.erase(slot);
    part.hooks.adapter.view_memory.erase(slot);
    // A departed bot's claim would keep its turret or item from the others.
    part.hooks.turret_memory.erase(slot);
    part.hooks.pickup_memory.erase(slot);
    // The list is otherwise rebuilt only at the next delivery and would name the slot until then.
    std::erase(part.bot_list, slot);
}

void deliver_bot_server_commands_cod2(Cod2BotHostState& state, Cod2BotHost& host) {
    std::map<std::uint64_t, std::vector<std::string>> commands;
    for (const auto& [slot, bot] : state.bots) {
        if (slot >= host.connection_count()) internal_error("a bot slot past the client table");
        const auto index = static_cast<std::size_t>(slot);
        Cod2BotConnection conn = host.connection(index);
        if (!conn.in_use) continue;
        const bool begins = conn.state == BotConnState::Connected;
        if (begins) conn.state = BotConnState::Active;
        // 64-bit so that a counter at the top of its range cannot wrap.
        if (std::int64_t{conn.acknowledged} + 1 <= conn.last_sent) {
            // The sum cannot overflow here, since the test above found it no greater than
            // last_sent. With 2 acknowledged and 5 sent, this asks for 3 to 5.
            commands[slot] = host.server_commands(index, conn.acknowledged + 1, conn.last_sent);
        } else {
            // An empty entry still marks the slot as served; a slot not in use gets no entry at
            // all.
            commands[slot] = {};
        }
        conn.acknowledged = conn.last_sent;
        conn.acknowledged_sent = conn.last_sent;
        // Stored before the begin is queued, so the host already holds the bot as active by then.
        host.store_connection(index, conn);
        if (begins && host.level_loaded()) host.queue_client_begin(index);
    }
    store_pending_server_commands(state, std::move(commands));
}

bool in_bot_step() { return in_bot_step_marker; }

void cod2_bot_frame(Cod2BotHostState* state, Cod2BotHost& host) {
    host.bot_upkeep();
    if (host.level_loaded()) {
        for (std::size_t slot = 0; slot < host.connection_count(); ++slot) {
            const Cod2BotConnection conn = host.connection(slot);
            if (!conn.in_use || !conn.bot) continue;
            const std::optional<brov::cod2::Cod2UserCmd> cmd = host.test_client_command(slot);
            // The command is drawn either way, so the shared random source
            // moves the same whether or not the client is active yet.
            if (cmd && conn.state == BotConnState::Active) host.client_think(slot, *cmd);
        }
    }
    // The test clients above have had their turn by now; they need no bot state.
    if (!state) return;
    if (!host.level_loaded()) {
        deliver_bot_server_commands_cod2(*state, host);
        host.flush_game_commands();
        return;
    }
    // Lives until the function returns or bot_tick throws.
    const BotStepMarker marker;
    host.bot_tick();
}

void bot_map_load_step_cod2(Cod2BotHostState& state, bool same_map, const std::function<void(bool)>& rebuild_world) {
    if (rebuild_world) rebuild_world(same_map);
    // Assigns to the values only, so the same slots remain bots after the load.
    for (auto& [slot, bot] : state.bots) bot = new_cod2_bot_state();
}

std::vector<Cod2CtfFlagSummary> cod2_ctf_flag_summary(const std::array<Cod2TeamFlagRecord, 2>& flags,
                                                      std::size_t first, std::size_t last) {
    std::vector<Cod2CtfFlagSummary> out;
    for (std::size_t i = first; i < last; ++i) {
        // Checked on each pass, so an empty range returns an empty list whatever its bounds.
        if (i >= flags.size()) internal_error("CTF flag summary of a team past the two flags");
        const Cod2TeamFlagRecord& own = flags[i];
        Cod2CtfFlagSummary s;
        s.flag_entity = own.flag_entity;
        // With two teams, 1 - i is the other one: 0 gives 1 and 1 gives 0.
        s.enemy_home = flags[1 - i].home;
        if (own.present && own.at_base && !own.carried) {
            s.at_base = 1;
            s.at_base_position = own.position;
        }
        if (own.present && !own.at_base && !own.carried) {
            s.lying = 1;
            s.lying_position = own.position;
        }
        s.value = own.value;
        out.push_back(s);
    }
    return out;
}

}  // namespace brov::bots::cod2

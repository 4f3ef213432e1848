/*
 * Reads the level's turrets into bot rows for the tick and gathers what the turret behaviour needs
 * into one view of the bot state. The rows must be read before the hook runs if a bot is to see
 * this tick's turrets. The hook then builds the view afresh for each call and passes it on with
 * the tables that the behaviour may change.
 */
#include "bots/cod4/turrets.h"

#include "bots/cod4/gun.h"
#include "game/cod4/turret.h"
#include "game/host/game_host.h"
#include "game/script/context.h"

namespace brov::bots::cod4 {

std::vector<BotTurret> collect_bot_turrets_cod4(game::script::Level& level) {
    std::vector<BotTurret> rows;
    if (!level.state) return rows;
    const game::TurretMap& turrets = level.state->linking.turrets;
    for (const game::entity::EntityHandle handle : game::cod4::turret_list_cod4(turrets)) {
        const auto record = turrets.find(handle);
        // A listed handle without a record gives no row.
        if (record == turrets.end()) continue;
        const auto [origin, angles] =
            game::script::read_origin_angles_for_turret(level.vm, *level.state, handle);
        rows.push_back(bot_turret_row(handle, record->second.in_use, record->second.user,
                                      record->second.yaw_limits, origin, angles));
    }
    return rows;
}

void read_bot_turrets_cod4(Cod4BotHostState& part, game::script::Level& level) {
    // Assigning an empty list while the setting is off also drops rows left from before.
    part.turret_table = part.turrets ? collect_bot_turrets_cod4(level) : std::vector<BotTurret>{};
}

GunGameCod4 gun_game_cod4(const BotHostStateCod4& state, const Cod4AdapterGame& game) {
    const Cod4BotHostState& part = state.game;
    GunGameCod4 gun;
    gun.views = &part.client_views;
    // The view borrows this and other parts by pointer, so it is valid only while `game` and the
    // state stay alive and unmoved.
    gun.game = &game;
    // Null until the collision handles have been set.
    gun.world = part.collision_handles ? part.collision_handles->world.get() : nullptr;
    gun.graph = state.nav.nav_graph.get();
    gun.blockers = part.blocker_list;
    gun.blocker_trace = bot_blocker_trace_cod4(part);
    gun.now = part.bot_clock;
    gun.gametype_is_dm = part.gametype_is_dm;
    gun.bots_may_shoot = state.new_bot_shoot;
    gun.throwback_enabled = part.throwback_enabled;
    return gun;
}

void bot_turret_hook_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot,
                          BotView& view, std::span<const std::int32_t> teams) {
    // Kept in a local because the view built below stores its address for the length of the call.
    const Cod4AdapterGame game = adapter_game_cod4(level);
    bot_turret_cod4(state.game, gun_game_cod4(state, game), slot, view, teams);
}

}  // namespace brov::bots::cod4

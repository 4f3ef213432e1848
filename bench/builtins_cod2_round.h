#pragma once
// The CoD2 give-and-damage round of bench/builtins_cod2 on 64 players,
// which bench/builtins_cod4 also measures against: a CoD2 level with a rifle
// and two frag grenades registered, and one round that gives the three
// weapons to every player and then hits each, the queues drained and the
// players restored afterwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "base/keyvalue.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/builtins/cod2_combat.h"
#include "game/builtins/combat.h"
#include "game/cod2/host_state.h"
#include "game/damage/combat_records.h"
#include "game/rules_profile.h"
#include "game/weapon/level_weapons.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::bench {

using game::builtins::testing::BuiltinFixture;
using gsc::Value;

constexpr std::uint32_t PLAYERS = 64;

inline game::weapon::WeaponDef weapon_of(const tools::WeaponKeys& keys) {
    return game::weapon::build_weapon_def(parse_keyvalue_file(tools::weapon_file_text(keys)));
}

// A CoD2 level with a rifle and two frag grenades registered and 64 players.
struct Cod2Level : BuiltinFixture {
    Cod2Level() : BuiltinFixture(game::RULES_COD2) {
        game::cod2::Cod2HostState& state = game::builtins::cod2_state(*level);
        state.weapon_names = {"rifle_mp", "frag_mp", "frag2_mp"};
        state.offhand_flags = {false, true, true};
        const std::vector<game::weapon::WeaponDef> defs = {
            weapon_of({{"weaponSlot", "primary"}, {"clipSize", "30"}, {"startAmmo", "60"}, {"maxAmmo", "90"},
                       {"ammoName", "rifle"}, {"clipName", "rifle"}, {"weaponType", "bullet"}}),
            weapon_of({{"offhandClass", "frag grenade"}, {"clipSize", "1"}, {"startAmmo", "2"}, {"maxAmmo", "4"},
                       {"ammoName", "frag"}, {"clipName", "frag"}}),
            weapon_of({{"offhandClass", "frag grenade"}, {"clipSize", "1"}, {"startAmmo", "2"}, {"maxAmmo", "4"},
                       {"ammoName", "frag2"}, {"clipName", "frag2"}}),
        };
        level->assets.weapons = std::make_shared<const game::weapon::LevelWeapons>(
            game::weapon::rebuild_weapon_slots(state.weapon_names, defs));
        for (std::uint32_t i = 0; i < PLAYERS; ++i) {
            players.push_back(gsc::Receiver::entity(client(i).ent_id()));
            level->clients.records[i].state = 0;
            level->clients.records[i].in_game = true;
        }
        level->level_start.precache_window_open = false;
    }
    std::vector<gsc::Receiver> players;
};

using Handler = gsc::VmResult<Value> (*)(game::host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                         std::span<const Value>);

// One round: the three weapons given to every player, then a hit on each.
inline double round_seconds(Cod2Level& f, Handler give, Handler damage, const std::vector<Value>& hit) {
    const std::vector<std::vector<Value>> weapons = {{f.str("rifle_mp")}, {f.str("frag_mp")}, {f.str("frag2_mp")}};
    const auto start = std::chrono::steady_clock::now();
    for (const gsc::Receiver& p : f.players) {
        for (const std::vector<Value>& w : weapons) benchmark::DoNotOptimize(give(*f.level, f.ctx, p, w));
        benchmark::DoNotOptimize(damage(*f.level, f.ctx, p, hit));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frame drains what the round queued and the players stand again.
    f.level->clients.ammo_changes.clear();
    f.level->outgoing.commands.clear();
    f.level->temp_events.entities.clear();
    f.notifies.clear();
    f.calls.clear();
    game::damage::combat_state(*f.level).damage_records.clear();
    for (std::uint32_t i = 0; i < PLAYERS; ++i) {
        f.level->clients.records[i].health = 100;
        f.level->clients.records[i].weapons = 0;
        game::builtins::cod2_client_record(*f.level, i).offhand = 0;
    }
    return seconds;
}

// The CoD2 forms of the round's handlers and its hit.
inline double cod2_round_seconds(Cod2Level& f) {
    const std::vector<Value> hit = {Value(), Value(), Value::integer(10), Value::integer(0),
                                           f.str("MOD_RIFLE_BULLET"), f.str("rifle_mp"), Value::vector({1, 2, 3}),
                                           Value::vector({0, 3, 4}), f.str("head"), Value::integer(0)};
    return round_seconds(f, game::builtins::builtin_giveweapon_cod2, game::builtins::builtin_finishplayerdamage_cod2,
                         hit);
}

}  // namespace brov::bench

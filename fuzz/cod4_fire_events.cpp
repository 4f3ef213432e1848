// Runs arbitrary player-state words and event rings through
// `fire_weapon_cod4` and `melee_attack_cod4` for two playing clients of a
// CoD4 level in the demo install's box room, holding the fire weapons (a
// rifle, a shotgun, a pistol, a rocket launcher, a frag grenade and a
// grenade launcher), client 0 holding the rifle and client 1 the shotgun.
// On any input: no internal error, the weapon cache
// keeps its size, the hit and shot logs stay within their rings and the
// antilag table is empty between events.
//
// Input, per step: an op byte (bit 0 the client, bit 1 a melee of its own
// instead of fire, bits 2 to 4 the number of word writes, bits 5 to 6 the
// number of events); each word write a slot (u16, modulo the slot count)
// and its value (u32); each event its number and parameter (a byte each),
// appended to the ring; how far back the old sequence lies (a byte); the
// command time's offset from the level time (i16). One level frame of
// 50 ms runs every eighth step. At most 64 steps. The level is built once
// per process and served on between inputs (fuzz/served_level_cod4.h); each
// input starts with the players' states as the set-up left them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "cod4/walk.h"
#include "cod4/zone.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/served_level_cod4.h"
#include "game/cod4/bullet_records.h"
#include "game/cod4/melee.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_fire.h"
#include "game/cod4/weapon_registration.h"
#include "game/cod4/weapon_table.h"
#include "tools/fixtures/cod4_combat_weapons.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod4_fire_events {

namespace {

using namespace brov;
namespace c4 = brov::game::cod4;

constexpr std::string_view FIRE_EVENT_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    self.sessionteam = "allies";
    self spawn((64 + n * 96, 128, 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

// The fire weapons read from their zone once.
const c4::Cod4WeaponDefs& fire_event_weapons() {
    static const c4::Cod4WeaponDefs defs = [] {
        c4::Cod4WeaponDefs out;
        auto header = brov::cod4::read_zone_header(
            std::make_unique<brov::cod4::MemoryZoneStream>(tools::ff_fire_weapon_zone().image()));
        if (!header) return out;
        auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), false);
        if (!walked) return out;
        const std::vector<const brov::cod4::ZoneAssets*> zones{&*walked};
        return c4::build_weapon_table_cod4(zones, nullptr);
    }();
    return defs;
}

// The level with the fire weapons registered, client 0 holding the rifle and
// client 1 the shotgun.
Result<std::unique_ptr<c4::testing::PlayingLevelCod4>> armed_level() {
    auto made = c4::testing::make_playing_level_cod4(FIRE_EVENT_CALLBACKS, 2, 20, 2);
    if (!made) return made;
    c4::testing::PlayingLevelCod4& level = **made;
    c4::HostState& cod4 = c4::cod4_host_state(*level.level->state);
    for (const auto& [name, def] : fire_event_weapons()) cod4.weapon_defs[name] = def;
    std::vector<std::uint32_t> weapons;
    for (const char* name : tools::FIRE_WEAPON_NAMES_COD4) {
        const auto index = c4::register_weapon(*level.level->state, name);
        if (!index) return Error("a fire weapon did not register");
        weapons.push_back(*index);
    }
    c4::sync_weapon_cache_cod4(cod4);
    for (std::uint32_t c = 0; c < 2; ++c) {
        brov::cod4::PlayerStateSlots* ps = c4::used_player_slots_cod4(*level.level, c);
        if (ps == nullptr) return Error("a client has no player state");
        (*ps)[c4::ps_slot_cod4("weapon")] = weapons[c];
    }
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brov::fuzz::ServedLevelCod4 served(2, &armed_level);
    c4::testing::PlayingLevelCod4* const made = served.next();
    if (made == nullptr) return 0;
    c4::testing::PlayingLevelCod4& level = *made;
    c4::HostState& cod4 = c4::cod4_host_state(*level.level->state);
    const std::size_t cache_size = cod4.weapon_cache.entries.size();
    constexpr std::size_t SEQUENCE = c4::ps_slot_cod4("eventSequence");
    brov::fuzz::FuzzInput r{data, size};
    for (int n = 0; n < 64 && r.more(4); ++n) {
        const std::uint32_t op = r.byte();
        const std::uint32_t client = op & 1u;
        brov::cod4::PlayerStateSlots* ps = c4::used_player_slots_cod4(*level.level, client);
        if (ps == nullptr) return 0;
        for (std::uint32_t w = 0; w < ((op >> 2) & 7u); ++w) {
            const std::size_t slot = r.take(2) % ps->size();
            (*ps)[slot] = r.word();
        }
        for (std::uint32_t e = 0; e < ((op >> 5) & 3u); ++e) {
            const auto event = static_cast<std::int32_t>(r.byte());
            c4::append_ps_event_cod4(*ps, event, static_cast<std::int32_t>(r.byte()));
        }
        const auto old_sequence = static_cast<std::int32_t>((*ps)[SEQUENCE] - r.byte());
        const std::int32_t command_time =
            level.level->state->level_clock.time + static_cast<std::int16_t>(r.take(2));
        try {
            if ((op & 2u) != 0) {
                c4::melee_attack_cod4(*level.level, client, command_time);
            } else {
                c4::fire_weapon_cod4(*level.level, client, old_sequence, command_time);
            }
            if ((n & 7) == 7) level.frame(50);
        } catch (const InternalError&) {
            __builtin_trap();
        }
        if (cod4.weapon_cache.entries.size() != cache_size) __builtin_trap();
        if (cod4.bullets.hit_log.entries.size() > c4::HIT_LOG_CAPACITY_COD4) __builtin_trap();
        if (cod4.bullets.shot_log.entries.size() > c4::SHOT_LOG_CAPACITY_COD4) __builtin_trap();
        if (!cod4.bullets.antilag.empty()) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_cod4_fire_events

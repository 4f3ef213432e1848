#pragma once
// The CoD2 client think: one user command of one client, run as soon as its
// packet is handled (and for the test clients and bots with the commands
// they make). It marks and clamps the command time, latches the buttons,
// hands a spectator to the spectator think, refreshes the weapon records,
// moves the player with the other players and the mantle blocks as boxes,
// writes the weapon state back, collects the move's new events (recoil,
// binocular notifies, the attack entry), and refreshes the records that lag
// compensation, triggers, snapshots and scripts read; then the touch pass
// and the use key. The steps other parts of the game own are reached
// through `Cod2ThinkServices`. Main thread only; nothing is kept between
// calls but what the records hold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod2/net/usercmd.h"
#include "game/cod2/pmove_weapon.h"
#include "game/cod2/records.h"
#include "game/cod2/weapon_records.h"
#include "world/collision/move_trace.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::cod2 {

// One event of a move, in the CoD2 numbering.
struct Cod2ThinkEvent {
    std::int32_t event = 0;
    std::int32_t parm = 0;
    bool operator==(const Cod2ThinkEvent&) const = default;
};

// The player events the think reacts to that the weapon step's list
// (pmove_weapon.h) does not name.
inline constexpr std::int32_t EV_FIRE_WEAPONB = 159;
inline constexpr std::int32_t EV_FIRE_WEAPON_MG42 = 175;

// Where a mantle that began in the move ends, and how long it takes.
struct Cod2MantleStart {
    math::Vec3 end{};
    std::int32_t duration_ms = 0;
};

// The other players (nonzero contents, this client included) and the
// mantle blocks as the move collides with them, in slot and list order:
// views of one list, players first, which the think keeps between calls.
struct Cod2MoveBoxes {
    std::span<const world::EntityBox> players;
    std::span<const world::EntityBox> mantle_blockers;
    // Both lists, players first, for a trace context.
    std::span<const world::EntityBox> all() const {
        return {players.data(), players.size() + mantle_blockers.size()};
    }
};

// The move of a client with nothing to move through: the command time
// advances to the command's (never back) and `cmd` becomes the record's
// last command.
void advance_command_time_cod2(Cod2ClientRecord& record, const Cod2UserCmd& cmd);

// The steps of the think that other parts of the game fill; the CoD2 level
// answers each.
class Cod2ThinkServices {
public:
    virtual ~Cod2ThinkServices() = default;
    // False when the spectator follows another player: then no move runs.
    virtual bool spectator_think_cod2(std::size_t /*client*/, std::uint32_t /*buttons*/,
                                      std::uint32_t /*old_buttons*/) = 0;
    // The weapon angles after `msec` of view motion.
    virtual std::array<float, 2> update_view_motion(Cod2ClientRecord& record, std::int32_t /*level_time*/,
                                                    std::int32_t /*msec*/) = 0;
    // The player move of `cmd` (its time already clamped), which makes
    // `cmd` the record's last command.
    virtual void pmove_cod2(std::size_t client, Cod2ClientRecord& record, const Cod2UserCmd& cmd,
                            const Cod2MoveBoxes& boxes) = 0;
    // The mantle that began in the move; none without mantle animations.
    virtual std::optional<Cod2MantleStart> mantle_anim_offset_cod2(const Cod2PlayerState& /*ps*/) = 0;
    virtual void add_recoil_kick(std::size_t /*client*/, Cod2ClientRecord& /*record*/) = 0;
    virtual void update_mantle_block(std::int32_t /*level_time*/, const Cod2MantleStart& /*mantle*/,
                                     std::size_t /*client*/, const Cod2PlayerState& /*ps*/) = 0;
    // The client entity's origin and angles, with their setters' effects.
    virtual void set_entity_origin_angles(std::size_t /*client*/, const std::array<float, 3>& /*origin*/,
                                          const std::array<float, 3>& /*angles*/) = 0;
    // The anim context the death variants are found with; none without
    // player anim data.
    virtual Cod2AnimContext* death_anim_context(const Cod2ClientRecord& /*record*/) = 0;
    // The client's entity-state values built from its player state.
    virtual void build_client_entity_state(std::size_t /*client*/, const Cod2ClientRecord& /*record*/) = 0;
    virtual void notify_client_event(std::size_t /*client*/, std::string_view /*event*/) = 0;
    // Melee and weapon fire of the move's events.
    virtual void attack_entry(std::size_t /*client*/, Cod2ClientRecord& /*record*/,
                              std::span<const Cod2ThinkEvent> /*events*/) = 0;
    virtual void run_entity_touch(std::size_t /*client*/, std::int32_t /*level_time*/) = 0;
    virtual void use_key(std::size_t /*client*/, const Cod2UserCmd& /*cmd*/, const Cod2UserCmd& /*old_cmd*/) = 0;
};

// What the think runs over: the game host (its CoD2 state, client game
// states, weapon registry and mantle blocks), the client records by slot,
// the level's weapon records and the level time.
struct Cod2ThinkWorld {
    host::GameHost& host;
    std::span<std::optional<Cod2ClientRecord>> records;
    Cod2WeaponRecords& weapons;
    std::int32_t level_time = 0;
};

// The command-time mark after a command stamped `server_time` at level
// time `level_time`: a time more than 1000 ms behind marks the bound.
std::int32_t cod2_command_time_mark(std::int32_t mark, std::int32_t server_time, std::int32_t level_time);

// The command time clamped to level time − 1000 .. level time + 200.
std::int32_t cod2_clamp_command_time(std::int32_t server_time, std::int32_t level_time);

// The most events one move leaves: the player state keeps four.
inline constexpr std::size_t MAX_THINK_EVENTS = 4;

// The events added since sequence `before`: at most the last four, written
// to the front of `out`; their count.
std::size_t collect_new_events_into(const Cod2PlayerState& ps, std::int32_t before,
                                    std::span<Cod2ThinkEvent, MAX_THINK_EVENTS> out);
// The same events as a list.
std::vector<Cod2ThinkEvent> collect_new_events(const Cod2PlayerState& ps, std::int32_t before);

// The boxes a move of the think world collides with, written into `storage`
// (over what it held, its room kept, so the think reuses it), and views of
// them; the storage may hold more entries than the views, which are the
// boxes.
Cod2MoveBoxes cod2_move_boxes_into(const Cod2ThinkWorld& world, const cod2::Cod2HostState& state,
                                   std::vector<world::EntityBox>& storage);

// Narrows a working ammo count to the 16-bit range the game state keeps.
std::int32_t saturate_ammo16(std::int32_t count);

// The most death variants a weapon has.
inline constexpr std::size_t MAX_DEATH_VARIANTS = 8;

// The death variants of the current weapon (up to eight legsAnim and
// duration pairs) written to the front of `out`; their count. None without
// an anim context or script.
std::size_t cod2_death_anim_variants_into(const Cod2PlayerState& ps, Cod2AnimContext* anim_ctx,
                                          std::int32_t anim_weapon, std::int32_t anim_weapon_class,
                                          std::span<cod2::Cod2DeathAnim, MAX_DEATH_VARIANTS> out);
// The same variants as a list.
std::vector<cod2::Cod2DeathAnim> cod2_death_anim_variants(const Cod2PlayerState& ps, Cod2AnimContext* anim_ctx,
                                                           std::int32_t anim_weapon, std::int32_t anim_weapon_class);

// Runs one user command of `client`. A host of another game is the internal
// error "CoD2 host state on a non-CoD2 host"; an empty slot only refreshes
// the weapon records.
void cod2_client_think(const Cod2ThinkWorld& world, Cod2ThinkServices& services, std::size_t client,
                       const Cod2UserCmd& cmd);

}  // namespace brov::game::cod2

#pragma once
// The CoD2 game frame: the fixed order of its steps, each in its tick
// profile section, and the record changes of the steps that belong to the
// frame itself (the spawns, the deferred player operations and links, the
// turret release, the expired frees). The steps that other parts of the game
// fill (items, test clients, missiles, corpses, damage, look-at, identify,
// spectators, turrets) are reached through `Cod2FrameSteps`, which the CoD2
// level answers whole. Main thread only; the frame is never re-entered.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/host_types/client_queues.h"

namespace brov::game::cod2 {

// Spawn kinds of a `host::PendingSpawn`: 0 play, 1 spectator, any other
// intermission.
struct SpawnDefaults {
    std::int32_t pm_type = 0;
    std::int32_t pm_flags = 0;
    std::int32_t gravity = 0;
    std::int32_t speed = 0;
    std::int32_t ground_entity = 0;
};
SpawnDefaults cod2_spawn_defaults(host::SpawnMode kind);

// Resets the record to a fresh life of `kind` at `origin` and `angles`,
// level time `t`, and zeroes its weapon working state, so a play spawn has
// no weapons until the scripts give them. Bumps the entry's spawn counter.
void apply_spawn(Cod2ClientRecord& record, Cod2ClientEntry& entry, std::size_t slot, const host::PendingSpawn& spawn,
                 std::int32_t t);

// The player operations of kinds 2 (events 146 and 148 become 144 and 145,
// others nothing), 3 (origin, the teleport bit toggled) and 4 (view angles).
// Other kinds are not the record's (damage goes to the damage step).
void apply_player_op(Cod2ClientRecord& record, const host::ClientOp& op);

// Link (false) turns pm_type 0 into 1 and stops the player; unlink (true)
// turns 1 into 0; any other pm_type stays.
void apply_player_link(Cod2ClientRecord& record, bool unlink);

// Puts a player off a turret at `exit` with the stance `stance` (none: no
// stance event). Returns the new origin for the caller's entity move.
std::array<float, 3> release_turret_user(Cod2ClientRecord& record, const std::array<float, 3>& exit,
                                         world::Stance stance);

// One move outside a client think: the move alone with a caller's settings
// and move speed scale. `old_cmd` becomes `cmd`. Returns the touched
// entities.
std::vector<std::uint32_t> run_client_move_cod2(Cod2ClientRecord& record, const brov::cod2::Cod2UserCmd& cmd,
                                                const world::TraceContext& trace, const Cod2PmoveSettings& settings,
                                                float weapon_speed_scale);

// The move a new life starts with at level time `t`: a copy of the last
// usercmd at `t`, run from a command time 100 ms before. A play spawn runs
// it with `weapon_speed_scale` 0, the scale of no weapon, since the spawn
// has just taken the weapons away.
void initial_move_cod2(Cod2ClientRecord& record, std::int32_t t, const world::TraceContext& trace,
                       const Cod2PmoveSettings& settings, float weapon_speed_scale);

// A free the scripts asked for at a later time.

// Frees (through `free`, in list order) every entry due at `now` or
// earlier; the others stay in their order.
void free_expired_entities(std::vector<DeferredEntityFree>& frees, std::int32_t now,
                           const std::function<void(std::uint32_t number, std::uint32_t generation)>& free);

// The steps of one frame, in order. The frame itself only sequences them,
// opens their sections and writes the trace labels.
class Cod2FrameSteps {
public:
    virtual ~Cod2FrameSteps() = default;
    // Counts the frame and sets the level time and frame length.
    virtual void begin_frame(std::int32_t /*t*/) = 0;
    virtual void place_items_at_tags() = 0;
    // The script phase: script passes and the entity pass.
    virtual void run_threads(std::int32_t /*t*/) = 0;
    virtual void run_test_clients() = 0;
    // Deferred frees, configstrings 7 and 8, weapon records.
    virtual void mantle_and_weapons() = 0;
    virtual void run_missiles() = 0;
    virtual void cod2_corpse_frame() = 0;
    // The slots of the spawn queue, taken whole.
    virtual std::vector<host::PendingSpawn> take_spawns() = 0;
    virtual void spawn(const host::PendingSpawn& /*spawn*/) = 0;
    virtual void script_ops() = 0;
    virtual void end_frames() = 0;
    virtual void identify_clients() = 0;
    virtual void check_vote() = 0;
};

// Runs one frame at level time `t`.
void cod2_run_frame(Cod2FrameSteps& steps, std::int32_t t);

}  // namespace brov::game::cod2

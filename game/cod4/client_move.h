#pragma once
// The movement of one CoD4 player for one command: the command time is
// clamped to the level clock, the spectator or player case is prepared, a
// playing client's weapon sway gives its aim, the player move runs against
// the world and the other players' bodies, a started mantle leaves a block
// behind, and the result is published to the client's entity, its game
// record, the area index and the body record. Also here: the `setviewpos`
// teleport and the death animation choices. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cod4/net/usercmd.h"
#include "game/cod4/client_motion.h"
#include "game/cod4/level_records.h"
#include "game/cod4/pmove.h"
#include "game/cod4/player_state.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::string_view MANTLE_BLOCK_TARGET_COD4 = "brov_server::game::mantle_block";

// What a move reports: `eventSequence` before it, the clamped command time
// and the entities it touched.
struct ClientMoveResultCod4 {
    std::int32_t old_event_sequence = 0;
    std::int32_t server_time = 0;
    std::vector<std::uint32_t> touches;
};

// The level's cvar `name` as an integer, read leniently; 0 when it is not
// set.
std::int32_t level_cvar_int(level::LevelState& state, std::string_view name);
// The same from a store.
std::int32_t cvar_int_cod4(const CvarStore& cvars, std::string_view name);

// The command's time brought to level time - 1000 .. level time + 200.
std::int32_t clamp_command_time_cod4(std::int32_t server_time, std::int32_t level_time);

// The move's usercmd of a move command: the location bytes and the last
// byte are not part of it; the word at 16 and the byte at 22 are the melee
// charge's yaw and distance.
UsercmdCod4 pmove_usercmd_cod4(const brov::cod4::Cod4UserCmd& cmd);

// The boxes the move collides with, as the level's trace tests them; a
// mantle block is its client's own to pass.
std::vector<host::Cod4EntityShape> trace_shapes_cod4(std::span<const TraceBody> bodies);

// The block a mantle leaves behind: a fresh entity whose body (contents
// 0x10000, its client's own to pass) stands at the mantle's end until level
// time + the mantle's length + `g_mantleBlockTimeBuffer`. A full entity
// table logs "mantle block dropped: {}" at warn and adds nothing.
void spawn_mantle_block_cod4(script::Level& level, std::uint32_t client, const MantleResultCod4& mantle,
                             float height);

// Moves `client` for `cmd`, whose time is clamped in place. None when no
// move ran: a free slot, an intermission, a following spectator, a command
// not newer than the last (unless the player state shows another client),
// or a level without a collision world (which only takes the command's
// time and view angles). A number past the client records is an internal
// error.
std::optional<ClientMoveResultCod4> client_move_cod4(script::Level& level, std::uint32_t client,
                                                     brov::cod4::Cod4UserCmd& cmd);

// The `setviewpos` teleport: the eye goes to `eye` (the origin at
// z - `viewHeightCurrent` + 1), `eFlags` toggles 0x2, and the view turns to
// `angles` against the client's last usercmd. Nothing for an empty slot.
void client_command_step_cod4(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& angles);

// Refills the client's death animation choices: one per variant of the
// "death" animation of its weapon class, once the level has its player
// animations; an empty list until then.
void death_anim_choices_cod4(script::Level& level, std::uint32_t client);

// The choices themselves: the item of the "death" event the player's
// weapon class and `buttons` pick, and for each of its variants (the longer
// of its legs and torso lists) what starting it on a copy of the player
// gives. Empty without tables, an event or a matching item.
std::vector<DeathAnimChoiceCod4> death_anim_choices_from_cod4(const PlayerStateCod4& ps, std::int32_t buttons,
                                                              const PlayerAnimContextCod4& anim);

}  // namespace brov::game::cod4

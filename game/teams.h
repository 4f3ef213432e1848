#pragma once
// Teams of map entities: entities that share a "teamname" are grouped once
// per level load, after spawning, so that a team of items shows one member
// at a time and a taken member comes back as a member drawn at random.
//
// The master of a team is its lowest-numbered member that may lead; every
// master is its own team master, so a team's respawn can always start from
// it. Main thread only.

#include <cstdint>
#include <utility>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game {

// Groups every live entity below the table's next fresh number by its
// "teamname" string and gives (teams, entities in teams, masters included);
// both are stored in the host as well. A "func_tramcar" leads only with
// spawnflags bit 3; as a member it is unlinked and its brush model disabled.
std::pair<std::uint32_t, std::uint32_t> find_teams(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Places a map item 200 ms after spawning: dropped to the floor below it
// (kept where it is when suspended by spawnflags bit 0), or freed with the
// info "FinishSpawningItem: {} startsolid at ({} {} {})" when the floor
// trace starts solid even 15 units lower. Nothing for an entity that is not
// a live item with a vector origin.
void finish_spawning_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                          std::uint32_t generation);

// Which member of an entity's team comes back: the entity itself without a
// "teamname", else one member drawn from its team master on.
struct RespawnPick {
    enum class Kind : std::uint8_t { Member, NoMember, BadTeamMaster };
    Kind kind = Kind::NoMember;
    entity::EntityHandle member;
};
RespawnPick pick_respawn_member(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// Brings back a taken item, or the member of its team the draw picks; a
// team without a master sets the host's pending game error "RespawnItem: bad
// teammaster".
void respawn_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::uint32_t generation);

// Adds an event to the entity's ring of four in the slot of its sequence
// modulo 4; the sequence goes on modulo 256, a wrap to 0 counted.
void add_entity_event(entity::GameEntity& e, std::int32_t event, std::int32_t parm);

}  // namespace brov::game

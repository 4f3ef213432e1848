#pragma once
// The effect and sound builtins. Effects and sounds reach the clients three
// ways: as temp entities, as events on an entity (a player's go to its
// player state through the host's client operations instead of the entity's
// event ring), and as reliable commands. Effect and sound names become
// configstrings; an event parameter that names one is its offset in its
// kind's range plus 1. Every check comes before the first change.

#include <span>
#include <string_view>

#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"

namespace brov::game::builtins {

// Queues `text` for every live player of numbers 0 to 63, in increasing
// order.
void push_command_to_players(host::GameHost& host, std::string_view text);

// An event of `number`'s entity: a client operation of kind 2 for a live
// player, else into the entity's event ring; nothing for a free slot.
void add_entity_or_player_event(host::GameHost& host, entity::EntityHandle handle, std::int32_t event,
                                std::int32_t parameter);

// Spawns an entity that holds a timed action of kind 4 due at the level
// time + 500, its next think at the level time + 100; a full table spawns
// nothing, which is no error (the entity is a courtesy to the clients).
void spawn_short_lived_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

#define BROV_ENV_BUILTIN(name)                                                                                  \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_ENV_BUILTIN(loadfx);
BROV_ENV_BUILTIN(playfx);
BROV_ENV_BUILTIN(playfxontag);
BROV_ENV_BUILTIN(playloopedfx);
BROV_ENV_BUILTIN(grenadeexplosioneffect);
BROV_ENV_BUILTIN(earthquake);
BROV_ENV_BUILTIN(playsound);
BROV_ENV_BUILTIN(playloopsound);
BROV_ENV_BUILTIN(stoploopsound);
BROV_ENV_BUILTIN(playlocalsound);
BROV_ENV_BUILTIN(musicplay);
BROV_ENV_BUILTIN(musicstop);
BROV_ENV_BUILTIN(soundfade);
// (alias): Int 1 for a non-empty alias, 0 for the empty text. The server
// holds no sound alias tables: every other builtin takes any alias, so any
// non-empty one exists here.
BROV_ENV_BUILTIN(soundexists);
// (fx handle, player): the effect event with the handle's low 8 bits on the
// player, through the player-state events.
BROV_ENV_BUILTIN(playfxonplayer);
// setreverb, deactivatereverb, setchannelvolumes, deactivatechannelvolumes:
// the mix of a player's own sound, which only that client's audio holds.
// After the player check nothing on the server changes.
BROV_ENV_BUILTIN(client_sound_mix);
#undef BROV_ENV_BUILTIN

}  // namespace brov::game::builtins

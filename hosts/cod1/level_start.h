#pragma once
// The steps that complete a freshly built CoD1 server record and start its
// level: the protocol profile, the level world with the bots' per-level
// state, the gametype script overlay, and the level start itself (the UO
// map config, the level, the info configstrings, the settle frames, the
// entity baselines). The CoD1 map change runs `level_bots_start_cod1` and
// `create_baselines_cod1` as well. What the level does inside each step is
// the record's `Cod1LevelSide`'s.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cod1/protocol.h"
#include "fs/file_set.h"
#include "game/level/level_world.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// The collision world's version mode for a protocol: 0 for CoD 1.1, 1 for
// 1.5 and United Offensive.
constexpr std::uint8_t collision_version_mode(std::int32_t protocol) { return protocol != 1 ? 1 : 0; }

// Takes the profile. Without a "sv_master1" cvar, master entry 0 becomes
// the profile's own master or the default one; the heartbeat port becomes
// the profile's own (UO 20610) or 20510, and a port that changes asks all
// five masters to be looked up again. A level world already held takes the
// profile's version mode. The stock configstrings and their copy are
// rebuilt for the profile.
void apply_cod1_protocol(ServerStateCod1& server, const brov::cod1::Cod1Protocol& profile);

// Installs a newly built level world (null is an internal error) with the
// version mode of the record's protocol, rebuilds the bots' world for it
// (their records kept, their memories and navigation state fresh), resets
// the bots' per-level state, dropping a held rebuild job without installing
// its graph, and forgets the tracked vehicles.
void level_bots_start_cod1(ServerStateCod1& server, std::unique_ptr<game::level::LevelWorld> world);

// The same cut for a restart in place, which keeps its level world: the
// bots' world rebuilt without its navigation state, then
// `forget_bots_level_cod1`.
void restart_bots_world_cod1(ServerStateCod1& server);

// The bots' per-level state reset (a held rebuild job dropped without its
// graph installed, nothing pending) and the tracked vehicles forgotten.
void forget_bots_level_cod1(ServerStateCod1& server);

// Stores the overlay in place of any earlier one; a running game lets go of
// what it kept from its previous level start.
void set_gametype_overlay_cod1(ServerStateCod1& server, std::string game_path, std::string text);

// For protocol 22 only: runs "{map}_{gametype}.cfg", both lower-cased (ASCII)
// and the gametype cut to 15 characters, and keeps the file name as the UO
// map config. The gametype is the game record's "g_gametype" when that is
// set and not empty, else the start gametype.
void run_map_exec_configs(ServerStateCod1& server, std::string_view map_name);

// Takes the file set, runs the UO map config, starts the level, and on
// success refreshes the info configstrings, runs the settle frames and
// rebuilds the baselines. The level start's error is returned unchanged and
// nothing after it runs.
Status start_level_steps_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files);

// Rebuilds the baselines: the entity-state pass while a game record exists,
// then the test entities' states, every state adjusted for the profile.
void create_baselines_cod1(ServerStateCod1& server);

}  // namespace brov::hosts::cod1

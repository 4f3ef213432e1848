#pragma once
// The serverinfo (configstring 0) and systeminfo (configstring 1) of a CoD1
// server, kept current from the cvars and the server's state, and the cvars
// the server owns itself.
//
// A cvar set through the server (`set_serverinfo_cvar`: console, rcon,
// command line, level start) is recorded in the server's own list, which
// the next level start replays. `sv_punkbuster` is read only on CoD 1.5 and
// UO; `g_gametype` and `sv_maxclients` wait for the next level; the
// hostname, the rcon password, the rotation, the dedicated mode and the
// master entries follow their cvars at once. The systeminfo is rebuilt only
// when one of its inputs changed, so a frame that changed nothing sends
// nothing. Main thread only.

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "hosts/cod1/info.h"
#include "net/connectionless.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// With a level: every serverinfo (4) or script-serverinfo (0x2000) cvar with
// a value, in cvar-name order, then "sv_pure". Without one: the options'
// serverinfo with "sv_privateClients", "protocol", "shortversion" and last
// "sv_pure".
net::InfoString build_serverinfo_cod1(const ServerStateCod1& server);

// The serverinfo text becomes configstring 0 of the server's table and,
// with a level, of the game's.
void set_serverinfo_configstring_cod1(ServerStateCod1& server);
// The same, only when the text differs from the server's configstring 0.
void refresh_serverinfo_configstring(ServerStateCod1& server);

// None for CoD 1.1; else every systeminfo (8) cvar with a value, in name
// order, from the level's cvars or, without a level, from the protocol's
// stock cvars with the ui mirrors applied.
std::optional<InfoPairs> systeminfo_cvars_cod1(const ServerStateCod1& server);

// With a level: reads the fall-damage heights and rebuilds configstring 1
// when an input of the last build changed.
void update_systeminfo_cod1(ServerStateCod1& server);

// The side effects of a server-owned cvar (the name in any case).
void apply_server_cvar_cod1(ServerStateCod1& server, std::string_view name, std::string_view value);

// A `g_gametype` a script set in the level's cvars becomes the gametype
// option.
void latch_gametype_cod1(ServerStateCod1& server);

// 0 to 4 for "sv_master1" to "sv_master5" (any case, an optional "+" before
// the number); none otherwise.
std::optional<std::size_t> master_index_of_cvar(std::string_view name);

// Copies the vote, drawfriend, friendlyfire, killcam and timeout cvars into
// their "ui_" mirrors (the empty text for a missing source).
void mirror_ui_cvars(CvarStore& store);

}  // namespace brov::hosts::cod1

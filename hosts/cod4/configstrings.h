#pragma once
// What CoD4 clients learn of the server's settings: the serverinfo
// (configstring 0), the systeminfo (configstring 1: the cvars clients
// mirror, the archives of the pure check and the server id) and the game
// name (configstring 2), rebuilt after every cvar the host sets. Main thread
// only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {


// The cvars of the serverinfo and the systeminfo.
inline constexpr std::array<std::string_view, 20> SERVERINFO_CVARS_COD4 = {
    "fs_game",      "g_compassShowEnemies", "g_gametype",        "gamename",        "mapname",
    "protocol",     "shortversion",         "sv_allowAnonymous", "sv_disableClientConsole", "sv_floodprotect",
    "sv_hostname",  "sv_maxclients",        "sv_maxPing",        "sv_maxRate",      "sv_minPing",
    "sv_privateClients", "sv_punkbuster",   "sv_pure",           "sv_voice",        "ui_maxclients"};
inline constexpr std::array<std::string_view, 12> SYSTEMINFO_CVARS_COD4 = {
    "bg_fallDamageMaxHeight",   "bg_fallDamageMinHeight",   "com_timescale", "con_gameMsgWindow0Filter",
    "con_gameMsgWindow1Filter", "con_gameMsgWindow2Filter", "g_synchronousClients", "sv_cheats",
    "sv_clientSideBullets",     "sv_voice",                 "sv_voiceQuality", "timescale"};

// The serverinfo text of `cvars`: the twenty cvars sorted by key ignoring
// case, a missing one empty.
std::string serverinfo_text_cod4(const CvarStore& cvars);

// The systeminfo text of the host's cvars in use, its iwd lists, referenced
// lists and server id; with "fs_game" missing or empty it ends in
// "\fs_game\\".
std::string systeminfo_text_cod4(const Cod4Host& host);

// Writes configstrings 0 to 2 and mirrors the changed mirrored cvars into
// their configstrings; when the mirror's range is exhausted it warns "cod4:
// {}". A table shorter than three entries is an internal error.
void write_systeminfo_cod4(Cod4Host& host);

// Sets a cvar in the store in use with the CoD4 side effects: "g_gametype"
// while no level runs becomes the next load's gametype, "sv_hostname" the
// host name and "ui_hostname", and "rconPassword" warns that CoD4 reads
// "rcon_password"; then the info strings are rebuilt, or, inside an
// `InfoBatchCod4`, marked stale.
void set_cvar_cod4(Cod4Host& host, std::string_view name, std::string_view value);

// Tells what is kept of the store in use (the last info strings written,
// the exec chain's game directories) that the store changed since its
// revision `before` only in the value or flags of the cvar `name`, so what
// reads no such cvar holds on. `set_cvar_cod4` calls it; so does a caller
// that changes a cvar's flags, such as seta.
void note_cvar_change_cod4(Cod4Host& host, std::uint64_t before, std::string_view name);

// Rebuilds the info strings when a batched cvar set left them stale.
void refresh_stale_info_cod4(Cod4Host& host);

// The span of a config's commands: cvar sets inside it mark the info strings
// stale rather than rebuild them. `finish` rebuilds them once when this is
// the outermost batch; a batch left by an internal error leaves them stale
// for the next frame's head step, which rebuilds them before it compares.
class InfoBatchCod4 {
  public:
    explicit InfoBatchCod4(Cod4Host& host);
    ~InfoBatchCod4();
    InfoBatchCod4(const InfoBatchCod4&) = delete;
    InfoBatchCod4& operator=(const InfoBatchCod4&) = delete;
    void finish();

  private:
    Cod4Host& host_;
};

}  // namespace brov::hosts::cod4

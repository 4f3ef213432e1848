#pragma once
// CoD2 configstrings: the host's table and the copy the clients last heard,
// the game's sets delivered to every client in the game, the per-tick
// comparison that sends what changed, configstrings 0 (server info, the
// InitGame info) and 1 (system info with the iwd lists of the pure check),
// and the pure lists themselves. Log target "brov_server::cod2". Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_set.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// `cod2_set_configstring`: stores a set of the game (indexes 2 up to the
// table's last; others are ignored) in the table and the sent copy, and
// sends it to every client in the game even when the text is unchanged.
void cod2_set_configstring(Cod2Host& host, std::size_t index, std::string_view text);

// The first half of the configstring step: with a game state, its table
// from index 2 on replaces the host's, then the mirrored cvars are written
// (an exhausted range warns "cod2: {}" and the step goes on) and
// configstring 0 is built again.
void cod2_sync_cvar_mirror(Cod2Host& host);

// The second half: every index whose text differs from the sent copy (or
// lies beyond it), in ascending order, to every client in the game; the
// sent copy then takes the table. While the host's table was neither copied
// into nor made anew since the last call, only `cod2_step_written_ranges`
// are compared: the host's other entries change only through
// `cod2_set_configstring`, which writes the sent copy too.
void cod2_update_info_configstrings(Cod2Host& host);

// The entries of the host's table written by other means than the game's
// copy and `cod2_set_configstring` (configstrings 0 and 1 and the cvar
// mirror's names and values), as [first, end) in ascending order.
std::span<const std::pair<std::size_t, std::size_t>> cod2_step_written_ranges();

// Rebuilds configstrings 0 (`cod2_serverinfo_text`) and 1 (the system info).
void cod2_update_iwd_cvars(Cod2Host& host);

// The InitGame info text of the host: the serverinfo cvars, map, gametype,
// host name and client count, sorted by key.
std::string cod2_initgame_info(const Cod2Host& host);

// Configstring 0: the InitGame pairs and, with a level, every cvar its
// scripts marked serverinfo (by the name they gave it, its value replacing
// an InitGame pair of the same name), so the browsers see what the scripts
// publish; a marked cvar left empty is not shown.
std::string cod2_serverinfo_text(const Cod2Host& host);
// The same text, made again only when its pairs differ from the last call's.
const std::string& cod2_serverinfo_text_kept(Cod2Host& host);

// The pure lists of `files` for the checksum feed: lists A to C over the
// archives not localized, first mounted first; the referenced archives
// (only as many as the file set has marks) likewise.
PureListsCod2 cod2_build_pure_lists(const fs::FileSet& files, std::uint32_t checksum_feed);

}  // namespace brov::hosts::cod2

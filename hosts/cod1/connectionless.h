#pragma once
// The out-of-band words a CoD1/UO server answers — "getinfo", "getstatus",
// "getchallenge", "connect", "rcon" and "disconnect" — with the checks of
// each in their order, and the "infoResponse" and "statusResponse" texts
// that server browsers read, key by key as CoD 1.1 (protocol 1) and CoD 1.5
// and UO (6 and 22) write them.
//
// "getchallenge" and "connect" are the engine's (`engine::getchallenge_cod1`,
// `engine::connect_cod1`), which ask the slot table through the record's
// door. Every reply is one datagram to the sender on the outgoing queue.
// Several refusals get no reply at all: a rate-limited query, a reconnect
// that comes too soon, a connect with the challenge of another live client,
// a paced rcon request, and a connect the query limiter refuses from a
// sender that holds no challenge and shares no IP with a client. Such a
// sender's connect is never decompressed: it can only end at the
// bad-challenge refusal. Words compare exactly (case counts). Log targets
// "brov_server::server::connectionless" and
// "brov_server::server::console_cmds". Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/records.h"
#include "game/rules_profile.h"
#include "game/script/load.h"
#include "net/connectionless.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod1 {

inline constexpr std::string_view CONNECTIONLESS_TARGET = "brov_server::server::connectionless";

struct ServerStateCod1;
struct ClientSlotCod1;

enum class InfoQueryMode : std::uint8_t { Info, Status };

// Reads the word of a connectionless datagram and runs it; a datagram
// without a word is ignored.
void cod1_hook_connectionless(ServerStateCod1& server, std::span<const std::uint8_t> datagram,
                              const platform::SocketAddress& from, platform::Instant arrival);

// Runs one word; `datagram` is the whole datagram, marker included.
void cod1_connectionless(ServerStateCod1& server, const platform::SocketAddress& from, std::string_view word,
                         std::span<const std::uint8_t> datagram, platform::Instant arrival);

// Word `n` of the datagram's text after the marker, up to the first NUL or
// newline (at most 1023 bytes, every "%" and byte from 0x80 up as "."),
// split by the command tokenizer; the empty text when absent.
std::string oob_argument(std::span<const std::uint8_t> datagram, std::size_t n);

// The key's value parsed as a whole signed 32-bit decimal; none when the key
// is missing, its value empty or not such a number.
std::optional<std::int32_t> userinfo_int(std::string_view userinfo, std::string_view key);

// The game time: the record's `server_time`, which a timescale slows or
// stops, while the server time (`server_time_cod1`) adds the offset and
// always moves 50 ms a frame. The temporary bans are recorded and tested in
// it, so a kick and the connect check of the kicked client count on one
// clock, and a ban lasts its seconds of game time.
std::int32_t game_time_cod1(const ServerStateCod1& server);

// The sender's ban number: its IPv4 address read big-endian, taken signed;
// 0 (never banned) for IPv6 and for an address on the host's own network.
std::int32_t guid_of_address_cod1(const platform::SocketAddress& address);

// The first engine record of a live client (a zombie's, `Dropped`, when
// `zombie`), not a bot, with the sender's IP and either the qport or the
// sender's port.
std::optional<std::size_t> find_client_by_address_cod1(std::span<const engine::ClientConn> clients,
                                                       bool zombie, const platform::SocketAddress& address,
                                                       std::uint16_t qport);

// True when the address holds `limit` live slots or more (bots and zombies
// not counted): a limit below 1 and a private or local address never do;
// for getchallenge, a slot with the same address and port (the same client
// asking again) gives false at once.
bool count_address_slots_cod1(std::int32_t limit, const platform::SocketAddress& address,
                              bool for_getchallenge, std::span<const engine::ClientConn> clients);

// `count_address_slots_cod1` under `br_maxClientsPerIP` (default 4).
bool address_over_client_limit(const ServerStateCod1& server, const platform::SocketAddress& address,
                               bool for_getchallenge);

// Whether a live record or a zombie, not a bot, with the sender's IP and
// its qport or port connected less than 3 whole seconds before `arrival`.
bool reconnect_too_soon_cod1(std::span<const engine::ClientConn> clients,
                             const platform::SocketAddress& address, std::uint16_t qport,
                             platform::Instant arrival);

// The slot a connect takes: the live match, else the zombie match, else the
// first index whose slot and zombie are both free, from 0 with the private
// password, else from `sv_privateClients`.
std::optional<std::size_t> choose_slot_cod1(std::optional<std::size_t> live_match,
                                            std::optional<std::size_t> zombie_match, const ServerStateCod1& server,
                                            std::string_view userinfo);

// An empty `g_password` or "none" (any case) passes, and so does `bypass`;
// otherwise the userinfo's "password" must equal it exactly.
bool check_game_password_cod1(const ServerStateCod1& server, std::string_view userinfo, bool bypass);

// The slot's game score: its entity's "score" field as a whole signed
// 32-bit number; 0 without a level or such a field.
std::int32_t client_score_cod1(ServerStateCod1& server, std::size_t slot);

// "infoResponse\n" and the info pairs; none when a CoD 1.1 pair does not fit.
std::optional<std::string> build_info_response_cod1(const ServerStateCod1& server, std::string_view challenge);
// "statusResponse\n", the serverinfo with the status pairs, "\n" and the
// player lines; none when a CoD 1.1 pair does not fit.
std::optional<std::string> build_status_response_cod1(ServerStateCod1& server, std::string_view challenge);
// `{score} {ping} "{name}"\n` for each slot in use, in slot order.
std::string player_lines_cod1(ServerStateCod1& server);
// Builds the reply of the mode and queues it for `to`; nothing when none.
void answer_info_query_cod1(ServerStateCod1& server, const platform::SocketAddress& to, InfoQueryMode mode,
                            std::string_view challenge);

// Appends the out-of-band datagram of `text` for `to`, the text encoded as
// Latin-1 ("." above U+00FF) as every CoD1 reply is.
void push_outgoing_oob_cod1(ServerStateCod1& server, const platform::SocketAddress& to, std::string_view text);

// Runs one console command for rcon; the record's console prints into the
// capture. A record without a console runs nothing.
void cod1_console_dispatch(ServerStateCod1& server, std::string_view command);

// The profile the text names, parsed strictly as an unsigned 32-bit number;
// CoD 1.1's for any other text.
const brov::cod1::Cod1Protocol& layout_for_protocol_text(std::string_view text);

// The game profile a level's scripts load with: that of the protocol the
// level's "protocol" cvar names (`layout_for_protocol_text`; an absent cvar
// reads as the empty text).
const game::RulesProfile& level_profile_for_protocol(const CvarStore& cvars);

// The level start's script load: `load_level_with_steps` with the profile
// the inputs' cvars name, `steps` run on the level before its map spawns.
inline game::script::LevelLoadOutcome load_level_scripts_for_protocol(std::string_view map, std::string_view gametype,
                                                                      game::script::LevelLoadInputs inputs,
                                                                      game::script::LevelCarry carry,
                                                                      const game::script::GameLoadSteps& steps = {}) {
    const game::RulesProfile& profile = level_profile_for_protocol(inputs.cvars);
    return game::script::load_level_with_steps(profile, map, gametype, std::move(inputs), std::move(carry), steps);
}

}  // namespace brov::hosts::cod1

#pragma once
// Bans: the permanent ban store of `--ban-file` (or memory, without one),
// the temporary bans of kicked clients, and the address tests the front door
// bans by.
//
// The ban text is kept and handled as the file holds it: one byte per
// character (Latin-1), never decoded, so lines nobody touched are written back
// byte for byte. Lines end with LF (a CR before it is white space); bytes 0 to
// 32 separate tokens; "//" starts a comment to the end of its line. An entry
// is a line whose first token is the GUID (a bare run of bytes above 32 or a
// double-quoted text); the rest of the line is the player's name.
//
// Every lookup reads the file afresh, so manual edits take effect at once. A
// missing or unreadable file means no bans. Main thread only; the file is not
// locked. Log target "brov_server::engine::bans".

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lan.h"
#include "platform/socket_address.h"

namespace brov::engine {

inline constexpr std::string_view BANS_TARGET = "brov_server::engine::bans";

// True for IPv4 loopback, private and link-local addresses (127/8, 10/8,
// 172.16/12, 192.168/16, 169.254/16), for an IPv4 address in the /24 of an
// entry of `local` (the machine's own addresses), and for IPv6 ::1 alone.
bool is_lan_address(const platform::SocketAddress& address, const platform::LocalAddresses& local);
// The same against the process's `platform::local_addresses()`.
bool is_lan_address(const platform::SocketAddress& address);

// The IPv4 address read as a big-endian 32-bit number, taken as signed; 0 for
// IPv6.
std::int32_t ipv4_guid_number(const platform::SocketAddress& address);

// The CoD1/CoD2 GUID of a sender: `ipv4_guid_number` of an IPv4 address that
// is not a LAN address, else 0 (no GUID: never banned).
std::int32_t cod2_guid(const platform::SocketAddress& address);

struct BanList {
    // The `--ban-file` path; without one the bans live in `text`.
    std::optional<std::filesystem::path> path;
    // The in-memory ban text (Latin-1 bytes), used only without a path; none
    // until something was appended.
    std::optional<std::string> text;
};

// The ban text: the file's bytes, or the in-memory text. A missing file gives
// none silently; any other error is logged at warn "reading {}: {}" and gives
// none.
std::optional<std::string> read_ban_file(const BanList& bans);

// Replaces the whole ban text (Latin-1 bytes). With a path, the text is
// written to "<path>.tmp", flushed to disk and renamed over the file, so a
// crash or a failed write leaves the old file whole; a failure is logged at
// error "writing {}: {}" and false returned.
bool write_ban_file(BanList& bans, std::string_view latin1_text);

// A client's name made safe for one ban line, as UTF-8: every byte below 0x20
// and every double quote becomes '.', and so does every character above
// U+00FF (it has no one-byte form).
std::string clean_ban_name(std::string_view name);

// Whether a client-sent CoD4 GUID may stand as a ban token: 1 to 32 bytes,
// each from 0x21 to 0x7E and none a double quote.
bool valid_cod4_guid(std::string_view guid);

// Appends the line "{guid} {name}\r\n" (the name cleaned by `clean_ban_name`,
// then one byte per character) at the end of the file, created when missing,
// or of the in-memory text; a last line without a line end gets CR LF first. A GUID that is empty or holds a byte below 0x21
// or a double quote is refused with the warning "refusing a ban with the
// guid {:?}". An append failure is logged at error "appending to {}: {}".
// True when the line was stored.
bool append_ban(BanList& bans, std::string_view guid, std::string_view name);

// Reads the file once at start-up and rewrites each line whose first word is
// a dotted-decimal IPv4 address as "{number} {rest}\r\n" (the number of
// `ipv4_guid_number`). Before rewriting, the file is copied to "<path>.old";
// when that copy fails ("keeping {} as {}: {}" at error) the file is left
// unchanged.
void load_ban_file(BanList& bans);

// The next token of `text` from `cursor` (a slice of `text`), the cursor
// moved past it; none at the end. A quoted token runs to the next double
// quote, or to the end of its line when the quote is not closed there.
std::optional<std::string_view> next_ban_token(std::string_view text, std::size_t& cursor);

// Whether an entry's GUID token, read as a lenient integer, is `number`;
// false for 0 and without a ban text.
bool ban_list_contains(const BanList& bans, std::int32_t number);

// Whether an entry's GUID token is `guid`, byte for byte (case matters);
// false for an empty text and without a ban text.
bool ban_list_contains_guid(const BanList& bans, std::string_view guid);

// Removes every entry whose name equals `name` (ASCII case ignored) and is
// followed by a line end or the end of the text, together with the comment
// and blank lines just above it, and writes the rest back. None without a
// ban text, else the number of entries removed.
std::optional<std::size_t> unban_by_name(BanList& bans, std::string_view name);

// The temporary bans of kicked clients: 16 slots of (number, server time);
// number 0 marks a free slot.
struct KickBan {
    std::int32_t number = 0;
    std::int32_t time = 0;
};
inline constexpr std::size_t KICK_BAN_SLOTS = 16;
using KickBanList = std::array<KickBan, KICK_BAN_SLOTS>;

// Stores (number, time) in the first free slot, else over the slot with the
// smallest time (lowest index among equal times); returns the slot index.
// Number 0 stores nothing and returns none.
std::optional<std::size_t> kick_ban_add(KickBanList& list, std::int32_t number, std::int32_t time);

// Whether `number` was kick-banned at most `seconds` ago at server time
// `now`: now minus the kick time as an f32 is at most seconds (as an f32)
// times 1000 (an f32 product). False for 0; a negative duration never bans.
bool kick_ban_active(const KickBanList& list, std::int32_t number, std::int32_t now, double seconds);

}  // namespace brov::engine

#pragma once
// Out-of-band packets and the info strings of the games' protocols: the
// key/value texts of a client's userinfo, the serverinfo and the body of the
// "infoResponse" reply, with the CoD2 and CoD4 info-response builders.
//
// Text form of an info string: for each pair in order, a backslash, the key,
// a backslash and the value ("\key\value\key2\value2"); no pairs give "".
// Values never hold the reserved characters (double quote, semicolon,
// backslash): every setter removes them. The set family keeps the text form
// below 1,024 bytes; the put family refuses a key holding a reserved
// character and has no cap. Warnings go to "brov_common::net::connectionless".

#include "base/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brov::net {

// Four 0xFF bytes, then the bytes of `text`.
std::vector<std::uint8_t> make_oob_packet(std::string_view text);

// The set family appends a pair only while the text form stays below this.
inline constexpr std::size_t INFO_STRING_CAP = 1024;

struct InfoPair {
    std::string key;
    std::string value;
    bool operator==(const InfoPair&) const = default;
};

// An ordered list of pairs: insertion order, except that a set moves its key
// to the end.
class InfoString {
public:
    const std::vector<InfoPair>& pairs() const { return pairs_; }
    bool empty() const { return pairs_.empty(); }

    // Removes every pair with this key (exact bytes), keeping the order of the rest.
    void remove_key(std::string_view key);

    // The set steps with the value text already made: the value is sanitised,
    // every pair of `key` removed; an empty value then returns true. The pair
    // is appended when key + value + text length + 2 stays below the cap;
    // otherwise "Info string length exceeded: <key>" is logged and false
    // returned, the key staying removed. The key is used unchanged.
    bool set(std::string_view key, std::string_view value_text);

    // The put steps: a key holding a reserved character is refused with
    // "info: refusing key <key>" and nothing changes. Otherwise an empty
    // sanitised value removes the key; else the first pair of `key` gets the
    // value in place, or the pair is appended. No cap applies.
    void put(std::string_view key, std::string_view value_text);

private:
    std::vector<InfoPair> pairs_;
};

// The text with every double quote, semicolon and backslash removed.
std::string sanitize_info_text(std::string_view text);
void info_remove_key(InfoString& info, std::string_view key);
// The sum over the pairs of key length + value length + 2.
std::size_t info_text_length(const InfoString& info);
std::string format_info_string(const InfoString& info);

// The set family (length-capped); false when the cap refused the pair.
bool info_set_string(InfoString& info, std::string_view key, std::string value);
bool info_set_string_ref(InfoString& info, std::string_view key, const std::string& value);
bool info_set_str(InfoString& info, std::string_view key, std::string_view value);
bool info_set_u8(InfoString& info, std::string_view key, std::uint8_t value);
bool info_set_i32(InfoString& info, std::string_view key, std::int32_t value);
bool info_set_u32(InfoString& info, std::string_view key, std::uint32_t value);

// The put family (uncapped, the key checked).
void info_put_string(InfoString& info, std::string_view key, std::string value);
void info_put_str(InfoString& info, std::string_view key, std::string_view value);
void info_put_u8(InfoString& info, std::string_view key, std::uint8_t value);
void info_put_u64(InfoString& info, std::string_view key, std::uint64_t value);
void info_put_i32(InfoString& info, std::string_view key, std::int32_t value);
void info_put_u32(InfoString& info, std::string_view key, std::uint32_t value);

// The pairs of a text form, as slices of `text`, in text order with
// duplicates kept. One leading backslash per pair is skipped; a key without
// a following backslash gets an empty value; an empty key ends the parse.
std::vector<std::pair<std::string_view, std::string_view>> parse_info_string(std::string_view text);

// The value of the first pair whose key equals `key` exactly (a slice of
// `text`, possibly empty); none when no pair has it. Every leading backslash
// is skipped.
std::optional<std::string_view> info_value_for_key(std::string_view text, std::string_view key);

// ---------------------------------------------------------------------------
// Info responses.

// What the info responses read of a running server; the host fills it for
// the call, nothing in it is changed.
struct InfoServerView {
    const CvarStore* cvars = nullptr;  // null reads as a store without cvars
    std::string_view host_name;
    std::string_view map_name;
    std::string_view gametype;
    // The connection state of every slot in slot order; 0 is a free slot.
    std::span<const std::uint8_t> slot_states;
    // The names of the mounted archives, "main/iw_07" and the like.
    std::span<const std::string> archive_names;
};

// True when sv_pure is exactly "0", else when fs_game is not empty, else when
// some archive name is not "main/iw_" and two decimal digits; false otherwise
// (an empty list included).
bool pure_and_game_info(const InfoServerView& server);

// "infoResponse\n" and the info string of a CoD2 or CoD4 server's reply to
// "getinfo" with `challenge` (sanitised; left out when empty).
std::string info_response_cod2(const InfoServerView& server, std::string_view challenge);
std::string info_response_cod4(const InfoServerView& server, std::string_view challenge);

}  // namespace brov::net

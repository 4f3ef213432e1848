/*
 * Builds and reads the backslash-separated key/value text carried in connectionless packets, and
 * assembles the info replies of both games from it. Values pass through one sanitiser on their way
 * into an InfoString, so format_info_string can join the pairs without escaping. The typed helpers
 * turn their argument into text and forward to InfoString::set or InfoString::put, which differ in
 * cap, key check and placement. The two readers work on raw text and return views into it, so that
 * text must outlive their results. The replies are made with the put helpers, so they have no
 * length cap, and the order of the calls is the order of the keys sent.
 */
#include "net/connectionless.h"

#include "base/log.h"

#include <algorithm>
#include <charconv>

namespace brov::net {

namespace {

constexpr std::string_view CONNECTIONLESS_LOG_TARGET = "brov_common::net::connectionless";

// A backslash left in a value would split it into further fields when the text is read back.
// Values lose these characters one by one, while put refuses a key that holds one.
bool is_reserved(char c) { return c == '"' || c == ';' || c == '\\'; }

template <typename T>
std::string decimal(T value) {
    // The longest 64-bit value, 18446744073709551615, has 20 digits, so the conversion fits and
    // its error code need not be read. to_chars writes no terminator, which is why the string is
    // bounded by result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::vector<std::uint8_t> make_oob_packet(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(4 + text.size());
    out.insert(out.end(), 4, 0xFF);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::string sanitize_info_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!is_reserved(c)) out.push_back(c);
    }
    return out;
}

void InfoString::remove_key(std::string_view key) {
    std::erase_if(pairs_, [&](const InfoPair& p) { return p.key == key; });
}

bool InfoString::set(std::string_view key, std::string_view value_text) {
    std::string value = sanitize_info_text(value_text);
    // Removing first means the old pair's bytes do not count against the cap. With 1,000 bytes in
    // other pairs, the new key, value and two separators may take up to 23 bytes, whatever the old
    // value's length was.
    remove_key(key);
    if (value.empty()) return true;
    // Below the cap, not up to it: a text form of exactly 1,024 bytes is refused.
    if (key.size() + value.size() + info_text_length(*this) + 2 >= INFO_STRING_CAP) {
        log::warn(CONNECTIONLESS_LOG_TARGET, "Info string length exceeded: {}", key);
        return false;
    }
    pairs_.push_back(InfoPair{std::string(key), std::move(value)});
    return true;
}

void InfoString::put(std::string_view key, std::string_view value_text) {
    // A backslash in a key would shift every later key and value by one field when the text is
    // read back.
    if (std::any_of(key.begin(), key.end(), is_reserved)) {
        log::warn(CONNECTIONLESS_LOG_TARGET, "info: refusing key {}", key);
        return;
    }
    std::string value = sanitize_info_text(value_text);
    if (value.empty()) {
        remove_key(key);
        return;
    }
    // One match is enough: set removes a key before appending it and put appends only when nothing
    // matches, so the list holds at most one pair per key.
    auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const InfoPair& p) { return p.key == key; });
    if (it != pairs_.end()) {
        it->value = std::move(value);
    } else {
        pairs_.push_back(InfoPair{std::string(key), std::move(value)});
    }
}

void info_remove_key(InfoString& info, std::string_view key) { info.remove_key(key); }

// The 2 per pair stands for its two backslashes, so a pair a=1 counts 1 + 1 + 2 = 4. The sum has
// to equal the size of format_info_string's result, because the cap check in set measures the text
// without building it.
std::size_t info_text_length(const InfoString& info) {
    std::size_t n = 0;
    for (const auto& p : info.pairs()) n += p.key.size() + p.value.size() + 2;
    return n;
}

std::string format_info_string(const InfoString& info) {
    std::string out;
    out.reserve(info_text_length(info));
    for (const auto& p : info.pairs()) {
        out.push_back('\\');
        out += p.key;
        out.push_back('\\');
        out += p.value;
    }
    return out;
}

bool info_set_string(InfoString& info, std::string_view key, std::string value) { return info.set(key, value); }
bool info_set_string_ref(InfoString& info, std::string_view key, const std::string& value) {
    return info.set(key, value);
}
bool info_set_str(InfoString& info, std::string_view key, std::string_view value) { return info.set(key, value); }
bool info_set_u8(InfoString& info, std::string_view key, std::uint8_t value) {
    return info.set(key, decimal(static_cast<unsigned>(value)));
}
bool info_set_i32(InfoString& info, std::string_view key, std::int32_t value) {
    return info.set(key, i32_to_string(value));
}
bool info_set_u32(InfoString& info, std::string_view key, std::uint32_t value) { return info.set(key, decimal(value)); }

// The put helpers return nothing, so a refused key shows only in the log.
void info_put_string(InfoString& info, std::string_view key, std::string value) { info.put(key, value); }
void info_put_str(InfoString& info, std::string_view key, std::string_view value) { info.put(key, value); }
void info_put_u8(InfoString& info, std::string_view key, std::uint8_t value) {
    info.put(key, decimal(static_cast<unsigned>(value)));
}
void info_put_u64(InfoString& info, std::string_view key, std::uint64_t value) { info.put(key, decimal(value)); }
void info_put_i32(InfoString& info, std::string_view key, std::int32_t value) { info.put(key, i32_to_string(value)); }
void info_put_u32(InfoString& info, std::string_view key, std::uint32_t value) { info.put(key, decimal(value)); }

// After a pair, pos rests on the backslash that ended its value and the next round steps over it.
// In \a\1\b\2 the first round stores a=1 and leaves pos at 4, and the second starts its key at 5
// and stores b=2.
std::vector<std::pair<std::string_view, std::string_view>> parse_info_string(std::string_view text) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    std::size_t pos = 0;
    for (;;) {
        // Skipping just one backslash is what makes an empty key visible: with two in a row, the
        // second is found at pos itself and the parse stops below.
        if (pos < text.size() && text[pos] == '\\') ++pos;
        if (pos >= text.size()) break;
        const std::size_t key_end = text.find('\\', pos);
        if (key_end == std::string_view::npos) {
            out.emplace_back(text.substr(pos), text.substr(text.size()));  // empty, still a slice of the text
            break;
        }
        if (key_end == pos) break;  // an empty key ends the pairs
        const std::size_t value_start = key_end + 1;
        const std::size_t value_end = text.find('\\', value_start);
        const std::size_t stop = value_end == std::string_view::npos ? text.size() : value_end;
        out.emplace_back(text.substr(pos, key_end - pos), text.substr(value_start, stop - value_start));
        if (value_end == std::string_view::npos) break;
        pos = value_end;
    }
    return out;
}

// Moves two fields at a time, so a value is never compared with the key. A final key with no
// backslash after it gives none here, where parse_info_string reports an empty value.
std::optional<std::string_view> info_value_for_key(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '\\') ++pos;
    for (;;) {
        const std::size_t key_end = text.find('\\', pos);
        if (key_end == std::string_view::npos) return std::nullopt;
        const std::size_t value_start = key_end + 1;
        const std::size_t value_end = text.find('\\', value_start);
        const std::size_t stop = value_end == std::string_view::npos ? text.size() : value_end;
        // Compared before the end check, so that the last pair can still match.
        if (text.substr(pos, key_end - pos) == key) return text.substr(value_start, stop - value_start);
        if (value_end == std::string_view::npos) return std::nullopt;
        // pos may now equal the text size, as after \a\1\, and the next find then reports npos and
        // ends the search.
        pos = value_end + 1;
    }
}

// ---------------------------------------------------------------------------

namespace {

// A null store skips the lookup, so the readers below fall back to their defaults for an absent
// cvar.
const Cvar* find_cvar(const InfoServerView& server, std::string_view name) {
    return server.cvars ? cvar_find(*server.cvars, name) : nullptr;
}

// A cvar read as a number; an absent cvar reads as 0.
std::int32_t cvar_int(const InfoServerView& server, std::string_view name) {
    const Cvar* cvar = find_cvar(server, name);
    return cvar ? parse_int_lenient(cvar->value) : 0;
}

bool cvar_nonempty(const InfoServerView& server, std::string_view name) {
    const Cvar* cvar = find_cvar(server, name);
    return cvar && !cvar->value.empty();
}

// Leaves a zero out of the reply, so a receiver cannot tell an unset cvar from one set to 0.
void put_if_nonzero(InfoString& info, std::string_view key, std::int32_t value) {
    if (value != 0) info_put_i32(info, key, value);
}

std::uint32_t occupied(std::span<const std::uint8_t> states) {
    return static_cast<std::uint32_t>(std::count_if(states.begin(), states.end(), [](std::uint8_t s) { return s != 0; }));
}

// The length test runs first and keeps the indexes 8 and 9 in bounds. It also rejects main/iw_1
// and main/iw_123.
bool is_stock_iwd_name(std::string_view name) {
    return name.size() == 10 && name.substr(0, 8) == "main/iw_" && name[8] >= '0' && name[8] <= '9' &&
           name[9] >= '0' && name[9] <= '9';
}

enum class Game { Cod2, Cod4 };

// Shared body of both builders. The game decides the protocol number, the sv_maxclients sum, the
// pure and mod rules and the cvars behind ff and kc.
std::string info_response(const InfoServerView& server, std::string_view challenge, Game game) {
    InfoString info;
    info_put_str(info, "challenge", challenge);
    info_put_u32(info, "protocol", game == Game::Cod2 ? 118 : 6);
    // put drops empty values, so an empty host or map name leaves its key out.
    info_put_str(info, "hostname", server.host_name);
    info_put_str(info, "mapname", server.map_name);
    const std::uint32_t clients = occupied(server.slot_states);
    if (clients != 0) info_put_u32(info, "clients", clients);
    const auto slots = static_cast<std::int64_t>(server.slot_states.size());
    if (game == Game::Cod2) {
        // The clamp keeps the count passed to first() within the span, which that call requires.
        // Private slots are taken to be the first ones in slot order.
        const std::int64_t priv = std::clamp<std::int64_t>(cvar_int(server, "sv_privateClients"), 0, slots);
        const std::uint32_t private_taken = occupied(server.slot_states.first(static_cast<std::size_t>(priv)));
        // Free private slots are hidden and taken ones counted: 8 slots with 3 private, 2 of them
        // taken, give (8 - 3) + 2 = 7. The result stays between 0 and the slot count, so the cast
        // below loses nothing.
        const std::int64_t max_clients = (slots - priv) + private_taken;
        if (max_clients != 0) info_put_u64(info, "sv_maxclients", static_cast<std::uint64_t>(max_clients));
    } else if (slots != 0) {
        info_put_u64(info, "sv_maxclients", static_cast<std::uint64_t>(slots));
    }
    info_put_str(info, "gametype", server.gametype);
    if (game == Game::Cod2) {
        // Here the text is compared, and an unset cvar counts as pure. The CoD4 branch needs a
        // non-zero number instead, so a value of 00 sends pure for CoD2 but not for CoD4.
        const Cvar* pure = find_cvar(server, "sv_pure");
        if (!(pure && pure->value == "0")) info_put_u32(info, "pure", 1);
    } else if (cvar_int(server, "sv_pure") != 0) {
        info_put_u32(info, "pure", 1);
    }
    put_if_nonzero(info, "minPing", cvar_int(server, "sv_minPing"));
    put_if_nonzero(info, "maxPing", cvar_int(server, "sv_maxPing"));
    if (const Cvar* fs_game = find_cvar(server, "fs_game"); fs_game && !fs_game->value.empty()) {
        info_put_str(info, "game", fs_game->value);
    }
    put_if_nonzero(info, "sv_allowAnonymous", cvar_int(server, "sv_allowAnonymous"));
    put_if_nonzero(info, "con_disabled", cvar_int(server, "sv_disableClientConsole"));
    if (cvar_nonempty(server, "g_password")) info_put_u32(info, "pswrd", 1);
    // The number itself is sent, not a flag, so a setting of 2 goes out as 2.
    put_if_nonzero(info, "ff", cvar_int(server, game == Game::Cod2 ? "scr_friendlyfire" : "scr_team_fftype"));
    put_if_nonzero(info, "kc", cvar_int(server, game == Game::Cod2 ? "scr_killcam" : "scr_game_allowkillcam"));
    info_put_u32(info, "hw", 1);
    bool mod = false;
    if (game == Game::Cod2) {
        mod = pure_and_game_info(server);
    } else {
        // CoD4 ignores the archive names and reports 0 only when sv_pure is non-zero and fs_game
        // is empty.
        mod = !(cvar_int(server, "sv_pure") != 0 && !cvar_nonempty(server, "fs_game"));
    }
    // mod, voice and pb are put without a zero check, so they appear in every reply.
    info_put_u32(info, "mod", mod ? 1 : 0);
    info_put_i32(info, "voice", cvar_int(server, "sv_voice"));
    info_put_i32(info, "pb", cvar_int(server, "sv_punkbuster"));
    return "infoResponse\n" + format_info_string(info);
}

}  // namespace

bool pure_and_game_info(const InfoServerView& server) {
    // The same text comparison decides the CoD2 pure key, so a CoD2 reply without pure carries mod
    // 1.
    if (const Cvar* pure = find_cvar(server, "sv_pure"); pure && pure->value == "0") return true;
    if (cvar_nonempty(server, "fs_game")) return true;
    return std::any_of(server.archive_names.begin(), server.archive_names.end(),
                       [](const std::string& name) { return !is_stock_iwd_name(name); });
}

std::string info_response_cod2(const InfoServerView& server, std::string_view challenge) {
    return info_response(server, challenge, Game::Cod2);
}

std::string info_response_cod4(const InfoServerView& server, std::string_view challenge) {
    return info_response(server, challenge, Game::Cod4);
}

}  // namespace brov::net

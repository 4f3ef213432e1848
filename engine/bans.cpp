/*
 * Turns client addresses into signed 32-bit ban numbers, keeps the permanent ban text in a file or
 * in memory, and keeps a small table of timed kick bans. A lookup goes from read_ban_file through
 * next_ban_token to a comparison, then jumps to the next line, so only the first token of an entry
 * counts as its GUID. append_ban adds to the end of the text, while unban_by_name and
 * load_ban_file build a new text and store it through write_ban_file. The number 0 means that a
 * client has none, so number lookups and kick bans turn it away first.
 */
#include "engine/bans.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/disk_writes.h"
#include "base/log.h"
#include "base/text.h"
#include "fs/install.h"
#include "fs/replace_file.h"

namespace brov::engine {

bool is_lan_address(const platform::SocketAddress& a, const platform::LocalAddresses& local) {
    if (a.family == platform::SocketAddress::Family::V4) {
        std::uint8_t b0 = a.ip[0];
        std::uint8_t b1 = a.ip[1];
        // Masking the second byte with 0xF0 keeps its high four bits, so 16 to 31 all give 16 and
        // pass, while 15 gives 0 and 32 gives 32.
        if (b0 == 127 || b0 == 10 || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168) ||
            (b0 == 169 && b1 == 254)) {
            return true;
        }
        // Only the first three bytes are compared, so a neighbour that differs from one of the
        // machine's own addresses in the last byte alone counts as LAN.
        for (const platform::Ipv4Address& own : local) {
            if (own[0] == a.ip[0] && own[1] == a.ip[1] && own[2] == a.ip[2]) return true;
        }
        return false;
    }
    bool loopback = a.ip[15] == 1;
    // The flag starts from the last byte and survives only while the fifteen bytes before it are
    // zero, so an IPv4 address mapped into IPv6 is not taken for loopback.
    for (std::size_t i = 0; i < 15; ++i) loopback = loopback && a.ip[i] == 0;
    return loopback;
}

bool is_lan_address(const platform::SocketAddress& a) { return is_lan_address(a, platform::local_addresses()); }

std::int32_t ipv4_guid_number(const platform::SocketAddress& a) {
    if (a.family != platform::SocketAddress::Family::V4) return 0;
    std::uint32_t n = (std::uint32_t{a.ip[0]} << 24) | (std::uint32_t{a.ip[1]} << 16) | (std::uint32_t{a.ip[2]} << 8) |
                      std::uint32_t{a.ip[3]};
    return static_cast<std::int32_t>(n);
}

// LAN senders get 0 here, which ban_list_contains and kick_ban_add both refuse, so this is the
// point where local players drop out of number bans.
std::int32_t cod2_guid(const platform::SocketAddress& a) {
    if (a.family != platform::SocketAddress::Family::V4 || is_lan_address(a)) return 0;
    return ipv4_guid_number(a);
}

namespace {

std::string path_text(const std::filesystem::path& p) { return p.string(); }

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The bytes 0 to 32 are white space between tokens.
constexpr bool is_ban_space(char c) { return static_cast<unsigned char>(c) <= 32; }

// One past the LF that ends the line holding `pos`, or the end of the text.
std::size_t after_line(std::string_view text, std::size_t pos) {
    std::size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf + 1;
}

constexpr bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> dotted_ipv4_number(std::string_view word) {
    // Fifteen characters are the longest dotted IPv4 text. The limit also leaves the last byte of
    // the zeroed buffer as the terminator inet_pton needs, which a string_view does not supply.
    if (word.empty() || word.size() > 15) return std::nullopt;
    char buffer[16] = {};
    std::memcpy(buffer, word.data(), word.size());
    in_addr addr{};
    if (::inet_pton(AF_INET, buffer, &addr) != 1) return std::nullopt;
    // inet_pton stores network byte order. Converting to host order gives the same number that
    // ipv4_guid_number builds from the address bytes, so rewritten lines match later lookups.
    return static_cast<std::int32_t>(ntohl(addr.s_addr));
}

// Looser than valid_cod4_guid: there is no length limit and bytes above 0x7E pass. It bars what
// would split the token or open a quoted one when the line is read back.
bool guid_token_allowed(std::string_view guid) {
    if (guid.empty()) return false;
    for (char c : guid) {
        if (static_cast<unsigned char>(c) < 0x21 || c == '"') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> read_ban_file(const BanList& bans) {
    if (!bans.path) return bans.text;
    std::ifstream in(*bans.path, std::ios::binary);
    if (!in) {
        // The error number is saved at once because the exists call below may change errno.
        int e = errno;
        std::error_code ec;
        // Silence needs both a false answer and no error. If the check itself fails, for instance
        // on a directory that cannot be searched, the warning is logged instead.
        if (!std::filesystem::exists(*bans.path, ec) && !ec) return std::nullopt;
        log::warn(BANS_TARGET, "reading {}: {}", path_text(*bans.path), errno_text(e));
        return std::nullopt;
    }
    std::string bytes = fs::read_stream_rest(in);
    if (in.bad()) {
        log::warn(BANS_TARGET, "reading {}: {}", path_text(*bans.path), "read error");
        return std::nullopt;
    }
    return bytes;
}

bool write_ban_file(BanList& bans, std::string_view latin1_text) {
    if (!bans.path) {
        bans.text = std::string(latin1_text);
        return true;
    }
    const std::filesystem::path& path = *bans.path;
    // A nonzero result is an errno value, kept in e so that the log line can give its text.
    if (const int e = fs::replace_file_contents(path, latin1_text); e != 0) {
        log::error(BANS_TARGET, "writing {}: {}", path_text(path), errno_text(e));
        return false;
    }
    return true;
}

std::string clean_ban_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        std::size_t start = pos;
        // next_code_point moves pos past the character it read, so the slice from start to pos is
        // that character's original bytes. Copying the slice keeps an accented letter in UTF-8,
        // while a replaced character gives one dot however many bytes it had.
        char32_t c = next_code_point(name, pos);
        if (c < 0x20 || c == '"' || c > 0xFF) {
            out.push_back('.');
        } else {
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

bool valid_cod4_guid(std::string_view guid) {
    if (guid.empty() || guid.size() > 32) return false;
    for (char c : guid) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '"') return false;
    }
    return true;
}

// The GUID is checked before the store is touched, so a refusal neither creates the file nor gives
// the in-memory text a value. The name is cleaned before the Latin-1 conversion, so no line end
// from a client reaches the text.
bool append_ban(BanList& bans, std::string_view guid, std::string_view name) {
    if (!guid_token_allowed(guid)) {
        log::warn(BANS_TARGET, "refusing a ban with the guid {:?}", std::string(guid));
        return false;
    }
    std::string line(guid);
    line += ' ';
    line += encode_latin1(clean_ban_name(name));
    line += "\r\n";
    // A last line without its line end would take the entry in as its name
    // (or its comment): end that line first.
    if (!bans.path) {
        if (!bans.text) bans.text.emplace();
        if (!bans.text->empty() && bans.text->back() != '\n') *bans.text += "\r\n";
        *bans.text += line;
        return true;
    }
    // O_APPEND makes each write go to the current end of the file, so the position left by the
    // size check below does not matter.
    int fd = ::open(bans.path->c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        off_t size = ::lseek(fd, 0, SEEK_END);
        // Starting from a line feed means that an empty file, or a last byte that could not be
        // read, adds no extra line end. The missing CR LF goes into the same buffer as the entry,
        // so both are passed to one write call.
        char last = '\n';
        if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') line.insert(0, "\r\n");
    }
    ok = ok && fs::write_all_fd(fd, line);
    int e = errno;
    // The descriptor is closed on failure too, but a close error is reported only when nothing
    // failed earlier, so the first cause stays in e.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) log::error(BANS_TARGET, "appending to {}: {}", path_text(*bans.path), errno_text(e));
    return ok;
}

// Builds the new text line by line and stores it only if some line changed. A second run finds
// numbers where the addresses were, changes nothing and so leaves the ".old" copy as it was.
void load_ban_file(BanList& bans) {
    std::optional<std::string> text = read_ban_file(bans);
    if (!text) return;
    std::string out;
    out.reserve(text->size());
    bool replaced = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t end = after_line(rest, 0);
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end);
        std::string_view trimmed = trim_ascii(line);
        std::size_t space = 0;
        while (space < trimmed.size() && !is_ascii_space(trimmed[space])) ++space;
        // Only the first word is tried, so a comment that mentions an address starts with "//",
        // fails the parse and is copied with its own line end.
        std::optional<std::int32_t> number = dotted_ipv4_number(trimmed.substr(0, space));
        if (!number) {
            out += line;
            continue;
        }
        out += i32_to_string(*number);
        out += ' ';
        out += trim_ascii(trimmed.substr(space));
        out += "\r\n";
        replaced = true;
    }
    if (!replaced) return;
    // The copy must succeed before the write below, since it is the only one that still holds the
    // original lines. Bans in memory have no file to copy.
    if (bans.path) {
        std::filesystem::path old = *bans.path;
        old += ".old";
        std::error_code ec;
        std::filesystem::copy_file(*bans.path, old, std::filesystem::copy_options::overwrite_existing, ec);
        note_disk_write();
        if (ec) {
            log::error(BANS_TARGET, "keeping {} as {}: {}", path_text(*bans.path), path_text(old), ec.message());
            return;
        }
    }
    log::info(BANS_TARGET, "ban file: rewrote brov's old `<ip> <name>` lines as guids");
    write_ban_file(bans, out);
}

// Does not know about entries: after the GUID, another call would return the first word of the
// name. Callers move the cursor past the line end between calls to stay on GUIDs.
std::optional<std::string_view> next_ban_token(std::string_view text, std::size_t& cursor) {
    while (true) {
        while (cursor < text.size() && is_ban_space(text[cursor])) ++cursor;
        if (cursor + 1 < text.size() && text[cursor] == '/' && text[cursor + 1] == '/') {
            std::size_t lf = text.find('\n', cursor);
            // The cursor stops on the line feed, which the next round skips as white space. The
            // loop repeats because more blank lines or comments may follow.
            cursor = lf == std::string_view::npos ? text.size() : lf;
            continue;
        }
        break;
    }
    if (cursor >= text.size()) return std::nullopt;
    if (text[cursor] == '"') {
        // A quote left open ends with its line, so one stray quote cannot
        // swallow every entry after it.
        std::size_t start = cursor + 1;
        std::size_t close = text.find_first_of("\"\n", start);
        if (close == std::string_view::npos || text[close] == '\n') {
            // Leaving the cursor on the line feed, not past it, lets after_line find the end of
            // this same line, so the next entry is still read.
            cursor = close == std::string_view::npos ? text.size() : close;
            return text.substr(start, cursor - start);
        }
        cursor = close + 1;
        return text.substr(start, close - start);
    }
    std::size_t start = cursor;
    while (cursor < text.size() && !is_ban_space(text[cursor])) ++cursor;
    return text.substr(start, cursor - start);
}

namespace {

template <typename Match>
bool any_entry(const BanList& bans, Match&& match) {
    std::optional<std::string> text = read_ban_file(bans);
    if (!text) return false;
    std::string_view view = *text;
    std::size_t cursor = 0;
    while (std::optional<std::string_view> token = next_ban_token(view, cursor)) {
        if (match(*token)) return true;
        // Skips the rest of the entry, so a number inside a player's name is never compared as a
        // GUID.
        cursor = after_line(view, cursor);
    }
    return false;
}

}  // namespace

bool ban_list_contains(const BanList& bans, std::int32_t number) {
    if (number == 0) return false;
    return any_entry(bans, [&](std::string_view token) { return parse_int_lenient(token) == number; });
}

bool ban_list_contains_guid(const BanList& bans, std::string_view guid) {
    if (guid.empty()) return false;
    return any_entry(bans, [&](std::string_view token) { return token == guid; });
}

// Walks the entries while previous_end marks the end of the last line kept. With "100 Bob", "200
// Bobby" and "300 bob", removing "bob" erases the first line, keeps the second because a "b"
// follows the matched part, then erases from there through the third and returns 2.
std::optional<std::size_t> unban_by_name(BanList& bans, std::string_view name) {
    std::optional<std::string> read = read_ban_file(bans);
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    std::string probe = encode_latin1(name);
    std::size_t removed = 0;
    std::size_t previous_end = 0;
    std::size_t cursor = 0;
    while (true) {
        // Taken again each round because the erase below changes the string that the view points
        // into.
        std::string_view view = text;
        if (!next_ban_token(view, cursor)) break;
        // The name starts after the blanks that follow the GUID on its line.
        std::size_t pos = cursor;
        while (pos < view.size() && is_ban_space(view[pos]) && view[pos] != '\n' && view[pos] != '\r') ++pos;
        std::size_t name_end = pos + probe.size();
        // The length test comes first so that a name reaching past the end of the text is not
        // sliced or read there.
        bool match = name_end <= view.size() && fs::equals_ignoring_ascii_case(view.substr(pos, probe.size()), probe) &&
                     (name_end == view.size() || view[name_end] == '\r' || view[name_end] == '\n');
        std::size_t line_end = after_line(view, cursor);
        if (match) {
            // Erasing from previous_end takes the comments and blank lines above the entry too.
            // What followed now starts at previous_end, so the cursor goes back there.
            text.erase(previous_end, line_end - previous_end);
            ++removed;
            cursor = previous_end;
        } else {
            cursor = line_end;
            previous_end = line_end;
        }
    }
    write_ban_file(bans, text);
    return removed;
}

// Does not look for the number already being present, so one client kicked twice may hold two
// slots. Expired bans keep their slots until the table is full and their turn as oldest comes.
std::optional<std::size_t> kick_ban_add(KickBanList& list, std::int32_t number, std::int32_t time) {
    if (number == 0) return std::nullopt;
    std::size_t chosen = 0;
    bool free_found = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].number == 0) {
            chosen = i;
            free_found = true;
            break;
        }
    }
    if (!free_found) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].time < list[chosen].time) chosen = i;
        }
    }
    list[chosen] = KickBan{number, time};
    return chosen;
}

bool kick_ban_active(const KickBanList& list, std::int32_t number, std::int32_t now, double seconds) {
    if (number == 0) return false;
    float limit = static_cast<float>(seconds) * 1000.0f;
    for (const KickBan& ban : list) {
        // An expired match does not end the scan, because a later slot may hold a newer ban for
        // the same number.
        if (ban.number != number) continue;
        // The subtraction is done in 64 bits so that two distant 32-bit times cannot overflow.
        // With 300 seconds the limit is 300000, so 300000 ms elapsed is still banned and 300001 is
        // not.
        float elapsed = static_cast<float>(std::int64_t{now} - std::int64_t{ban.time});
        if (elapsed <= limit) return true;
    }
    return false;
}

}  // namespace brov::engine

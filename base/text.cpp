#include "base/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace brov {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Sets the high bit of every byte of `word` that is in 'A'..'Z'. Bytes with
// their own high bit set never match, so multi-byte UTF-8 stays untouched.
constexpr std::uint64_t upper_mask(std::uint64_t word) {
    const std::uint64_t low7 = word & ~HIGHS;
    const std::uint64_t above_z = low7 + ONES * (0x7F - 'Z');  // high bit when > 'Z'
    const std::uint64_t from_a = low7 + ONES * (0x80 - 'A');   // high bit when >= 'A'
    return from_a & ~above_z & ~word & HIGHS;
}

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the White_Space character that starts `t`, 0 when none does.
std::size_t white_space_prefix(std::string_view t) {
    if (t.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(t[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (t.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(t[1]);
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
    }
    if (t.size() < 3) return 0;
    const auto b1 = static_cast<unsigned char>(t[1]);
    const auto b2 = static_cast<unsigned char>(t[2]);
    if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
    if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
    if (b0 == 0xE2) {
        if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (b1 == 0x81 && b2 == 0x9F) return 3;
    }
    return 0;
}

// Converts a text of the form [sign] digits [. digits] [e [sign] digits],
// with at least one mantissa digit, to the nearest double. A magnitude beyond
// the double range gives an infinity, one below it a zero.
std::optional<double> convert_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The decimal position of the first significant digit tells overflow
    // from underflow when the conversion is out of range.
    std::size_t i = 0;
    std::int64_t int_digits = 0;
    std::int64_t first_nonzero = -1;  // position in the int part, or fraction offset
    bool nonzero_in_int = false;
    bool any_digit = false;
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0' && first_nonzero < 0) {
            first_nonzero = int_digits;
            nonzero_in_int = true;
        }
        ++int_digits;
        ++i;
        any_digit = true;
    }
    std::int64_t frac_pos = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            if (text[i] != '0' && first_nonzero < 0) first_nonzero = frac_pos;
            ++frac_pos;
            ++i;
            any_digit = true;
        }
    }
    if (!any_digit) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        while (i < text.size() && is_digit(text[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        std::int64_t magnitude = 0;
        if (first_nonzero < 0) {
            value = 0.0;
        } else {
            magnitude = nonzero_in_int ? (int_digits - first_nonzero - 1) + exponent : -(first_nonzero + 1) + exponent;
            value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------------------

bool has_ascii_upper(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        if (upper_mask(load8(p)) != 0) return true;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        if (*p >= 'A' && *p <= 'Z') return true;
    }
    return false;
}

void fold_ascii_into(const char* in, std::size_t size, char* out) {
    while (size >= 8) {
        const std::uint64_t w = load8(in);
        const std::uint64_t folded = w | (upper_mask(w) >> 2);  // 0x80 >> 2 is the case bit
        std::memcpy(out, &folded, sizeof folded);
        in += 8;
        out += 8;
        size -= 8;
    }
    for (; size > 0; --size) *out++ = fold_ascii(*in++);
}

std::string fold_name(std::string_view text) {
    std::string out(text.size(), '\0');
    fold_ascii_into(text.data(), text.size(), out.data());
    return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    }
    return true;
}

std::uint64_t next_name_map_revision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t NameHash::operator()(std::string_view text) const noexcept {
    // FNV-1a: short names, no attacker-chosen keys (the tables come from game data).
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(h);
}

// ---------------------------------------------------------------------------

std::string_view trim_white_space_start(std::string_view text) {
    while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
    return text;
}

std::string_view trim_white_space_end(std::string_view text) {
    for (;;) {
        std::size_t removed = 0;
        for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k) {
            if (white_space_prefix(text.substr(text.size() - k)) == k) {
                removed = k;
                break;
            }
        }
        if (removed == 0) return text;
        text.remove_suffix(removed);
    }
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

// ---------------------------------------------------------------------------

std::int32_t parse_int_lenient(std::string_view text) {
    constexpr std::int64_t CAP = 2147483648;
    text = trim_white_space_start(text);
    if (text.empty()) return 0;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    std::int64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), CAP);
    }
    if (negative) return static_cast<std::int32_t>(-value);  // -2147483648 at most
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

double parse_float_lenient(std::string_view text) {
    text = trim_white_space_start(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    const std::optional<double> mantissa = convert_decimal(text.substr(0, i));
    double value = mantissa.value_or(0.0);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t digits_start = j;
        while (j < text.size() && is_digit(text[j])) ++j;
        if (j > digits_start) {
            if (auto whole = convert_decimal(text.substr(0, j))) value = *whole;
        }
    }
    return value;
}

std::uint32_t parse_checksum_token(std::string_view token) {
    token = trim_white_space_start(token);
    if (token.empty()) return 0;
    bool negative = false;
    std::size_t i = 0;
    if (token[0] == '+' || token[0] == '-') {
        negative = token[0] == '-';
        i = 1;
    } else if (!is_digit(token[0])) {
        return 0;
    }
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    std::uint64_t magnitude = 0;
    const std::size_t digits_start = i;
    for (; i < token.size() && is_digit(token[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(token[i] - '0');
        if (magnitude > (limit - digit) / 10) return 0;  // outside the signed 64-bit range
        magnitude = magnitude * 10 + digit;
    }
    if (i == digits_start) return 0;
    return static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
}

std::vector<std::uint32_t> parse_checksum_tokens(std::span<const std::string_view> tokens) {
    std::vector<std::uint32_t> out;
    out.reserve(tokens.size());
    for (std::string_view t : tokens) out.push_back(parse_checksum_token(t));
    return out;
}

std::vector<std::uint32_t> parse_checksum_tokens(std::span<const std::string> tokens) {
    std::vector<std::uint32_t> out;
    out.reserve(tokens.size());
    for (const std::string& t : tokens) out.push_back(parse_checksum_token(t));
    return out;
}

std::string i32_to_string(std::int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// ---------------------------------------------------------------------------

void latin1_to_utf8_append(std::string& out, std::span<const std::uint8_t> bytes) {
    // Sized once, then written in place: a flood of long datagrams passes
    // through here before anything knows what they are.
    std::size_t high = 0;
    for (const std::uint8_t b : bytes) high += b >> 7;
    const std::size_t at = out.size();
    out.resize(at + bytes.size() + high);
    char* dst = out.data() + at;
    for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
            *dst++ = static_cast<char>(b);
        } else {
            *dst++ = static_cast<char>(0xC0 | (b >> 6));
            *dst++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    latin1_to_utf8_append(out, bytes);
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    return latin1_to_utf8(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < length; ++k, ++i) {
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
            pos = i;  // the maximal valid prefix is one replacement
            return REPLACEMENT_CHARACTER;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return cp;
}

namespace {

// Reads the code point at `pos` as `next_code_point` does; true when the bytes
// read were ill formed rather than a spelt-out U+FFFD.
bool next_is_ill_formed(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    return c == REPLACEMENT_CHARACTER && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD");
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (next_is_ill_formed(text, pos)) return false;
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (next_is_ill_formed(text, pos)) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string file_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

std::string file_text(std::span<const std::uint8_t> bytes) {
    return file_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string encode_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(static_cast<char>(latin1_byte(next_code_point(text, pos))));
    return out;
}

void encode_latin1_append(std::string_view text, std::vector<std::uint8_t>& out) {
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(latin1_byte(next_code_point(text, pos)));
}

std::string leading_letters(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z'))) ++n;
    return std::string(text.substr(0, n));
}

std::optional<std::pair<std::string, std::string>> keyvalue_line_parse(std::string_view line) {
    line = trim_white_space(line);
    const std::size_t q1 = line.find('"');
    if (q1 == std::string_view::npos) return std::nullopt;
    const std::size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return std::nullopt;
    const std::size_t q3 = line.find('"', q2 + 1);
    if (q3 == std::string_view::npos) return std::nullopt;
    const std::size_t q4 = line.find('"', q3 + 1);
    std::string key(line.substr(q1 + 1, q2 - q1 - 1));
    std::string value(q4 == std::string_view::npos ? line.substr(q3 + 1) : line.substr(q3 + 1, q4 - q3 - 1));
    return std::make_pair(std::move(key), std::move(value));
}

// ---------------------------------------------------------------------------

namespace {

// The cvar lookups of a thread, remembered: the frame asks the same few
// names of the same store many times (per client, per entity), and each
// tree walk touches a node per level. A slot holds one lookup's answer
// beside the store's keys revision, so it answers again only while the
// store holds the same entries; the probe's bytes are compared, so a
// reused buffer with other text misses. Slots are chosen by the probe's
// address and length, which a name written in the code keeps from call to
// call.
struct CvarMemoSlot {
    std::uint64_t keys = 0;
    const CvarStore* store = nullptr;
    const Cvar* cvar = nullptr;
    std::uint8_t size = 0;
    char name[39] = {};
};
static_assert(sizeof(CvarMemoSlot) == 64);

constexpr std::size_t CVAR_MEMO_SLOTS = 64;
alignas(64) thread_local std::array<CvarMemoSlot, CVAR_MEMO_SLOTS> cvar_memo{};

std::size_t cvar_memo_slot(std::string_view name) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name.data())) + name.size();
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ull) >> 58);
}

}  // namespace

const Cvar* cvar_find(const CvarStore& store, std::string_view name) {
    if (name.empty() || name.size() > sizeof(CvarMemoSlot::name)) return store.find(name);
    const std::uint64_t keys = store.keys_revision();
    CvarMemoSlot& slot = cvar_memo[cvar_memo_slot(name)];
    if (slot.keys == keys && slot.store == &store && slot.size == name.size() &&
        std::memcmp(slot.name, name.data(), name.size()) == 0) {
        return slot.cvar;
    }
    const Cvar* found = store.find(name);
    slot.keys = keys;
    slot.store = &store;
    slot.cvar = found;
    slot.size = static_cast<std::uint8_t>(name.size());
    std::memcpy(slot.name, name.data(), name.size());
    return found;
}

Cvar* cvar_find_mut(CvarStore& store, std::string_view name) { return store.find(name); }

std::vector<std::pair<std::string, std::string>> cvar_value_pairs(std::span<const std::string_view> names,
                                                                  const CvarStore& store) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(names.size());
    for (std::string_view name : names) {
        const Cvar* cvar = cvar_find(store, name);
        out.emplace_back(std::string(name), cvar ? cvar->value : std::string());
    }
    return out;
}

namespace {

bool cvar_value_true(const CvarStore& store, std::string_view name) {
    const Cvar* cvar = cvar_find(store, name);
    const float value = static_cast<float>(parse_float_lenient(cvar ? std::string_view(cvar->value) : std::string_view()));
    return value != 0.0f;
}

}  // namespace

bool cvar_truth_cod1(const CvarStore* store, std::string_view name) {
    return store == nullptr || cvar_value_true(*store, name);
}

bool allow_cvar_set(const CvarStore& store, std::string_view name) {
    return name.empty() || cvar_value_true(store, name);
}

// ---------------------------------------------------------------------------

std::vector<bool> flag_main_dirs(std::span<const std::filesystem::path> search_dirs, PureKind kind) {
    std::vector<bool> out;
    out.reserve(search_dirs.size());
    for (const auto& dir : search_dirs) {
        bool is_main = false;
        if (kind == PureKind::Cod4) {
            // The final component; a trailing separator leaves an empty one to skip.
            std::string last;
            for (const auto& part : dir) {
                if (!part.empty()) last = part.native();
            }
            is_main = last.size() == 4 && equal_folded(last, "main");
        }
        out.push_back(is_main);
    }
    return out;
}

std::vector<std::optional<std::size_t>> archive_dir_index(std::span<const ArchiveLocation> archives,
                                                          std::span<const std::filesystem::path> search_dirs) {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(archives.size());
    for (const auto& archive : archives) {
        std::optional<std::size_t> found;
        if (!archive.localized && archive.path.has_parent_path()) {
            const std::filesystem::path parent = archive.path.parent_path();
            for (std::size_t i = 0; i < search_dirs.size(); ++i) {
                if (parent == search_dirs[i]) {
                    found = i;
                    break;
                }
            }
        }
        out.push_back(found);
    }
    return out;
}

std::vector<std::optional<std::uint32_t>> name_index_lookup(std::span<const std::string_view> names,
                                                            const ExactNameTable<std::uint32_t>& table) {
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(names.size());
    for (std::string_view name : names) {
        const std::uint32_t* index = find_exact(table, name);
        out.push_back(index ? std::optional<std::uint32_t>(*index) : std::nullopt);
    }
    return out;
}

// ---------------------------------------------------------------------------

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t n = white_space_prefix(text.substr(pos))) {
            pos += n;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && white_space_prefix(text.substr(pos)) == 0) ++pos;
        words.push_back(text.substr(start, pos - start));
    }
    return words;
}

std::optional<std::int32_t> parse_i32_strict(std::string_view word) {
    std::string_view body = word;
    // `std::from_chars` takes "-" but not "+"; a "+" that another sign
    // follows is refused.
    if (!body.empty() && body[0] == '+') {
        body.remove_prefix(1);
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<float> parse_float_strict(std::string_view word) {
    // `std::from_chars` takes no "+"; one is stripped here, but not one that a
    // second sign follows.
    std::string_view body = word;
    if (!body.empty() && body[0] == '+') {
        body.remove_prefix(1);
        if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    }
    if (body.empty()) return std::nullopt;
    float value = 0.0f;
    const char* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc()) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of the float range: the syntax was accepted, only the magnitude
    // decides between an infinity and a zero. The exponent's sign and the
    // position of the first significant digit tell which.
    const bool negative = body[0] == '-';
    std::string_view digits = negative ? body.substr(1) : body;
    const std::size_t e = digits.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = digits.substr(e + 1);
        bool ex_negative = false;
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
            ex_negative = ex[0] == '-';
            ex.remove_prefix(1);
        }
        for (const char c : ex) {
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
        }
        if (ex_negative) exponent = -exponent;
        digits = digits.substr(0, e);
    }
    // Decimal magnitude: digits before the first significant one after the
    // point count down, significant digits before the point count up.
    std::int64_t magnitude = 0;
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) {
        magnitude = static_cast<std::int64_t>(whole.size() - lead);
    } else if (point != std::string_view::npos) {
        const std::string_view fraction = digits.substr(point + 1);
        const std::size_t first = fraction.find_first_not_of('0');
        magnitude = first == std::string_view::npos ? -100000 : -static_cast<std::int64_t>(first);
    }
    const bool overflow = magnitude + exponent > 0;
    const float result = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -result : result;
}

std::string_view set_entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string_view set_entry_value(std::string_view entry) {
    std::size_t eq = entry.find('=');
    return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

std::optional<std::string_view> last_set_value(const std::vector<std::string>& set, std::string_view name) {
    for (auto it = set.rbegin(); it != set.rend(); ++it) {
        if (equal_folded(set_entry_name(*it), name)) return set_entry_value(*it);
    }
    return std::nullopt;
}

}  // namespace brov

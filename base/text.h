#pragma once
// Text services shared by every subsystem: name maps looked up ignoring ASCII
// case, lenient number parsing, Latin-1 on the wire, checksum tokens, quoted
// key/value lines and a few small list operations of the file set.
//
// None of these fails. A missing name gives none (a null pointer or an empty
// optional), text without a number gives 0. Texts are UTF-8 by convention but
// may hold any bytes; every routine here is defined on arbitrary bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brov {

// ---------------------------------------------------------------------------
// Name folding: only the bytes 'A'..'Z' become lower case; every other byte,
// including each byte of a multi-byte UTF-8 sequence, stays. Folding never
// changes the length and keeps valid UTF-8 valid ("É" and "é" stay distinct).

constexpr char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// True when some byte of `text` is in 'A'..'Z'.
bool has_ascii_upper(std::string_view text);

// Folds `size` bytes from `in` into `out` (the two may be the same buffer).
void fold_ascii_into(const char* in, std::size_t size, char* out);

// A folded copy of `text`; keys are folded with it before insertion.
std::string fold_name(std::string_view text);

// True when the two texts are equal after folding.
bool equal_folded(std::string_view a, std::string_view b);

// Calls `f` with the folded form of `probe` and returns its result. A probe
// without capitals is passed unchanged (no copy); one of at most 64 bytes is
// folded into a stack buffer; only a longer probe with capitals takes a heap
// buffer, freed before returning.
template <typename F>
decltype(auto) with_folded_name(std::string_view probe, F&& f) {
    constexpr std::size_t STACK_PROBE = 64;
    if (!has_ascii_upper(probe)) return f(probe);
    if (probe.size() <= STACK_PROBE) {
        char buffer[STACK_PROBE];
        fold_ascii_into(probe.data(), probe.size(), buffer);
        return f(std::string_view(buffer, probe.size()));
    }
    auto heap = std::make_unique_for_overwrite<char[]>(probe.size());
    fold_ascii_into(probe.data(), probe.size(), heap.get());
    return f(std::string_view(heap.get(), probe.size()));
}

// Hasher of the hashed name maps: hashes the bytes as given (the lookup folds
// the probe first); transparent so a `std::string_view` probe is not copied.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};

// The generic folded lookup over any map keyed by folded `std::string` with
// heterogeneous `find`: a pointer to the value, or null when absent.
template <typename Map>
auto find_folded(Map& map, std::string_view probe) -> decltype(&map.begin()->second) {
    return with_folded_name(probe, [&](std::string_view folded) -> decltype(&map.begin()->second) {
        auto it = map.find(folded);
        return it == map.end() ? nullptr : &it->second;
    });
}

// The generic exact lookup: the probe is compared byte for byte with the
// keys, never folded or copied.
template <typename Map>
auto find_exact(Map& map, std::string_view probe) -> decltype(&map.begin()->second) {
    auto it = map.find(probe);
    return it == map.end() ? nullptr : &it->second;
}

// A number handed out once in the process, never 0: the revisions of the
// name maps.
std::uint64_t next_name_map_revision();

// A map from a name to a value whose keys are stored folded. The ordered kind
// (`NameMap`) iterates in ascending byte order of the folded keys, a prefix
// first; the hashed kind (`HashedNameMap`) has no order.
//
// `revision()` tells a reader that keeps something worked out from the map
// whether it may still hold: two equal revisions come from the same map
// object with nothing changed in between. Every way to change the map goes
// through a call that marks it (a lookup, walk, insertion or removal on the
// non-const map, and every copy, move or assignment of it); the next
// `revision()` after a mark is fresh. So a value is written through a
// pointer or iterator such a call gave before the map's revision is asked
// again, never kept for writes after it. A mark costs one byte store, and
// the fresh number is taken only when someone asks. `revision()` stores
// that number, so it is asked on the thread that owns the map.
template <typename Storage>
class BasicNameMap {
public:
    using storage_type = Storage;
    using mapped_type = typename Storage::mapped_type;
    using value_type = typename Storage::value_type;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    BasicNameMap() = default;
    BasicNameMap(const BasicNameMap& other) : map_(other.map_) {}
    BasicNameMap(BasicNameMap&& other) noexcept(std::is_nothrow_move_constructible_v<Storage>)
        : map_(std::move(other.map_)) {
        other.touched_ = true;
        other.keys_.store(0, std::memory_order_relaxed);
    }
    BasicNameMap& operator=(const BasicNameMap& other) {
        map_ = other.map_;
        touched_ = true;
        keys_.store(0, std::memory_order_relaxed);
        return *this;
    }
    BasicNameMap& operator=(BasicNameMap&& other) noexcept(std::is_nothrow_move_assignable_v<Storage>) {
        map_ = std::move(other.map_);
        touched_ = true;
        keys_.store(0, std::memory_order_relaxed);
        other.touched_ = true;
        other.keys_.store(0, std::memory_order_relaxed);
        return *this;
    }
    ~BasicNameMap() = default;

    mapped_type* find(std::string_view name) {
        touched_ = true;
        return find_folded(map_, name);
    }
    const mapped_type* find(std::string_view name) const { return find_folded(map_, name); }
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // Folds `name` and stores `value` under it, replacing an existing value.
    mapped_type& insert_or_assign(std::string_view name, mapped_type value) {
        touched_ = true;
        auto [it, inserted] = map_.insert_or_assign(fold_name(name), std::move(value));
        if (inserted) keys_.store(0, std::memory_order_relaxed);
        return it->second;
    }
    // Folds `name`; keeps an existing value, else inserts `value`.
    std::pair<mapped_type*, bool> try_emplace(std::string_view name, mapped_type value) {
        touched_ = true;
        auto [it, inserted] = map_.try_emplace(fold_name(name), std::move(value));
        if (inserted) keys_.store(0, std::memory_order_relaxed);
        return {&it->second, inserted};
    }
    // Removes the entry of `name` (folded); false when there was none.
    bool erase(std::string_view name) {
        touched_ = true;
        return with_folded_name(name, [&](std::string_view folded) {
            auto it = map_.find(folded);
            if (it == map_.end()) return false;
            map_.erase(it);
            keys_.store(0, std::memory_order_relaxed);
            return true;
        });
    }
    void clear() {
        touched_ = true;
        keys_.store(0, std::memory_order_relaxed);
        map_.clear();
    }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    iterator begin() {
        touched_ = true;
        return map_.begin();
    }
    iterator end() {
        touched_ = true;
        return map_.end();
    }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }

    // The underlying storage, keyed by folded names.
    const Storage& storage() const { return map_; }

    // Fresh after every change since it was last asked, else as last time.
    std::uint64_t revision() const {
        if (touched_) {
            revision_ = next_name_map_revision();
            touched_ = false;
        }
        return revision_;
    }

    // Fresh after every change to the set of keys since it was last asked
    // (an insertion, a removal, a clear, a copy, move or assignment; a value
    // written in place is no such change), else as last time; never 0. Two
    // equal answers come from the same map object holding the same entries,
    // so a pointer to an entry, or the knowledge that a name is absent, kept
    // beside this number holds while the number does. Const readers on
    // several threads may ask it.
    std::uint64_t keys_revision() const {
        std::uint64_t keys = keys_.load(std::memory_order_relaxed);
        if (keys == 0) {
            keys = next_name_map_revision();
            keys_.store(keys, std::memory_order_relaxed);
        }
        return keys;
    }

private:
    Storage map_;
    mutable std::uint64_t revision_ = 0;
    // 0 until asked after a change of the keys (a new map counts as one).
    // Atomic because readers on several threads may ask a map none of them
    // changes; a race only hands out two fresh numbers.
    mutable std::atomic<std::uint64_t> keys_{0};
    // A map made anew counts as changed.
    mutable bool touched_ = true;
};

template <typename V>
using NameMap = BasicNameMap<std::map<std::string, V, std::less<>>>;
template <typename V>
using HashedNameMap = BasicNameMap<std::unordered_map<std::string, V, NameHash, std::equal_to<>>>;

// A hashed table keyed by exact names, for the exact-name lookups.
template <typename V>
using ExactNameTable = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// ---------------------------------------------------------------------------
// White space: the characters with the Unicode White_Space property (tab,
// line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), matched
// as their UTF-8 bytes.

std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// ---------------------------------------------------------------------------
// Lenient numbers.

// Leading white space, an optional sign, then ASCII digits up to the first
// non-digit; the accumulation is capped at 2147483648 and the result clamped
// to the signed 32-bit range. 0 when no digit follows.
std::int32_t parse_int_lenient(std::string_view text);

// Leading white space, then the longest prefix of a sign, digits, "." with
// digits and an exponent with at least one digit, converted to the nearest
// double (beyond the range: an infinity; below it: a zero). 0.0 when nothing
// converts; "inf" and "nan" are not numbers here.
double parse_float_lenient(std::string_view text);

// One checksum token: white space, an optional sign and digits read as a
// signed 64-bit decimal and cut to its low 32 bits; 0 for a token without
// digits, a lone sign, or a value outside the signed 64-bit range.
std::uint32_t parse_checksum_token(std::string_view token);
// One value per token, in order.
std::vector<std::uint32_t> parse_checksum_tokens(std::span<const std::string_view> tokens);
std::vector<std::uint32_t> parse_checksum_tokens(std::span<const std::string> tokens);

// The decimal form of `value`, with "-" when negative ("-2147483648").
std::string i32_to_string(std::int32_t value);

// ---------------------------------------------------------------------------
// Latin-1 and UTF-8.

// Decodes the games' 8-bit text: each byte is the character of that code
// point. Bytes below 0x80 are copied; others become two UTF-8 bytes.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);
std::string latin1_to_utf8(std::string_view bytes);
// The same, appended to `out`.
void latin1_to_utf8_append(std::string& out, std::span<const std::uint8_t> bytes);

// The replacement for an ill-formed UTF-8 sequence.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Reads the code point at `pos` and advances `pos` past it. An ill-formed
// sequence (a stray continuation, a truncated or overlong sequence, a
// surrogate, a value above U+10FFFF) yields U+FFFD and advances past its
// maximal prefix, at least one byte. Requires `pos < text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The first `count` code points of a UTF-8 text (all of a shorter one), an
// ill-formed sequence counting as one.
std::string first_characters(std::string_view text, std::size_t count);

// `text` with every ill-formed sequence replaced by U+FFFD: always valid UTF-8.
std::string utf8_lossy(std::string_view text);
// Whether `text` holds no ill-formed sequence (a U+FFFD spelt out is well formed).
bool is_valid_utf8(std::string_view text);

// The text of a game file's bytes (scripts, weapon, anim and vehicle files):
// a file that is valid UTF-8 as it stands, any other file byte by byte as
// Latin-1, the games' own 8-bit text, so that an accented letter the file
// spells in one byte reaches the wire as that byte rather than as U+FFFD.
std::string file_text(std::string_view bytes);
std::string file_text(std::span<const std::uint8_t> bytes);

// The wire byte of a character: itself below 256, else '.'.
constexpr std::uint8_t latin1_byte(char32_t c) {
    return c < 0x100 ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('.');
}

// Encodes text for the wire, one byte per character (see `latin1_byte`); an
// ill-formed sequence is one character U+FFFD, so it becomes '.'.
std::string encode_latin1(std::string_view text);
// Appends the same bytes to `out`.
void encode_latin1_append(std::string_view text, std::vector<std::uint8_t>& out);

// The longest prefix of ASCII letters; any other byte, non-ASCII included,
// ends it.
std::string leading_letters(std::string_view text);

// One line of a quoted key/value text: trimmed of white space and split at
// every double quote; with fewer than four pieces, none. Otherwise the key is
// the second piece and the value the fourth (to the end of the line when no
// fourth quote closes it). There is no escape.
std::optional<std::pair<std::string, std::string>> keyvalue_line_parse(std::string_view line);

// The words of `text`: the non-empty runs between runs of White_Space, in
// order, as views into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

// One whole word as a single-precision number, rounded once to the nearest
// float: an optional sign ("+" or "-"), digits with an optional fraction and
// exponent, or the words for infinity and not-a-number ("inf", "infinity",
// "nan", any case). A magnitude beyond the float range gives an infinity, one
// below it a zero. None when any byte of `word` is left over (white space
// included) or nothing converts.
std::optional<float> parse_float_strict(std::string_view word);

// One whole word as a signed 32-bit integer: an optional sign ("+" or "-"),
// then decimal digits only. None for an empty word, any other byte (white
// space included; callers trim first when blanks are allowed) or overflow.
std::optional<std::int32_t> parse_i32_strict(std::string_view word);

// ---------------------------------------------------------------------------
// Cvars as a bare store. Setting, flags and modified marks belong to the
// server's cvar system; this is the record and the lookups every reader uses.

struct Cvar {
    std::string value;
    std::uint32_t flags = 0;
    // The name as first written (the store's key is its folded form); listings,
    // the serverinfo and the mirror show this form. Empty for a record made
    // outside the server's cvar operations.
    std::string name = {};
    // The default: the value given when the cvar was registered.
    std::string reset_value = {};
    // A value waiting for the next level start.
    std::optional<std::string> latched = std::nullopt;
    // Created by a set before anything registered it.
    bool user_created = false;
    // The value was set explicitly (console, rcon, `--set`, scripts, an applied
    // latched value), not by a configuration file.
    bool explicit_set = false;
    // Belongs to the set copied into the mirror configstring ranges.
    bool mirrored = false;
    // Set by every `set_cvar`; a level build may clear it on every cvar so
    // that later readers see only what changed during the level.
    bool modified = false;
};

// Ordered by folded name, so every listing built by walking it follows that order.
using CvarStore = NameMap<Cvar>;

// The cvar of `name` (ASCII case ignored), or null. The thread remembers its
// recent answers beside the store's keys revision, so a name the frame asks
// again costs no walk of the store while its entries stay the same.
const Cvar* cvar_find(const CvarStore& store, std::string_view name);
Cvar* cvar_find_mut(CvarStore& store, std::string_view name);

// (name, value text) in the order of `names`, each name copied; a name
// without a cvar gets an empty value.
std::vector<std::pair<std::string, std::string>> cvar_value_pairs(std::span<const std::string_view> names,
                                                                  const CvarStore& store);

// Without a store every name is true; otherwise true when the cvar's value
// (empty when absent), read by `parse_float_lenient` and narrowed to single
// precision, is not equal to 0 (a NaN counts as not equal).
bool cvar_truth_cod1(const CvarStore* store, std::string_view name);
// The weapon allow test of the bots' menus: true for the empty name;
// otherwise the test of `cvar_truth_cod1`.
bool allow_cvar_set(const CvarStore& store, std::string_view name);

// ---------------------------------------------------------------------------
// File-set list operations.

// The rules a mount applies to loose files, stored as an unsigned byte.
enum class PureKind : std::uint8_t { Vanilla = 0, Cod11 = 1, Cod15 = 2, Cod2 = 3, Cod4 = 4 };

// One flag per search directory: true only for Cod4 when the directory's
// final component is exactly "main", ASCII case ignored.
std::vector<bool> flag_main_dirs(std::span<const std::filesystem::path> search_dirs, PureKind kind);

// What `archive_dir_index` needs of a mounted archive.
struct ArchiveLocation {
    std::filesystem::path path;
    bool localized = false;
};

// For each archive in order: the index of the first search directory equal
// (component by component) to the parent of its path; none for a localized
// archive, a path without parent, or no equal directory.
std::vector<std::optional<std::size_t>> archive_dir_index(std::span<const ArchiveLocation> archives,
                                                          std::span<const std::filesystem::path> search_dirs);

// For each name, its index in `table`, looked up exactly (no folding).
std::vector<std::optional<std::uint32_t>> name_index_lookup(std::span<const std::string_view> names,
                                                            const ExactNameTable<std::uint32_t>& table);

// The name (before the first "=") and value (after it) of a `--set` entry
// ("name=value"); an entry without "=" is all name with an empty value.
std::string_view set_entry_name(std::string_view entry);
std::string_view set_entry_value(std::string_view entry);
// The value of the last entry whose name equals `name` ignoring ASCII case.
std::optional<std::string_view> last_set_value(const std::vector<std::string>& set, std::string_view name);

}  // namespace brov

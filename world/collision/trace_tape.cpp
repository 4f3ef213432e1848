/*
 * Turns collision queries and their results into text and back, so that a recorded run can be
 * answered again from the text. On the recording side a key and a formatted answer are appended to
 * the tape; saving writes the entries as rows, and loading turns the rows into a tape in replay
 * mode. Each replayed query must present the key of the next entry, so queries have to arrive in
 * recorded order. The formatter and the parser mirror each other field by field, and a format
 * change has to reach both.
 */
#include "world/collision/trace_tape.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <utility>

#include "base/float_text.h"
#include "world/collision/entities.h"

namespace brov::world {

namespace {

// Holds a tape's entry list for one use; a second holder is an internal error.
class TapeHold {
public:
    explicit TapeHold(std::atomic<bool>& busy) : busy_(busy) {
        // The exchange sets the flag and reports its old value in one step, so of two threads
        // arriving together just one sees false. If the error leaves as an exception, the
        // destructor does not run and the first holder's flag stays set.
        if (busy_.exchange(true)) internal_error("trace tape: the tape is already in use");
    }
    ~TapeHold() { busy_.store(false); }
    TapeHold(const TapeHold&) = delete;
    TapeHold& operator=(const TapeHold&) = delete;

private:
    std::atomic<bool>& busy_;
};

void append_number(std::string& text, float value) {
    text += ' ';
    text += float_text(value);
}

void append_hex(std::string& text, std::uint32_t value) { text += fmt::format("{:x}", value); }

// Compares representations: 0 and -0 differ, and a NaN equals a NaN with the same bits. A float ==
// would say the reverse in both cases.
bool same_bits(const math::Vec3& a, const math::Vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

std::optional<float> parse_number(std::string_view token) {
    float value = 0.0f;
    const char* first = token.data();
    const char* last = first + token.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Partial reads are refused: "1e" stops after the 1, so ptr falls short of last.
    if (ec != std::errc() || ptr != last || token.empty()) return std::nullopt;
    return value;
}

template <typename T>
std::optional<T> parse_unsigned(std::string_view token, int base) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    T value = 0;
    const char* last = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), last, value, base);
    // Catches overflow, since 4294967296 does not fit 32 bits and sets ec, and trailing characters
    // such as the x in "0x1".
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_spaces(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t begin = 0;
    while (true) {
        const std::size_t space = text.find(' ', begin);
        if (space == std::string_view::npos) {
            // Leading, doubled or trailing spaces yield empty tokens, and empty text yields one
            // empty token, so the parser can refuse stray spaces instead of skipping them.
            tokens.push_back(text.substr(begin));
            return tokens;
        }
        tokens.push_back(text.substr(begin, space - begin));
        begin = space + 1;
    }
}

}  // namespace

TraceTape TraceTape::replay(std::vector<TapeEntry> entries, std::vector<std::uint64_t> lines) {
    TraceTape tape;
    tape.entries_ = std::move(entries);
    tape.lines_ = std::move(lines);
    tape.replaying_ = true;
    return tape;
}

// std::atomic cannot be moved, so the moves are written out and leave busy_ aside: the new tape
// starts with a free flag of its own, while cursor and mode carry over.
TraceTape::TraceTape(TraceTape&& other) noexcept
    : entries_(std::move(other.entries_)),
      lines_(std::move(other.lines_)),
      cursor_(other.cursor_),
      replaying_(other.replaying_) {}

TraceTape& TraceTape::operator=(TraceTape&& other) noexcept {
    entries_ = std::move(other.entries_);
    lines_ = std::move(other.lines_);
    cursor_ = other.cursor_;
    replaying_ = other.replaying_;
    return *this;
}

void TraceTape::append(std::string key, std::string answer) {
    const TapeHold hold(busy_);
    entries_.push_back({std::move(key), std::move(answer)});
}

// Lines count from 1, so 0 can stand for an unknown line, as on a recorded tape, whose lines_
// stays empty.
std::uint64_t TraceTape::line_of(std::uint64_t entry) const { return entry < lines_.size() ? lines_[entry] : 0; }

const TapeEntry& TraceTape::next(const std::string& key) {
    const TapeHold hold(busy_);
    const std::uint64_t n = cursor_;
    if (n >= entries_.size()) {
        internal_error(fmt::format("trace tape: query {} past the tape's {} asked `{}`", n + 1, entries_.size(), key));
    }
    const TapeEntry& entry = entries_[n];
    if (entry.key != key) {
        internal_error(fmt::format("trace tape: query {} (line {}) asked `{}`, the tape holds `{}`", n + 1, line_of(n),
                                   key, entry.key));
    }
    // The cursor moves only after the key has matched, so a refused query leaves it in place. The
    // replay functions rely on this step: cursor() - 1 is the entry just returned.
    cursor_ = n + 1;
    return entry;
}

std::string save_trace_tape(const TraceTape& tape) {
    std::string text;
    for (const TapeEntry& entry : tape.entries()) {
        text += entry.key;
        text += '\t';
        std::string_view answer = entry.answer;
        // Full trace answers are recorded with a leading space, while "1" and point answers have
        // none and pass through as they are. The empty test comes first because front() needs a
        // character.
        if (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
        text += answer;
        text += '\n';
    }
    return text;
}

Result<TraceTape> load_trace_tape(std::string_view text) {
    std::vector<TapeEntry> entries;
    std::vector<std::uint64_t> lines;
    std::uint64_t line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lets text with CRLF line ends load; the CR would otherwise become part of the answer and
        // make it unreadable.
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        if (row.empty()) continue;
        const std::size_t tab = row.find('\t');
        if (tab == std::string_view::npos) {
            return Error(fmt::format("trace tape line {}: no TAB between the key and the answer", line));
        }
        // Splits at the first TAB. An empty answer after the TAB is accepted here and fails only
        // when it is replayed.
        entries.push_back({std::string(row.substr(0, tab)), std::string(row.substr(tab + 1))});
        lines.push_back(line);
    }
    return TraceTape::replay(std::move(entries), std::move(lines));
}

void format_tape_entity(std::string& text, std::uint32_t number) {
    text += ' ';
    if (number == 0xFFFFFFFFu) {
        text += '-';
    } else if (number == ENTITY_NUM_WORLD) {
        text += 'w';
    } else if (number == ENTITY_NUM_NONE) {
        text += 'n';
    } else {
        text += std::to_string(number);
    }
}

std::optional<std::uint32_t> parse_tape_entity(std::string_view token) {
    if (token == "-") return 0xFFFFFFFFu;
    if (token == "n") return ENTITY_NUM_NONE;
    if (token == "w") return ENTITY_NUM_WORLD;
    return parse_unsigned<std::uint32_t>(token, 10);
}

std::optional<std::uint32_t> parse_tape_hex(std::string_view token) { return parse_unsigned<std::uint32_t>(token, 16); }

std::string tape_trace_key(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                           std::uint32_t mask, std::int32_t pass_entity) {
    std::string key = "t";
    // Keys are compared as whole strings, so changing this order would stop saved tapes from
    // matching. Zero vectors with mask 1 and pass entity -1 give "t", twelve zeros, "1" and "-".
    for (const math::Vec3* v : {&start, &end, &mins, &maxs}) {
        for (const float x : *v) append_number(key, x);
    }
    key += ' ';
    append_hex(key, mask);
    format_tape_entity(key, static_cast<std::uint32_t>(pass_entity));
    return key;
}

std::string tape_point_key(const math::Vec3& point) {
    std::string key = "c";
    for (const float x : point) append_number(key, x);
    return key;
}

std::string format_tape_answer(const TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                               std::uint32_t entity) {
    const bool zero_normal = same_bits(result.normal, math::Vec3{});
    // The short form stores no fields, so each one tested here must hold the value that the parser
    // gives a clear trace. A normal containing -0 fails the bit test and takes the long form.
    if (result.fraction == 1.0f && same_bits(result.endpos, end) && zero_normal && result.surface_flags == 0 &&
        entity == ENTITY_NUM_NONE && result.startsolid == 0 && result.allsolid == 0) {
        return "1";
    }
    std::string text;
    append_number(text, result.fraction);
    // Three numbers are written only when the point has the bits of neither the end nor the
    // interpolated point. Both markers are rebuilt from the query's own start and end.
    if (same_bits(result.endpos, end)) {
        text += " e";
    } else if (same_bits(result.endpos, interpolated_endpos(start, end, result.fraction))) {
        text += " ~";
    } else {
        for (const float x : result.endpos) append_number(text, x);
    }
    for (const float x : result.normal) append_number(text, x);
    text += ' ';
    append_hex(text, result.surface_flags);
    text += ' ';
    const std::size_t letters = text.size();
    if (result.startsolid != 0) text += 's';
    if (result.allsolid != 0) text += 'a';
    if (result.hit_kind == TraceHit::Entity) text += 'b';
    if (result.hit_kind == TraceHit::ClipWorld && result.hit_index == 0x20u) text += 'w';
    if (text.size() == letters) text += '-';
    format_tape_entity(text, entity);
    return text;
}

std::optional<TraceResult> parse_tape_answer(std::string_view text, const math::Vec3& start, const math::Vec3& end) {
    if (text == "1") {
        TraceResult clear = fresh_trace_result(end);
        return clear;
    }
    const std::vector<std::string_view> tokens = split_spaces(text);
    if (tokens.size() < 2) return std::nullopt;
    TraceResult r = fresh_trace_result(end);
    const std::optional<float> fraction = parse_number(tokens[0]);
    if (!fraction) return std::nullopt;
    r.fraction = *fraction;
    std::size_t used = 0;
    if (tokens[1] == "~") {
        r.endpos = interpolated_endpos(start, end, r.fraction);
        used = 2;
    } else if (tokens[1] == "e") {
        r.endpos = end;
        used = 2;
    } else {
        if (tokens.size() < 4) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<float> v = parse_number(tokens[1 + i]);
            if (!v) return std::nullopt;
            r.endpos[i] = *v;
        }
        used = 4;
    }
    // Six tokens must remain: three for the normal, then flags, letters and entity. "0.25 ~ 0 0 1
    // 0 b 81" has 8 tokens with 2 used; a written-out end point makes it 10 with 4 used. The
    // subtraction cannot wrap, because the count was checked against used above.
    if (tokens.size() - used != 6) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<float> v = parse_number(tokens[used + i]);
        if (!v) return std::nullopt;
        r.normal[i] = *v;
    }
    const std::optional<std::uint32_t> flags = parse_tape_hex(tokens[used + 3]);
    const std::string_view letters = tokens[used + 4];
    const std::optional<std::uint32_t> entity = parse_tape_entity(tokens[used + 5]);
    if (!flags || !entity) return std::nullopt;
    r.surface_flags = *flags;
    r.startsolid = letters.find('s') != std::string_view::npos ? 1 : 0;
    r.allsolid = letters.find('a') != std::string_view::npos ? 1 : 0;
    if (letters.find('w') != std::string_view::npos) {
        r.hit_kind = TraceHit::ClipWorld;
        r.hit_index = 0x20u;
    } else if (letters.find('b') != std::string_view::npos) {
        r.hit_kind = TraceHit::Entity;
        r.hit_index = *entity;
    } else {
        // Only a body was an entity hit when recorded: a world brush or a
        // brush model keeps its number but not the entity kind, or a
        // start-solid world hit at fraction 1 would replay as a body.
        const std::uint32_t derived = r.fraction < 1.0f ? ENTITY_NUM_WORLD : ENTITY_NUM_NONE;
        // With fraction 0.5 and entity 40 the derived number is 1022, so 40 is stored as known.
        // With 0.5 and 1022 the two agree and nothing needs storing.
        if (*entity != derived) {
            r.entity_known = 1;
            r.entity_num = *entity;
        }
    }
    r.hit_fraction = -1.0f;
    return r;
}

TraceResult tape_replay_trace(TraceTape& tape, const std::string& key, const math::Vec3& start, const math::Vec3& end) {
    const TapeEntry& entry = tape.next(key);
    // Start and end must be the ones the key was built from, since "e" and "~" are resolved
    // against them.
    const std::optional<TraceResult> result = parse_tape_answer(entry.answer, start, end);
    if (!result) {
        internal_error(
            fmt::format("trace tape line {}: unreadable answer `{}`", tape.line_of(tape.cursor() - 1), entry.answer));
    }
    return *result;
}

std::uint32_t tape_replay_point(TraceTape& tape, const std::string& key) {
    const TapeEntry& entry = tape.next(key);
    const std::optional<std::uint32_t> contents = parse_tape_hex(entry.answer);
    if (!contents) {
        internal_error(
            fmt::format("trace tape line {}: unreadable answer `{}`", tape.line_of(tape.cursor() - 1), entry.answer));
    }
    return *contents;
}

void tape_record_trace(TraceTape& tape, std::string key, const CollisionWorld& world, const TraceResult& result,
                       const math::Vec3& start, const math::Vec3& end) {
    // The entity number is worked out now, while the world is at hand; replay reads it from the
    // answer.
    tape.append(std::move(key), format_tape_answer(result, start, end, trace_hit_entity_num(world, result)));
}

void tape_record_point(TraceTape& tape, std::string key, std::uint32_t contents) {
    tape.append(std::move(key), fmt::format("{:x}", contents));
}

}  // namespace brov::world

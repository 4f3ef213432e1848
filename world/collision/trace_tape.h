#pragma once
// The trace tape records the collision queries of a movement as text and
// answers the same queries later from that text, without the collision world.
// A replayed movement must be bit-identical to the recorded one, so every
// number is the shortest text that reads back to the same single-precision
// value (`float_text`, read back with `std::from_chars<float>`), and a query
// that differs from the recorded one is an internal error naming both.
//
// Record-mode answers keep the leading space the answer format begins with;
// replay-mode answers have lost it (the tape file drops it on saving), so
// `parse_tape_answer` reads its first token as the fraction.
//
// Tape file: one entry per line, the key, a TAB, the answer without its
// leading space; lines are numbered from 1.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/internal_error.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

struct TapeEntry {
    std::string key;
    std::string answer;
};

class TraceTape {
public:
    // An empty tape in record mode.
    TraceTape() = default;
    // A tape in replay mode; `lines` holds each entry's line of the tape text
    // (a shorter list leaves the rest at 0).
    static TraceTape replay(std::vector<TapeEntry> entries, std::vector<std::uint64_t> lines);

    TraceTape(TraceTape&& other) noexcept;
    TraceTape& operator=(TraceTape&& other) noexcept;

    bool replaying() const { return replaying_; }
    const std::vector<TapeEntry>& entries() const { return entries_; }
    std::uint64_t cursor() const { return cursor_; }

    // Record mode: appends under the entry list's hold; a second holder at
    // the same time is an internal error.
    void append(std::string key, std::string answer);
    // Replay mode: the answer of the next entry after checking its key; the
    // failures are the internal errors of the tape.
    const TapeEntry& next(const std::string& key);
    std::uint64_t line_of(std::uint64_t entry) const;

private:
    std::vector<TapeEntry> entries_;
    std::vector<std::uint64_t> lines_;
    std::uint64_t cursor_ = 0;
    bool replaying_ = false;
    std::atomic<bool> busy_{false};
};

// The tape file of a tape's entries.
std::string save_trace_tape(const TraceTape& tape);
// A replay tape from tape file text. A non-empty line without a TAB is an
// error; answers are read only when replayed.
Result<TraceTape> load_trace_tape(std::string_view text);

// The entity field: one space and "-" for −1, "w" for 1022, "n" for 1023,
// else the decimal number.
void format_tape_entity(std::string& text, std::uint32_t number);
std::optional<std::uint32_t> parse_tape_entity(std::string_view token);
// A point answer: hexadecimal digits with an optional leading "+", no
// overflow.
std::optional<std::uint32_t> parse_tape_hex(std::string_view token);

std::string tape_trace_key(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                           std::uint32_t mask, std::int32_t pass_entity);
std::string tape_point_key(const math::Vec3& point);

// "1" for a clear trace, else the fields each after one space.
std::string format_tape_answer(const TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                               std::uint32_t entity);
// An answer without its leading space; nothing when unreadable.
std::optional<TraceResult> parse_tape_answer(std::string_view text, const math::Vec3& start, const math::Vec3& end);

// Record: runs `live`, appends its answer with the world's entity number
// and returns it. Replay: the recorded answer; the world is not consulted.
template <typename Live>
TraceResult tape_record_or_replay(TraceTape& tape, const std::string& key, const CollisionWorld* world, Live&& live,
                                  const math::Vec3& start, const math::Vec3& end);
template <typename Live>
std::uint32_t tape_point_query(TraceTape& tape, const std::string& key, Live&& live);

// The replay side of both kinds, and the record side of a box trace.
TraceResult tape_replay_trace(TraceTape& tape, const std::string& key, const math::Vec3& start, const math::Vec3& end);
std::uint32_t tape_replay_point(TraceTape& tape, const std::string& key);
void tape_record_trace(TraceTape& tape, std::string key, const CollisionWorld& world, const TraceResult& result,
                       const math::Vec3& start, const math::Vec3& end);
void tape_record_point(TraceTape& tape, std::string key, std::uint32_t contents);

template <typename Live>
TraceResult tape_trace(TraceTape& tape, const CollisionWorld* world, const math::Vec3& start, const math::Vec3& end,
                       const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask, std::int32_t pass_entity,
                       Live&& live) {
    return tape_record_or_replay(tape, tape_trace_key(start, end, mins, maxs, mask, pass_entity), world, live, start, end);
}

template <typename Live>
std::uint32_t tape_point_contents(TraceTape& tape, const math::Vec3& point, Live&& live) {
    return tape_point_query(tape, tape_point_key(point), live);
}

template <typename Live>
TraceResult tape_record_or_replay(TraceTape& tape, const std::string& key, const CollisionWorld* world, Live&& live,
                                  const math::Vec3& start, const math::Vec3& end) {
    if (tape.replaying()) return tape_replay_trace(tape, key, start, end);
    if (world == nullptr) internal_error("trace tape: recording without a collision world");
    TraceResult result = live();
    tape_record_trace(tape, key, *world, result, start, end);
    return result;
}

template <typename Live>
std::uint32_t tape_point_query(TraceTape& tape, const std::string& key, Live&& live) {
    if (tape.replaying()) return tape_replay_point(tape, key);
    const std::uint32_t contents = live();
    tape_record_point(tape, key, contents);
    return contents;
}

}  // namespace brov::world

#include "game/cod2/view_axis.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "math/math.h"

namespace brov::game::cod2 {

namespace {

struct KeptAxis {
    std::array<std::uint32_t, 3> angles{};
    bool held = false;
    math::Axis axis{};
};

// Two ways per set: a frame's 64 players spread over the sets, and a set
// two players share keeps both.
constexpr std::size_t SETS = 128;

struct KeptSet {
    std::array<KeptAxis, 2> ways;
};

// The degrees of one unit, exact in single, as are its multiples by every
// unit count.
constexpr float UNIT_DEGREES = 0.0054931640625f;
constexpr std::int32_t FIRST_UNIT = -32768;
constexpr std::size_t UNITS = 65536;

// The table entry of an angle of exactly n units (n * UNIT_DEGREES, so +0
// for n = 0), none for any other value: -0, NaN and the infinities too.
std::optional<std::size_t> unit_entry(float degrees) {
    if (!(std::fabs(degrees) <= 180.0f)) return std::nullopt;
    // For a unit angle this is within a hundredth of its unit count, so the
    // rounding finds the count; the bits decide whether it is one.
    const float units = degrees * 182.04444f;
    const auto n = static_cast<std::int32_t>(units + (units < 0.0f ? -0.5f : 0.5f));
    if (n < FIRST_UNIT || n >= FIRST_UNIT + static_cast<std::int32_t>(UNITS)) return std::nullopt;
    if (std::bit_cast<std::uint32_t>(static_cast<float>(n) * UNIT_DEGREES) !=
        std::bit_cast<std::uint32_t>(degrees))
        return std::nullopt;
    return static_cast<std::size_t>(n - FIRST_UNIT);
}

// An entry holds the bits of its results XOR a mark made of NaNs, so that
// zero, the value every entry starts with, means not yet filled: a sine or
// cosine of a unit angle is never NaN. Entries are read and written whole
// and relaxed; two threads filling one write the same bits.
constexpr std::uint64_t X87_MARK = 0x7FA5C30D7FB1E2A9ull;
constexpr std::uint64_t DOUBLE_MARK = 0x7FF5C30D7FB1E2A9ull;

std::array<std::atomic<std::uint64_t>, UNITS> x87_entries{};

struct DoubleEntry {
    std::atomic<std::uint64_t> sin{0};
    std::atomic<std::uint64_t> cos{0};
};
std::array<DoubleEntry, UNITS> double_entries{};

ViewSinesX87 plain_sines_x87(float degrees) {
    const double radians = math::deg_to_rad_x87(degrees);
    return {static_cast<float>(math::sin(radians)), static_cast<float>(math::cos(radians))};
}

ViewSinesDouble plain_sines_double(float degrees) {
    const double radians = static_cast<double>(degrees) * 0.017453292519943295;
    return {math::sin(radians), math::cos(radians)};
}

double kept_double(std::atomic<std::uint64_t>& entry, double (*work_out)(double), double radians) {
    std::uint64_t word = entry.load(std::memory_order_relaxed);
    if (word == 0) {
        word = std::bit_cast<std::uint64_t>(work_out(radians)) ^ DOUBLE_MARK;
        entry.store(word, std::memory_order_relaxed);
    }
    return std::bit_cast<double>(word ^ DOUBLE_MARK);
}

}  // namespace

ViewSinesX87 view_sines_x87(float degrees) {
    const std::optional<std::size_t> at = unit_entry(degrees);
    if (!at) return plain_sines_x87(degrees);
    std::atomic<std::uint64_t>& entry = x87_entries[*at];
    std::uint64_t word = entry.load(std::memory_order_relaxed);
    if (word == 0) {
        const ViewSinesX87 s = plain_sines_x87(degrees);
        word = ((std::uint64_t{std::bit_cast<std::uint32_t>(s.sin)} << 32) |
                std::bit_cast<std::uint32_t>(s.cos)) ^
               X87_MARK;
        entry.store(word, std::memory_order_relaxed);
    }
    word ^= X87_MARK;
    return {std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32)),
            std::bit_cast<float>(static_cast<std::uint32_t>(word))};
}

ViewSinesDouble view_sines_double(float degrees) {
    const std::optional<std::size_t> at = unit_entry(degrees);
    if (!at) return plain_sines_double(degrees);
    DoubleEntry& entry = double_entries[*at];
    const double radians = static_cast<double>(degrees) * 0.017453292519943295;
    return {kept_double(entry.sin, &math::sin, radians), kept_double(entry.cos, &math::cos, radians)};
}

math::Axis view_axis_cod2(float pitch, float yaw, float roll) {
    thread_local std::array<KeptSet, SETS> kept{};
    const std::array<std::uint32_t, 3> angles{std::bit_cast<std::uint32_t>(pitch),
                                              std::bit_cast<std::uint32_t>(yaw),
                                              std::bit_cast<std::uint32_t>(roll)};
    const std::uint32_t mixed =
        (angles[0] * 0x9E3779B1u) ^ (angles[1] * 0x85EBCA77u) ^ (angles[2] * 0xC2B2AE3Du);
    KeptSet& set = kept[(mixed ^ (mixed >> 15)) % SETS];
    if (set.ways[0].held && set.ways[0].angles == angles) return set.ways[0].axis;
    if (set.ways[1].held && set.ways[1].angles == angles) {
        // The last found stays in front, the other behind it.
        std::swap(set.ways[0], set.ways[1]);
        return set.ways[0].axis;
    }
    const ViewSinesX87 p = view_sines_x87(pitch);
    const ViewSinesX87 y = view_sines_x87(yaw);
    const ViewSinesX87 r = view_sines_x87(roll);
    set.ways[1] = set.ways[0];
    set.ways[0] = {angles, true, math::axis_from_sines(p.sin, p.cos, y.sin, y.cos, r.sin, r.cos)};
    return set.ways[0].axis;
}

}  // namespace brov::game::cod2

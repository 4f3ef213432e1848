/*
 * Turns random values into game results: unit draws a host can force, tracer decisions, view kick
 * and an artillery schedule. Results leave through return values, host callbacks or the state
 * passed in, and nothing is kept here between calls. How many values a path takes from the
 * generator matters to later draws, so some are made and dropped, and rejected input returns
 * before the first draw. The barrage also advances a separate seed, in marker, delay, direction
 * order.
 */
#include "game/game_draws.h"

#include "math/math.h"

namespace brov::game {
namespace {

constexpr double TWO_POW_MINUS_31 = 1.0 / 2147483648.0;
constexpr float TWO_POW_MINUS_31_F = 1.0f / 2147483648.0f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// A queued value replaces the draw, so the generator does not advance for it. 1 << 30 becomes 0.5,
// or -0.5 with the inverted flag.
double forced_unit(ForcedDrawHost& host) {
    const auto forced = host.take_forced_value();
    const double v = forced ? static_cast<double>(*forced) : static_cast<double>(math::game_random(host.random()));
    const double u = v * TWO_POW_MINUS_31;
    return host.inverted_draws() ? -u : u;
}

float forced_flrand(ForcedDrawHost& host, const DrawContext& context, std::int32_t position,
                    std::optional<std::uint32_t> extra) {
    // Asked first, so an answer from the override uses up neither a forced value nor a generator
    // draw.
    if (const auto answer = host.draw_override(context.client_num, position, extra)) return *answer;
    return static_cast<float>(forced_unit(host) * 0.5 + 0.5);
}

std::uint32_t next_seed(std::uint32_t seed) { return seed * BARRAGE_SEED_MUL + BARRAGE_SEED_ADD; }

// ((max - min) * (seed >> 17)) >> 15: a share of the delay span. Wide
// arithmetic, so a large span cannot overflow.
std::int64_t delay_share(std::int32_t min, std::int32_t max, std::uint32_t seed) {
    // The 15-bit factor is at most 32767, so the share of a positive span stays below the span:
    // 2000 with a factor of 16384 gives 1000.
    const std::int64_t span = static_cast<std::int64_t>(max) - static_cast<std::int64_t>(min);
    return (span * static_cast<std::int64_t>(seed >> 17)) >> 15;
}

std::int32_t clamp_to_i32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Casting a float outside the int range is undefined, so NaN becomes 0 and the ends saturate.
// INT32_MAX has no exact float, hence the upper test against 2^31 with >=.
std::int32_t truncate_to_i32(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace

double crandom_forced(ForcedDrawHost& host) { return 2.0 * forced_unit(host) - 1.0; }

float flrand_forced(ForcedDrawHost& host, const DrawContext& context, std::int32_t position) {
    return forced_flrand(host, context, position, std::nullopt);
}

float flrand_forced(ForcedDrawHost& host, const DrawContext& context, std::int32_t position,
                    std::uint32_t extra) {
    return forced_flrand(host, context, position, extra);
}

// Compares whole words, so "bar" is not found in "bar_mp bren_mp". The last word is compared
// before the missing space ends the search.
std::int32_t weapon_number_in_list(std::string_view list, std::string_view name) {
    std::int32_t position = 1;
    while (true) {
        const std::size_t space = list.find(' ');
        const std::string_view word = list.substr(0, space);
        if (word == name) return position;
        if (space == std::string_view::npos) return 0;
        list.remove_prefix(space + 1);
        ++position;
    }
}

void tracer_chance(TracerHost& host, std::int32_t client_num, const math::Vec3& start,
                   std::span<const math::Vec3> ends) {
    const auto weapon_name = host.client_weapon_name(client_num);
    if (!weapon_name) return;
    const std::int32_t weapon = weapon_number_in_list(host.weapon_name_list(), *weapon_name);

    if (ends.empty()) {
        const auto slots = host.client_entity_events(client_num);
        if (slots && slots->events != nullptr) {
            // Unsigned arithmetic makes the step back wrap: sequence 6 marks slot 1 and sequence 0
            // marks slot 3.
            const std::uint32_t latest = (static_cast<std::uint32_t>(slots->event_sequence) - 1u) & 3u;
            (*slots->events)[latest] |= TRACER_EVENT_BIT;
        }
        return;
    }

    const auto table = host.weapon_table();
    bool machine_gun = false;
    // An index past the table leaves machine_gun false, so the ordinary cvar decides.
    if (weapon >= 0 && static_cast<std::size_t>(weapon) < table.size()) {
        const DrawWeaponEntry& entry = table[static_cast<std::size_t>(weapon)];
        machine_gun = entry.in_use &&
                      (entry.class_name == "lmg" || entry.class_name == "hmg" || entry.class_name == "umg");
    }
    const Cvar* cvar = cvar_find(host.cvars(), machine_gun ? "g_tracerChanceLMG" : "g_tracerChance");
    const float chance = cvar != nullptr ? static_cast<float>(parse_float_lenient(cvar->value)) : 0.0f;

    for (const math::Vec3& end : ends) {
        // Drawn before the forced queue is looked at, so a forced decision does not shift the
        // values later bullets get.
        const float u = math::level_random_float(host.random());
        const auto forced = host.take_forced_tracer();
        const bool tracer = forced ? *forced != 0 : chance > u;
        if (tracer) host.emit_temp_entity(TRACER_EVENT, weapon, end, start);
    }
}

void cod1_think_random_step(Cod1ThinkState& state, std::span<const DrawWeaponEntry> weapon_table,
                            math::GameRandom& source) {
    if (!state.kick_enabled) return;
    if (state.weapon < 0 || static_cast<std::size_t>(state.weapon) >= weapon_table.size()) return;
    const DrawWeaponEntry& entry = weapon_table[static_cast<std::size_t>(state.weapon)];
    if (!entry.in_use) return;
    // Two values are dropped so that the kick angles use the third and fourth of the sequence.
    math::game_random(source);
    game_random(source);
    const std::array<KickRange, 2>& ranges = state.aim_fraction > 0.0f ? entry.aimed_kick : entry.hip_kick;
    for (std::size_t i = 0; i < 2; ++i) {
        const float v = static_cast<float>(game_random(source));
        const KickRange& range = ranges[i];
        // With a range of 2 to 6, a draw of 2^30 adds 0.5 * 4 + 2 = 4 to the angle.
        state.kick_angles[i] += v * TWO_POW_MINUS_31_F * (range.max - range.min) + range.min;
    }
}

BarrageSpawns artillery_barrage_step(ArtilleryBarrage& barrage, std::int32_t level_time, std::uint32_t& rand_seed,
                                     math::GameRandom& source) {
    BarrageSpawns spawns;
    if (level_time < barrage.next_step_time) return spawns;
    // Counts on from the scheduled time, not from level_time, so a late caller catches up one step
    // per call.
    barrage.next_step_time = clamp_to_i32(static_cast<std::int64_t>(barrage.next_step_time) + 50);

    if (barrage.markers_emitted < barrage.count && level_time > barrage.next_marker_time) {
        ++barrage.markers_emitted;
        rand_seed = next_seed(rand_seed);
        const std::int64_t delay = delay_share(barrage.min_delay, barrage.max_delay, rand_seed) + barrage.min_delay;
        // Markers wait half the delay, shells the full one: from 900, a delay of 2231 gives
        // 2015.5, cut to 2015.
        const float next = static_cast<float>(barrage.next_marker_time) + static_cast<float>(delay) * 0.5f;
        barrage.next_marker_time = truncate_to_i32(next);
        spawns.marker = barrage.target;
    }

    if (barrage.shells_fired < barrage.count && level_time > barrage.next_shell_time) {
        ++barrage.shells_fired;
        // s1 sets the wait until the next shell, s2 the direction of this one.
        const std::uint32_t s1 = next_seed(rand_seed);
        const std::uint32_t s2 = next_seed(s1);
        barrage.next_shell_time = clamp_to_i32(static_cast<std::int64_t>(barrage.next_shell_time) +
                                               barrage.min_delay +
                                               delay_share(barrage.min_delay, barrage.max_delay, s1));
        rand_seed = s2;
        // Whole degrees from 0 to 359, since 32767 * 360 >> 15 is 359.
        const std::uint32_t degrees = ((s2 >> 17) * 360u) >> 15;
        const float angle = static_cast<float>(degrees) * DEGREES_TO_RADIANS;
        const float u = math::level_random_float(source);
        const float v = level_random_float(source);
        level_random_float(source);
        const math::Vec3& t = barrage.target;
        // u and v scale the two axes independently, and the height stays the target's.
        spawns.shell = math::Vec3{t[0] + brov::math::cosf(angle) * (2.0f * u - 1.0f) * barrage.radius,
                                t[1] + brov::math::sinf(angle) * (2.0f * v - 1.0f) * barrage.radius, t[2]};
    }

    // A count of zero or less finishes on the first step that gets past the time check.
    if (barrage.markers_emitted >= barrage.count && barrage.shells_fired >= barrage.count) barrage.finished = true;
    return spawns;
}

}  // namespace brov::game

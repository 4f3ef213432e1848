/*
 * Checks the forced draws, tracer decisions, view kick and barrage schedule against exact numbers.
 * Two fake hosts stand in for the game: their public members are the inputs a test sets and the
 * record it reads back. Besides results, the tests pin how many random values a call consumes, by
 * comparing the generator's next output with a known value of the seed or with a second generator
 * advanced by hand. A change that adds, drops or reorders a draw therefore fails here even when
 * the visible result stays the same.
 */
#include "game/game_draws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "engine/cvars.h"
#include "math/math.h"

namespace brov::game {
namespace {

struct FakeForcedHost : ForcedDrawHost {
    // The expectations rest on this seed's sequence, which starts 1804289383, 846930886,
    // 1681692777, 1714636915, 1957747793.
    math::GameRandom source = math::GameRandom::lagged(1);
    std::deque<std::int32_t> forced;
    bool inverted = false;
    std::optional<float> override_answer;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::optional<std::uint32_t>>> override_calls;

    math::GameRandom& random() override { return source; }
    std::optional<std::int32_t> take_forced_value() override {
        if (forced.empty()) return std::nullopt;
        const std::int32_t v = forced.front();
        forced.pop_front();
        return v;
    }
    bool inverted_draws() const override { return inverted; }
    std::optional<float> draw_override(std::int32_t client, std::int32_t position,
                                       std::optional<std::uint32_t> extra) override {
        // Returns before recording, so override_calls holds just the calls that got an answer.
        if (!override_answer) return std::nullopt;
        override_calls.emplace_back(client, position, extra);
        return override_answer;
    }
};

TEST(ForcedDraws, CrandomTakesForcedValuesThenDraws) {
    FakeForcedHost host;
    // 1 << 30 is a unit of 0.5 and maps to 0; 0 maps to the lower end, -1.
    host.forced = {1 << 30, 0};
    EXPECT_EQ(crandom_forced(host), 0.0);
    EXPECT_EQ(crandom_forced(host), -1.0);
    // Forced values leave the generator alone; the first real draw is the
    // first of the seed.
    EXPECT_EQ(crandom_forced(host), 2.0 * (1804289383.0 / 2147483648.0) - 1.0);
    // The second value of the seed comes next, which proves that the three calls above made a
    // single draw between them.
    EXPECT_EQ(math::game_random(host.source), 846930886u);

    host.inverted = true;
    host.forced = {1 << 30};
    // The sign flips before scaling: 2 * -0.5 - 1 is -2, not a mirrored 0.
    EXPECT_EQ(crandom_forced(host), -2.0);
}

// Follows one draw through its sources in turn: the forced queue, the generator, the inverted flag
// and finally the override, which wins over the rest.
TEST(ForcedDraws, FlrandMapsHalfRangeAndHonoursTheOverride) {
    FakeForcedHost host;
    host.forced = {0, 1 << 30};
    const DrawContext context{7};
    EXPECT_EQ(flrand_forced(host, context, 3), 0.5f);
    EXPECT_EQ(flrand_forced(host, context, 3), 0.75f);
    // The expected value is worked out in double and narrowed once at the end, as the code does;
    // float steps could round differently.
    EXPECT_EQ(flrand_forced(host, context, 3), static_cast<float>((1804289383.0 / 2147483648.0) * 0.5 + 0.5));
    host.inverted = true;
    host.forced = {1 << 30};
    // -0.5 * 0.5 + 0.5 is 0.25, so inversion moves the result into the lower half.
    EXPECT_EQ(flrand_forced(host, context, 3), 0.25f);

    host.override_answer = 0.125f;
    // Queued so that the size check at the end can show it was left in place.
    host.forced = {1 << 30};
    EXPECT_EQ(flrand_forced(host, context, 4), 0.125f);
    EXPECT_EQ(flrand_forced(host, context, 5, 99u), 0.125f);
    ASSERT_EQ(host.override_calls.size(), 2u);
    // The client number comes from the context, and the overload without an extra word passes none
    // rather than 0.
    EXPECT_EQ(host.override_calls[0], std::make_tuple(7, 4, std::optional<std::uint32_t>{}));
    EXPECT_EQ(host.override_calls[1], std::make_tuple(7, 5, std::optional<std::uint32_t>{99u}));
    EXPECT_EQ(host.forced.size(), 1u);  // the override consumes nothing
}

struct Emitted {
    std::int32_t event;
    std::int32_t parameter;
    math::Vec3 end;
    math::Vec3 start;
};

// Knows one connected client, number 2. Its weapon is third in the name list, so it is looked up
// at index 3, the last of the four table entries. Those entries start out not in use, so a test
// that leaves the table alone gets the ordinary chance cvar.
struct FakeTracerHost : TracerHost {
    math::GameRandom source = math::GameRandom::xorshift(42);
    std::deque<std::uint8_t> forced;
    std::optional<std::string> weapon = std::string("bren_mp");
    std::string names = "bar_mp bar_slow_mp bren_mp";
    std::vector<DrawWeaponEntry> table = std::vector<DrawWeaponEntry>(4);
    CvarStore store;
    std::array<std::int32_t, 4> events{};
    std::int32_t sequence = 6;
    std::vector<Emitted> emitted;

    math::GameRandom& random() override { return source; }
    std::optional<std::uint8_t> take_forced_tracer() override {
        if (forced.empty()) return std::nullopt;
        const std::uint8_t v = forced.front();
        forced.pop_front();
        return v;
    }
    std::optional<std::string> client_weapon_name(std::int32_t client) const override {
        return client == 2 ? weapon : std::nullopt;
    }
    std::string_view weapon_name_list() const override { return names; }
    std::span<const DrawWeaponEntry> weapon_table() const override { return table; }
    const CvarStore& cvars() const override { return store; }
    std::optional<EntityEventSlots> client_entity_events(std::int32_t client) override {
        if (client != 2) return std::nullopt;
        // Hands out a pointer to the fake's own array, so a bit set by the code shows up in
        // `events`.
        return EntityEventSlots{&events, sequence};
    }
    void emit_temp_entity(std::int32_t event, std::int32_t parameter, const math::Vec3& end,
                          const math::Vec3& start) override {
        emitted.push_back({event, parameter, end, start});
    }
};

TEST(TracerChance, WeaponNumbersAreOneBasedPositions) {
    EXPECT_EQ(weapon_number_in_list("bar_mp bar_slow_mp bren_mp", "bar_mp"), 1);
    EXPECT_EQ(weapon_number_in_list("bar_mp bar_slow_mp bren_mp", "bren_mp"), 3);
    // A prefix of a listed name is no match.
    EXPECT_EQ(weapon_number_in_list("bar_mp bar_slow_mp bren_mp", "bar"), 0);
    EXPECT_EQ(weapon_number_in_list("", "bar_mp"), 0);
}

// Two forced decisions cover the first two bullets, one yes and one no; the third falls back to
// the chance of 0 and emits nothing.
TEST(TracerChance, ZeroChanceEmitsOnlyForcedTracersAndStillDraws) {
    FakeTracerHost host;
    engine::set_cvar(host.store, "g_tracerChance", "0");
    host.forced = {1, 0};
    const math::Vec3 start{1, 2, 3};
    const std::vector<math::Vec3> ends{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    tracer_chance(host, 2, start, ends);
    ASSERT_EQ(host.emitted.size(), 1u);
    EXPECT_EQ(host.emitted[0].event, 171);
    // The parameter is the weapon's position in the name list.
    EXPECT_EQ(host.emitted[0].parameter, 3);
    EXPECT_EQ(host.emitted[0].end, ends[0]);
    EXPECT_EQ(host.emitted[0].start, start);
    // Three draws for three bullets, although the queue decided two of them.
    math::GameRandom expected = math::GameRandom::xorshift(42);
    for (int i = 0; i < 3; ++i) math::level_random_float(expected);
    EXPECT_EQ(math::game_random(host.source), game_random(expected));
}

// The ordinary cvar is 0 and the machine gun one is 1, so the number of tracers tells which of
// them was read.
TEST(TracerChance, MachineGunClassesReadTheirOwnCvar) {
    const std::vector<math::Vec3> ends{{10, 0, 0}, {20, 0, 0}};
    struct Case {
        const char* class_name;
        bool in_use;
        std::size_t tracers;
    };
    // An entry not in use does not count as a machine gun whatever its class, and the class
    // comparison is case-sensitive.
    for (const Case& c : {Case{"lmg", true, 2}, Case{"hmg", true, 2}, Case{"umg", true, 2}, Case{"lmg", false, 0},
                          Case{"rifle", true, 0}, Case{"LMG", true, 0}}) {
        SCOPED_TRACE(c.class_name);
        FakeTracerHost host;
        engine::set_cvar(host.store, "g_tracerChance", "0");
        engine::set_cvar(host.store, "g_tracerChanceLMG", "1");
        host.table[3].in_use = c.in_use;
        host.table[3].class_name = c.class_name;
        tracer_chance(host, 2, {}, ends);
        EXPECT_EQ(host.emitted.size(), c.tracers);
    }
    // A weapon past the table, and no cvar at all: chance 0.
    FakeTracerHost host;
    // Index 3 now lies just past the table, so the machine gun cvar set to 1 must not be picked.
    host.table.resize(3);
    engine::set_cvar(host.store, "g_tracerChanceLMG", "1");
    tracer_chance(host, 2, {}, ends);
    EXPECT_TRUE(host.emitted.empty());
}

TEST(TracerChance, FullChanceAndTheEventBitWithoutEnds) {
    FakeTracerHost host;
    // The trailing text is ignored and the chance reads as 1.
    engine::set_cvar(host.store, "g_tracerChance", "1.0junk");
    tracer_chance(host, 2, {}, std::vector<math::Vec3>{{1, 1, 1}});
    EXPECT_EQ(host.emitted.size(), 1u);

    // Taken after the first bullet's draw; the calls that follow must leave the generator in this
    // state.
    const math::GameRandom before = host.source;
    tracer_chance(host, 2, {}, {});
    EXPECT_EQ(host.events, (std::array<std::int32_t, 4>{0, 0x80, 0, 0}));  // (6 - 1) mod 4
    // Stepping back from sequence 0 wraps round to slot 3.
    host.sequence = 0;
    tracer_chance(host, 2, {}, {});
    EXPECT_EQ(host.events[3], 0x80);
    // Unknown client: nothing happens, nothing is drawn.
    tracer_chance(host, 5, {}, std::vector<math::Vec3>{{1, 1, 1}});
    EXPECT_EQ(host.emitted.size(), 1u);
    // Drawing advances the generator, so the const snapshot is copied first.
    math::GameRandom copy = before;
    EXPECT_EQ(math::game_random(host.source), game_random(copy));
}

// Runs the same seed with and without aiming, so the difference between the results comes from the
// chosen ranges alone. The angles start at non-zero values to show that the kick is added and does
// not replace them.
TEST(Cod1Kick, AddsScaledDrawsFromTheRangesOfTheAimState) {
    std::vector<DrawWeaponEntry> table(2);
    table[1].in_use = true;
    table[1].aimed_kick = {KickRange{-1.0f, 1.0f}, KickRange{2.0f, 6.0f}};
    table[1].hip_kick = {KickRange{-3.0f, 3.0f}, KickRange{0.0f, 10.0f}};
    for (const float aim : {1.0f, 0.0f}) {
        SCOPED_TRACE(aim);
        math::GameRandom source = math::GameRandom::lagged(1);
        Cod1ThinkState state{true, 1, aim, {0.5f, 0.25f}};
        cod1_think_random_step(state, table, source);
        // The seed's third and fourth values scale into the ranges.
        const auto& r = aim > 0.0f ? table[1].aimed_kick : table[1].hip_kick;
        const float v1 = 1681692777.0f * (1.0f / 2147483648.0f);
        const float v2 = 1714636915.0f * (1.0f / 2147483648.0f);
        // The parentheses match the order of `+=`, where the scaled draw is finished before it is
        // added; another grouping could round differently.
        EXPECT_EQ(state.kick_angles[0], 0.5f + (v1 * (r[0].max - r[0].min) + r[0].min));
        EXPECT_EQ(state.kick_angles[1], 0.25f + (v2 * (r[1].max - r[1].min) + r[1].min));
        // The seed's fifth value, so the call used exactly four.
        EXPECT_EQ(math::game_random(source), 1957747793u);
    }
    struct Off {
        bool enabled;
        std::int32_t weapon;
    };
    // In turn: kick disabled, an entry not in use, an index equal to the table size, and a
    // negative index.
    for (const Off& off : {Off{false, 1}, Off{true, 0}, Off{true, 2}, Off{true, -1}}) {
        SCOPED_TRACE(off.weapon);
        math::GameRandom source = math::GameRandom::lagged(1);
        Cod1ThinkState state{off.enabled, off.weapon, 1.0f, {0.5f, 0.25f}};
        cod1_think_random_step(state, table, source);
        EXPECT_EQ(state.kick_angles, (std::array<float, 2>{0.5f, 0.25f}));
        // Still the seed's first value: a skipped kick does not even make the two dropped draws.
        EXPECT_EQ(math::game_random(source), 1804289383u);
    }
}

TEST(ArtilleryBarrage, SchedulesMarkersAndShellsFromTheSeed) {
    ArtilleryBarrage barrage;
    barrage.target = {100.0f, 200.0f, 30.0f};
    barrage.radius = 256.0f;
    barrage.count = 2;
    barrage.min_delay = 1000;
    barrage.max_delay = 3000;
    barrage.next_step_time = 1000;
    // Marker and shell times both lie before the first step at 1000, so that one step produces
    // both.
    barrage.next_marker_time = 900;
    barrage.next_shell_time = 950;
    std::uint32_t seed = 12345;
    math::GameRandom source = math::GameRandom::xorshift(7);
    // Starts from the same seed as `source` and is advanced by hand to predict the shell's draws.
    math::GameRandom oracle = math::GameRandom::xorshift(7);

    // Before the step time nothing moves.
    auto spawns = artillery_barrage_step(barrage, 999, seed, source);
    EXPECT_FALSE(spawns.marker || spawns.shell);
    EXPECT_EQ(barrage.next_step_time, 1000);
    EXPECT_EQ(seed, 12345u);

    spawns = artillery_barrage_step(barrage, 1000, seed, source);
    EXPECT_EQ(barrage.next_step_time, 1050);
    // Marker: one step of the seed.
    std::uint32_t s = 12345u * 214013u + 2531011u;
    ASSERT_TRUE(spawns.marker);
    EXPECT_EQ(*spawns.marker, barrage.target);
    // Here s is 2644521496 and s >> 17 is 20176, so the share is 1231 and the delay 2231. Half of
    // it added to 900, truncated, puts the next marker at 2015.
    const std::int32_t marker_delay = static_cast<std::int32_t>((2000 * (s >> 17)) >> 15) + 1000;
    EXPECT_EQ(barrage.next_marker_time, static_cast<std::int32_t>(900.0f + static_cast<float>(marker_delay) * 0.5f));
    // Shell: two more steps.
    const std::uint32_t s1 = s * 214013u + 2531011u;
    const std::uint32_t s2 = s1 * 214013u + 2531011u;
    // Two steps folded into one: 214013 squared modulo 2^32 is 2851891209.
    EXPECT_EQ(s2, s * 2851891209u + 505908858u);
    ASSERT_TRUE(spawns.shell);
    // s1 >> 17 is 9582, a share of 584, so the next shell is due after 2534.
    EXPECT_EQ(barrage.next_shell_time, 950 + 1000 + static_cast<std::int32_t>((2000 * (s1 >> 17)) >> 15));
    EXPECT_EQ(seed, s2);
    // s2 >> 17 is 29281, which gives 321 whole degrees.
    const float angle = static_cast<float>(((s2 >> 17) * 360u) >> 15) * 0.017453292f;
    const float u = math::level_random_float(oracle);
    const float v = math::level_random_float(oracle);
    level_random_float(oracle);
    EXPECT_EQ((*spawns.shell)[0], 100.0f + math::cosf(angle) * (2.0f * u - 1.0f) * 256.0f);
    EXPECT_EQ((*spawns.shell)[1], 200.0f + math::sinf(angle) * (2.0f * v - 1.0f) * 256.0f);
    EXPECT_EQ((*spawns.shell)[2], 30.0f);
    EXPECT_EQ(math::game_random(source), math::game_random(oracle));  // three draws, w unused
    EXPECT_EQ(barrage.markers_emitted, 1);
    EXPECT_EQ(barrage.shells_fired, 1);
    EXPECT_FALSE(barrage.finished);

    // Run on until both counts are reached; then the barrage is finished.
    std::int32_t t = 1050;
    // The second marker comes at 2050 and the second shell at 2550, which ends the loop; the bound
    // on t stops it if the barrage never finishes.
    while (!barrage.finished && t < 20000) {
        artillery_barrage_step(barrage, t, seed, source);
        t += 50;
    }
    EXPECT_TRUE(barrage.finished);
    EXPECT_EQ(barrage.markers_emitted, 2);
    EXPECT_EQ(barrage.shells_fired, 2);
}

// The step time defaults to 0, so the step itself runs; the strict comparison holds the marker
// back when level time equals its due time, and the shell is due later. With nothing spawned the
// seed must stay put.
TEST(ArtilleryBarrage, NotPastTheMarkerTimeEmitsNone) {
    ArtilleryBarrage barrage;
    barrage.count = 1;
    barrage.next_marker_time = 500;
    barrage.next_shell_time = 600;
    std::uint32_t seed = 1;
    math::GameRandom source;
    const auto spawns = artillery_barrage_step(barrage, 500, seed, source);
    EXPECT_FALSE(spawns.marker || spawns.shell);
    EXPECT_EQ(seed, 1u);
    EXPECT_FALSE(barrage.finished);
}

}  // namespace
}  // namespace brov::game

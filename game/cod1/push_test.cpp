#include "game/cod1/push.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "base/internal_error.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/end_frame.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

PlayerSummaryCod1 standing(float x, float y, float speed = 190.0f) {
    PlayerSummaryCod1 s;
    s.health = 100;
    s.contents = static_cast<std::int32_t>(CONTENTS_BODY_COD1);
    s.origin = {x, y, 0.0f};
    s.mins = {-15.0f, -15.0f, 0.0f};
    s.maxs = {15.0f, 15.0f, 70.0f};
    s.move_speed = speed;
    s.playing = true;
    s.alive_playing = true;
    return s;
}

PlayerSummaryCod1 free_slot() {
    PlayerSummaryCod1 s;
    s.linked = SlotLinkCod1::free_slot;
    return s;
}

// The offsets the two draws of a copy of `random` give.
std::array<double, 2> offsets(math::GameRandom random, bool symmetric) {
    const double b = random.next_int();
    const double f = random.next_int();
    const double scale = 1073741824.0;
    return symmetric ? std::array<double, 2>{b / scale - 1.0, f / scale - 1.0}
                     : std::array<double, 2>{-b / scale - 1.0, -f / scale - 1.0};
}

TEST(FindPushApart, TwoStillPlayersOnOneSpotArePushedApartWithTheirOwnSpeeds) {
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric);
        const std::vector<PlayerSummaryCod1> s{standing(100.0f, 50.0f, 190.0f), standing(100.0f, 50.0f, 150.0f)};
        math::GameRandom random = math::GameRandom::lagged(5);
        const std::array<double, 2> o = offsets(random, symmetric);
        const std::array<float, 2> dir = push_direction(symmetric, 0.0f, 0.0f, o[0], o[1]);

        const std::optional<PushApartCod1> r = find_push_apart(0, s, random, symmetric);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->other, 1u);
        EXPECT_EQ(r->push, (std::array<float, 2>{-dir[0] * 190.0f, -dir[1] * 190.0f}));
        EXPECT_EQ(r->other_push, (std::array<float, 2>{dir[0] * 150.0f, dir[1] * 150.0f}));
        EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1.0, 1e-6);
        // Both draws were taken.
        math::GameRandom expected = math::GameRandom::lagged(5);
        expected.next_int();
        expected.next_int();
        EXPECT_EQ(random.next_int(), expected.next_int());
    }
}

TEST(FindPushApart, AMovingPlayerIsPushedAndTheStandingOneGetsNothing) {
    std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), standing(10.0f, 0.0f)};
    s[0].horizontal_velocity = {50.0f, 0.0f};
    math::GameRandom random = math::GameRandom::lagged(9);
    const std::optional<PushApartCod1> r = find_push_apart(0, s, random, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->other_push, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_NE(r->push, (std::array<float, 2>{0.0f, 0.0f}));
    // Pushed away from the other player, which stands towards +x.
    EXPECT_LT(r->push[0], 0.0f);
}

TEST(FindPushApart, BoxesThatOnlyTouchCountAndApartOnesDoNot) {
    math::GameRandom random = math::GameRandom::lagged(1);
    // 30 units apart on x: the boxes share a face, and the origins lie
    // exactly the two half-widths apart.
    const std::vector<PlayerSummaryCod1> touching{standing(0.0f, 0.0f), standing(30.0f, 0.0f)};
    EXPECT_TRUE(find_push_apart(0, touching, random, true).has_value());
    const std::vector<PlayerSummaryCod1> apart{standing(0.0f, 0.0f), standing(30.5f, 0.0f)};
    EXPECT_FALSE(find_push_apart(0, apart, random, true).has_value());
    // The boxes' corners touch, but the origins lie further apart than the
    // sum of the half-widths.
    const std::vector<PlayerSummaryCod1> corners{standing(0.0f, 0.0f), standing(30.0f, 30.0f)};
    EXPECT_FALSE(find_push_apart(0, corners, random, true).has_value());
    // One above the other, the boxes meeting at a height of 70.
    std::vector<PlayerSummaryCod1> stacked{standing(0.0f, 0.0f), standing(0.0f, 0.0f)};
    stacked[1].origin[2] = 70.0f;
    EXPECT_TRUE(find_push_apart(0, stacked, random, true).has_value());
    stacked[1].origin[2] = 70.5f;
    EXPECT_FALSE(find_push_apart(0, stacked, random, true).has_value());
}

TEST(FindPushApart, ANonPlayingSummaryEndsTheScanOnlyWithTheFlagClear) {
    PlayerSummaryCod1 spectator;
    const std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), spectator, standing(0.0f, 0.0f)};
    math::GameRandom random = math::GameRandom::lagged(3);
    EXPECT_FALSE(find_push_apart(0, s, random, false).has_value());
    const std::optional<PushApartCod1> r = find_push_apart(0, s, random, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->other, 2u);
    // Free slots are skipped under both.
    const std::vector<PlayerSummaryCod1> with_free{standing(0.0f, 0.0f), free_slot(), standing(0.0f, 0.0f)};
    EXPECT_TRUE(find_push_apart(0, with_free, random, false).has_value());
}

TEST(FindPushApart, WhoTakesPartOnEitherSide) {
    struct Case {
        const char* name;
        void (*edit_p)(PlayerSummaryCod1&);
        void (*edit_other)(PlayerSummaryCod1&);
        bool pushed;
    };
    const Case cases[] = {
        {"both standing", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1&) {}, true},
        {"other on a turret or vehicle", [](PlayerSummaryCod1&) {},
         [](PlayerSummaryCod1& o) { o.linked = SlotLinkCod1::linked; }, false},
        {"p on a turret or vehicle", [](PlayerSummaryCod1& p) { p.linked = SlotLinkCod1::linked; },
         [](PlayerSummaryCod1&) {}, true},
        {"p free", [](PlayerSummaryCod1& p) { p.linked = SlotLinkCod1::free_slot; },
         [](PlayerSummaryCod1&) {}, false},
        {"p dead", [](PlayerSummaryCod1& p) { p.alive_playing = false; }, [](PlayerSummaryCod1&) {}, false},
        {"p not solid", [](PlayerSummaryCod1& p) { p.contents = 0; }, [](PlayerSummaryCod1&) {}, false},
        {"p a corpse", [](PlayerSummaryCod1& p) { p.contents = static_cast<std::int32_t>(CONTENTS_CORPSE_COD1); },
         [](PlayerSummaryCod1&) {}, true},
        {"other dead", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.alive_playing = false; }, false},
        {"other without health", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.health = 0; }, false},
        {"other not solid", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.contents = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), standing(5.0f, 5.0f)};
        c.edit_p(s[0]);
        c.edit_other(s[1]);
        math::GameRandom random = math::GameRandom::lagged(2);
        EXPECT_EQ(find_push_apart(0, s, random, true).has_value(), c.pushed);
    }
    // A player never pushes itself away.
    const std::vector<PlayerSummaryCod1> alone{standing(0.0f, 0.0f)};
    math::GameRandom random = math::GameRandom::lagged(2);
    EXPECT_FALSE(find_push_apart(0, alone, random, true).has_value());
}

// A playing slot whose player stands at (x, y) with health and `speed` as
// the move last left it.
std::optional<testing::TestSlotCod1> playing_slot(float x, float y, float speed) {
    std::optional<testing::TestSlotCod1> slot;
    slot.emplace();
    slot->player = new_player_cod1({x, y, 0.0f}, 0.0f, {});
    PlayerCod1& p = *slot->player;
    p.move.life_state = LifeState::Playing;
    p.playing = true;
    p.settings.health = 100;
    p.settings.max_health = 100;
    p.settings.speed = static_cast<std::int32_t>(speed);
    p.move.ps.speed = speed;
    p.move.contents = CONTENTS_BODY_COD1;
    return slot;
}

std::array<float, 2> horizontal(const PlayerCod1& p) { return {p.move.ps.velocity[0], p.move.ps.velocity[1]}; }

// The end frames push two still players on one spot apart. Each is tested
// in its turn, so the second one's own test, which still finds the first
// (now with corpse contents), gives the velocities they end with.
TEST(StuckPlayerStep, TheEndFramesPushTwoStillPlayersOnOneSpotApartWithTheirOwnSpeeds) {
    for (const std::int32_t protocol : {1, 6}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
        std::vector<std::optional<testing::TestSlotCod1>> slots(3);
        slots[0] = playing_slot(64.0f, 32.0f, 190.0f);
        slots[2] = playing_slot(64.0f, 32.0f, 150.0f);
        math::GameRandom random = math::GameRandom::lagged(11);
        FrameInputsCod1 inputs;
        inputs.client_slots = slots;
        inputs.protocol = protocol;
        inputs.level_time = 1000;
        inputs.frame_random = &random;
        const SnapshotArchiveCod1 archive;
        run_client_end_frames_cod1(*level, inputs, archive);

        const PlayerCod1& a = *slots[0]->player;
        const PlayerCod1& b = *slots[2]->player;
        const std::array<float, 2> va = horizontal(a);
        const std::array<float, 2> vb = horizontal(b);
        EXPECT_NEAR(std::hypot(va[0], va[1]), 190.0, 1e-3);
        EXPECT_NEAR(std::hypot(vb[0], vb[1]), 150.0, 1e-3);
        // Opposite directions.
        EXPECT_NEAR(va[0] / 190.0f, -vb[0] / 150.0f, 1e-5);
        EXPECT_NEAR(va[1] / 190.0f, -vb[1] / 150.0f, 1e-5);
        for (const PlayerCod1* p : {&a, &b}) {
            EXPECT_EQ(p->move.ps.pm_time, 300);
            EXPECT_EQ(p->move.ps.timed_flags & 0x100u, 0x100u);
            EXPECT_EQ(p->move.contents, CONTENTS_CORPSE_COD1);
        }
    }
}

// One step for slot 0 gives exactly what `find_push_apart` gives over the
// slots' summaries, with the protocol's form and the frame's source first.
TEST(StuckPlayerStep, OneStepAppliesThePushOfTheSummariesWithTheProtocolsForm) {
    struct Case {
        std::int32_t protocol;
        bool spectator_between;
        bool pushed;
    };
    const Case cases[] = {
        {1, false, true}, {6, false, true}, {22, false, true},
        // Protocol 1 ends the scan at a non-playing summary; the others
        // pass it.
        {1, true, false}, {6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protocol << " " << c.spectator_between);
        std::vector<std::optional<testing::TestSlotCod1>> slots(3);
        slots[0] = playing_slot(0.0f, 0.0f, 190.0f);
        slots[0]->player->move.ps.velocity = {20.0f, 0.0f, 5.0f};
        slots[2] = playing_slot(4.0f, 3.0f, 150.0f);
        if (c.spectator_between) {
            slots[1].emplace();
            slots[1]->player = new_player_cod1({}, 0.0f, {});
        }
        std::vector<PlayerSummaryCod1> summaries;
        for (const auto& slot : slots) summaries.push_back(player_summary_cod1(slot ? &*slot : nullptr));
        math::GameRandom expected_random = math::GameRandom::lagged(4);
        const std::optional<PushApartCod1> expected =
            find_push_apart(0, summaries, expected_random, c.protocol != 1);
        ASSERT_EQ(expected.has_value(), c.pushed);

        math::GameRandom frame_random = math::GameRandom::lagged(4);
        math::GameRandom game_random = math::GameRandom::lagged(4);
        math::GameRandom level_random = math::GameRandom::lagged(4);
        FrameInputsCod1 inputs;
        inputs.client_slots = slots;
        inputs.protocol = c.protocol;
        inputs.frame_random = &frame_random;
        inputs.game_random = &game_random;
        push_apart_stuck_player_cod1(inputs, &level_random, 0);

        const PlayerCod1& a = *slots[0]->player;
        const PlayerCod1& b = *slots[2]->player;
        if (!c.pushed) {
            EXPECT_EQ(horizontal(a), (std::array<float, 2>{20.0f, 0.0f}));
            EXPECT_EQ(horizontal(b), (std::array<float, 2>{0.0f, 0.0f}));
            EXPECT_EQ(a.move.contents, CONTENTS_BODY_COD1);
            continue;
        }
        EXPECT_EQ(horizontal(a), expected->push);
        EXPECT_EQ(horizontal(b), expected->other_push);
        // The moving player is pushed, the standing one gets nothing; the
        // vertical velocity is left alone.
        EXPECT_EQ(horizontal(b), (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(a.move.ps.velocity[2], 5.0f);
        EXPECT_EQ(b.move.ps.pm_time, 300);
        EXPECT_EQ(a.move.contents, CONTENTS_CORPSE_COD1);
        EXPECT_EQ(b.move.contents, CONTENTS_BODY_COD1);
        // The frame's own source was drawn from, the others were not.
        const std::uint32_t first = math::GameRandom::lagged(4).next_int();
        EXPECT_EQ(frame_random.next_int(), expected_random.next_int());
        EXPECT_EQ(game_random.next_int(), first);
        EXPECT_EQ(level_random.next_int(), first);
    }
}

// Runs slot `i`'s step over `slots` and checks that it drew what the
// expected scan drew and moved exactly the players `expected` pushes. With
// `table`, the step walks that read of the slots, as the end frames hand it;
// without, the step reads the slots itself.
void run_step_expecting(std::vector<std::optional<testing::TestSlotCod1>>& slots, std::size_t i,
                        std::int32_t protocol, math::GameRandom& random, math::GameRandom& expected_random,
                        const std::optional<PushApartCod1>& expected,
                        const std::vector<PushSlotCod1>* table = nullptr, PushScanCod1* scan = nullptr) {
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = protocol;
    inputs.frame_random = &random;
    std::vector<std::array<float, 2>> before;
    for (const auto& slot : slots) {
        before.push_back(slot && slot->player ? horizontal(*slot->player) : std::array<float, 2>{});
    }
    if (scan != nullptr) {
        push_apart_stuck_player_cod1(inputs, nullptr, i, *scan);
    } else if (table != nullptr) {
        push_apart_stuck_player_cod1(inputs, nullptr, i, *table);
    } else {
        push_apart_stuck_player_cod1(inputs, nullptr, i);
    }
    EXPECT_EQ(random.next_int(), expected_random.next_int());
    for (std::size_t j = 0; j < slots.size(); ++j) {
        if (!slots[j] || !slots[j]->player) continue;
        std::array<float, 2> want = before[j];
        if (expected && j == i) want = expected->push;
        if (expected && j == expected->other) want = expected->other_push;
        EXPECT_EQ(horizontal(*slots[j]->player), want) << "slot " << j;
    }
}

// Over seeded slot tables (free slots, slots without a player, spectators,
// dead, linked, corpse and unhealthy players, near and apart), each step
// pushes exactly what `find_push_apart` finds over the slots' summaries,
// drawing the same values; when each step reads the slots, when the slots
// are read once and every step of the table walks that read, and when every
// step walks the flat scan read once, as the end frames run them.
TEST(StuckPlayerStep, EachStepOverSeededTablesAppliesThePushOfTheSummaries) {
    enum class Read { each_step, once, flat };
    for (const Read mode : {Read::each_step, Read::once, Read::flat}) {
        const bool read_once = mode == Read::once;
        SCOPED_TRACE(mode == Read::each_step ? "slots read by each step"
                     : read_once             ? "slots read once"
                                             : "flat scan read once");
        using Edit = void (*)(PlayerCod1&);
        static constexpr Edit EDITS[] = {
            [](PlayerCod1& p) { p.playing = false; },
            [](PlayerCod1& p) { p.dead_flag = true; },
            [](PlayerCod1& p) { p.settings.health = 0; },
            [](PlayerCod1& p) { p.move.contents = CONTENTS_CORPSE_COD1; },
            [](PlayerCod1& p) { p.move.contents = 0; },
            [](PlayerCod1& p) { p.turret_index = 0; },
        };
        std::mt19937 gen(20261221u);
        std::uniform_int_distribution<int> pick(0, 99);
        std::uniform_real_distribution<float> place(-40.0f, 40.0f);
        int pushes = 0;
        for (int table = 0; table < 300; ++table) {
            const std::int32_t protocol = table % 2 == 0 ? 1 : 6;
            std::vector<std::optional<testing::TestSlotCod1>> slots(static_cast<std::size_t>(2 + table % 7));
            for (std::optional<testing::TestSlotCod1>& slot : slots) {
                const int kind = pick(gen);
                if (kind < 10) continue;
                if (kind < 18) {
                    slot.emplace();
                    continue;
                }
                slot = playing_slot(place(gen), place(gen), kind % 2 == 0 ? 190.0f : 150.0f);
                PlayerCod1& p = *slot->player;
                p.move.ps.origin[2] = place(gen) * 2.0f;
                if (pick(gen) < 50) p.move.ps.velocity = {place(gen), place(gen), 0.0f};
                const int edit = pick(gen);
                if (edit < 6 * 7) EDITS[edit / 7](p);
            }
            std::vector<PushSlotCod1> read;
            read_push_slots_cod1(std::span<std::optional<testing::TestSlotCod1>>(slots), read);
            PushScanCod1 scan;
            scan.read(std::span<std::optional<testing::TestSlotCod1>>(slots));
            for (std::size_t i = 0; i < slots.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "table " << table << " slot " << i);
                std::vector<PlayerSummaryCod1> summaries;
                for (const auto& slot : slots) summaries.push_back(player_summary_cod1(slot ? &*slot : nullptr));
                math::GameRandom expected_random =
                    math::GameRandom::lagged(static_cast<std::uint32_t>(table + 1));
                math::GameRandom random = expected_random;
                const PlayerCod1* me = slots[i] && slots[i]->player ? &*slots[i]->player : nullptr;
                const bool tested = me != nullptr && me->session() == LifeState::Playing && !me->move.dead &&
                                    !me->dead_flag && me->settings.health >= 1;
                const std::optional<PushApartCod1> expected =
                    tested ? find_push_apart(i, summaries, expected_random, protocol != 1) : std::nullopt;

                run_step_expecting(slots, i, protocol, random, expected_random, expected,
                                   read_once ? &read : nullptr, mode == Read::flat ? &scan : nullptr);
                if (expected) ++pushes;
            }
        }
        // The tables are dense enough that many steps push.
        EXPECT_GT(pushes, 50);
    }
}

// A read of another table's length is no read of these slots.
TEST(StuckPlayerStep, AReadOfAnotherLengthIsAnInternalError) {
    std::vector<std::optional<testing::TestSlotCod1>> slots(3);
    slots[0] = playing_slot(0.0f, 0.0f, 190.0f);
    slots[1] = playing_slot(0.0f, 0.0f, 190.0f);
    std::vector<PushSlotCod1> read;
    read_push_slots_cod1(std::span<std::optional<testing::TestSlotCod1>>(slots).first(2), read);
    ASSERT_EQ(read.size(), 2u);
    math::GameRandom random = math::GameRandom::lagged(8);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = 6;
    inputs.frame_random = &random;
    EXPECT_THROW(push_apart_stuck_player_cod1(inputs, nullptr, 0, read), InternalError);
    EXPECT_EQ(horizontal(*slots[0]->player), (std::array<float, 2>{0.0f, 0.0f}));
}

// Over seeded frames of up to 70 slots (two words of the flat scan), each
// slot's own steps move, crouch, kill, revive or take out of play its
// player before its scan and move it again after, slots are freed and taken
// between frames, and the pushes of earlier scans stand: each step over the
// flat scan, read once a frame and its slot's entry again after the slot's
// own steps, pushes exactly what the summaries' scan finds at that moment.
TEST(StuckPlayerStep, TheFlatScanAnswersAsTheSlotsOverSeededFrames) {
    std::mt19937 gen(239u);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::uniform_real_distribution<float> nudge(-12.0f, 12.0f);
    const auto join = [&](std::optional<testing::TestSlotCod1>& slot) {
        slot = playing_slot(place(gen), place(gen), pick(gen) % 2 == 0 ? 190.0f : 150.0f);
        if (pick(gen) < 10) slot->player->playing = false;
    };
    const auto own_steps = [&](PlayerCod1& p) {
        PlayerMoveState& ps = p.move.ps;
        const int what = pick(gen);
        if (what < 30) {
            ps.origin[0] += nudge(gen);
            ps.origin[1] += nudge(gen);
        } else if (what < 40) {
            ps.stance = pick(gen) % 2 == 0 ? Stance::Crouch : Stance::Prone;
        } else if (what < 45) {
            ps.stance = Stance::Stand;
        } else if (what < 50) {
            p.dead_flag = true;
        } else if (what < 55) {
            p.dead_flag = false;
        } else if (what < 60) {
            p.playing = false;
        } else if (what < 68) {
            p.playing = true;
        } else if (what < 70) {
            ps.origin[0] = std::nanf("");
        }
    };
    int pushes = 0;
    int kept_apart = 0;
    for (const std::size_t count : {std::size_t{9}, std::size_t{64}, std::size_t{70}}) {
        std::vector<std::optional<testing::TestSlotCod1>> slots(count);
        for (std::optional<testing::TestSlotCod1>& slot : slots) {
            if (pick(gen) < 80) join(slot);
        }
        PushScanCod1 scan;
        for (int frame = 0; frame < 40; ++frame) {
            const std::int32_t protocol = frame % 3 == 0 ? 1 : 6;
            for (std::optional<testing::TestSlotCod1>& slot : slots) {
                const int change = pick(gen);
                if (change < 4) {
                    slot.reset();
                } else if (change < 8 && !slot) {
                    join(slot);
                } else if (change < 10 && slot) {
                    slot->player.reset();
                }
            }
            const std::span<std::optional<testing::TestSlotCod1>> view(slots);
            scan.read(view);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << count << " slots, frame " << frame << " slot " << i);
                PlayerCod1* const me = slots[i] && slots[i]->player ? &*slots[i]->player : nullptr;
                if (me != nullptr && pick(gen) < 40) own_steps(*me);
                std::vector<PlayerSummaryCod1> summaries;
                for (const auto& slot : slots) summaries.push_back(player_summary_cod1(slot ? &*slot : nullptr));
                math::GameRandom expected_random =
                    math::GameRandom::lagged(static_cast<std::uint32_t>(frame * 100 + static_cast<int>(i) + 1));
                math::GameRandom random = expected_random;
                const bool tested = me != nullptr && me->session() == LifeState::Playing && !me->move.dead &&
                                    !me->dead_flag && me->settings.health >= 1;
                const std::optional<PushApartCod1> expected =
                    tested ? find_push_apart(i, summaries, expected_random, protocol != 1) : std::nullopt;
                run_step_expecting(slots, i, protocol, random, expected_random, expected, nullptr, &scan);
                if (expected) {
                    ++pushes;
                } else if (tested) {
                    ++kept_apart;
                }
                if (me != nullptr && pick(gen) < 20) {
                    me->move.ps.origin[0] += nudge(gen);
                    me->move.ps.origin[1] += nudge(gen);
                    scan.refresh(view, i);
                }
            }
        }
    }
    EXPECT_GT(pushes, 300);
    EXPECT_GT(kept_apart, 300);
}

// A flat scan of another length is no read of these slots.
TEST(StuckPlayerStep, AFlatScanOfAnotherLengthIsAnInternalError) {
    std::vector<std::optional<testing::TestSlotCod1>> slots(3);
    slots[0] = playing_slot(0.0f, 0.0f, 190.0f);
    slots[1] = playing_slot(0.0f, 0.0f, 190.0f);
    PushScanCod1 scan;
    scan.read(std::span<std::optional<testing::TestSlotCod1>>(slots).first(2));
    math::GameRandom random = math::GameRandom::lagged(8);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = 6;
    inputs.frame_random = &random;
    EXPECT_THROW(push_apart_stuck_player_cod1(inputs, nullptr, 0, scan), InternalError);
    EXPECT_EQ(horizontal(*slots[0]->player), (std::array<float, 2>{0.0f, 0.0f}));
}

// Players of every box (small, crouching, prone, standing) spread from
// overlapping to just apart, in both directions along either axis and
// across: each step applies the push the summaries' scan finds.
TEST(StuckPlayerStep, PlayersOfEveryBoxNearAndApartGetThePushOfTheSummaries) {
    std::mt19937 gen(124u);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_real_distribution<float> place(-70.0f, 70.0f);
    int pushes = 0;
    int apart = 0;
    for (int table = 0; table < 300; ++table) {
        const std::int32_t protocol = table % 2 == 0 ? 1 : 6;
        std::vector<std::optional<testing::TestSlotCod1>> slots(static_cast<std::size_t>(4 + table % 13));
        for (std::optional<testing::TestSlotCod1>& slot : slots) {
            if (pick(gen) < 8) continue;
            // Some stand just where two boxes of the widest reach meet.
            const float x = pick(gen) < 20 ? 30.0f * static_cast<float>(pick(gen) % 3) : place(gen);
            slot = playing_slot(x, pick(gen) < 30 ? 0.0f : place(gen), pick(gen) % 2 == 0 ? 190.0f : 150.0f);
            PlayerMoveState& ps = slot->player->move.ps;
            const int box = pick(gen) % 4;
            if (box == 0) ps.small_box = true;
            if (box == 1) ps.stance = Stance::Crouch;
            if (box == 2) ps.stance = Stance::Prone;
            if (pick(gen) < 50) ps.velocity = {place(gen), place(gen), 0.0f};
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "table " << table << " slot " << i);
            std::vector<PlayerSummaryCod1> summaries;
            for (const auto& slot : slots) summaries.push_back(player_summary_cod1(slot ? &*slot : nullptr));
            math::GameRandom expected_random = math::GameRandom::lagged(static_cast<std::uint32_t>(table + 1));
            math::GameRandom random = expected_random;
            const bool tested = slots[i] && slots[i]->player && !slots[i]->player->move.dead;
            const std::optional<PushApartCod1> expected =
                tested ? find_push_apart(i, summaries, expected_random, protocol != 1) : std::nullopt;

            run_step_expecting(slots, i, protocol, random, expected_random, expected);
            if (expected) {
                ++pushes;
            } else if (tested) {
                ++apart;
            }
        }
    }
    EXPECT_GT(pushes, 200);
    EXPECT_GT(apart, 200);
}

// Only a playing player that is alive and has health is tested; the others
// can still be found by a live player's test unless they lack health.
TEST(StuckPlayerStep, APlayerThatIsDeadOrWithoutHealthIsNotChecked) {
    struct Case {
        const char* name;
        void (*edit)(PlayerCod1&);
    };
    const Case cases[] = {
        {"health 0", [](PlayerCod1& p) { p.settings.health = 0; }},
        {"dead", [](PlayerCod1& p) { p.dead_flag = true; }},
        {"dead by the move", [](PlayerCod1& p) { p.move.dead = true; }},
        {"spectating", [](PlayerCod1& p) { p.move.life_state = LifeState::Spectating; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<testing::TestSlotCod1>> slots(2);
        slots[0] = playing_slot(0.0f, 0.0f, 190.0f);
        slots[1] = playing_slot(0.0f, 0.0f, 190.0f);
        c.edit(*slots[0]->player);
        math::GameRandom random = math::GameRandom::lagged(8);
        FrameInputsCod1 inputs;
        inputs.client_slots = slots;
        inputs.protocol = 6;
        inputs.frame_random = &random;
        push_apart_stuck_player_cod1(inputs, nullptr, 0);
        EXPECT_EQ(horizontal(*slots[0]->player), (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(horizontal(*slots[1]->player), (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(slots[0]->player->move.ps.pm_time, 0);
    }
    // The player without health is no other party of a live player either.
    std::vector<std::optional<testing::TestSlotCod1>> slots(2);
    slots[0] = playing_slot(0.0f, 0.0f, 190.0f);
    slots[1] = playing_slot(0.0f, 0.0f, 190.0f);
    slots[0]->player->settings.health = 0;
    math::GameRandom random = math::GameRandom::lagged(8);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.frame_random = &random;
    push_apart_stuck_player_cod1(inputs, nullptr, 1);
    EXPECT_EQ(horizontal(*slots[1]->player), (std::array<float, 2>{0.0f, 0.0f}));
}

TEST(PushDirection, NormalisesInEitherFormAndKeepsZero) {
    EXPECT_EQ(push_direction(true, 3.0f, 4.0f, 0.0, 0.0), (std::array<float, 2>{0.6f, 0.8f}));
    EXPECT_EQ(push_direction(false, 3.0f, 4.0f, 0.0, 0.0), (std::array<float, 2>{0.6f, 0.8f}));
    EXPECT_EQ(push_direction(true, 1.0f, 0.0f, -1.0, 0.0), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(push_direction(false, 0.0f, 2.0f, 0.0, -2.0), (std::array<float, 2>{0.0f, 0.0f}));
    const std::array<float, 2> d = push_direction(true, 0.0f, 0.0f, 0.25, -0.5);
    EXPECT_NEAR(d[0], 0.4472136, 1e-6);
    EXPECT_NEAR(d[1], -0.8944272, 1e-6);
}

// ---------------------------------------------------------------------------
// The mover push.

TEST(Pusher, EqualAnglesTranslateOnly) {
    const PusherMotion m{{0.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, {10.0f, 5.0f, -2.0f}, {0.0f, 30.0f, 0.0f}};
    for (std::uint8_t mode : {0, 1, 2}) {
        EXPECT_EQ(rotate_pushed_point(m, {1.0f, 2.0f, 3.0f}, mode), (math::Vec3{11.0f, 7.0f, 1.0f}));
    }
    EXPECT_EQ(pusher_yaw_delta(m), 0);
}

TEST(Pusher, APureRotationTurnsAboutTheNewOrigin) {
    const PusherMotion m{{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 90.0f, 0.0f}};
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        const math::Vec3 p = rotate_pushed_point(m, {110.0f, 0.0f, 7.0f}, mode);
        EXPECT_NEAR(p[0], 100.0f, 1e-4);
        EXPECT_NEAR(p[1], 10.0f, 1e-4);
        EXPECT_EQ(p[2], 7.0f);
    }
    EXPECT_EQ(pusher_yaw_delta(m), 16384);
    EXPECT_EQ(pusher_yaw_delta({{}, {0.0f, 90.0f, 0.0f}, {}, {0.0f, 0.0f, 0.0f}}), -16384);
    EXPECT_EQ(pusher_yaw_delta({{}, {}, {}, {0.0f, std::nanf(""), 0.0f}}), 0);
}

TEST(Pusher, ModeZeroRoundsOnceAndTheOtherModesRoundTheTurnFirst) {
    // Mode 0 is the double sum rounded once; modes 1 and 2 agree with each
    // other, stay within a few units in the last place of it, and differ from
    // it somewhere in a seeded sweep.
    const PusherMotion m{{3.25f, -1.5f, 0.0f}, {0.0f, 10.0f, 0.0f}, {3.75f, -1.0f, 0.5f}, {0.0f, 47.0f, 0.0f}};
    int differing = 0;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 200; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const math::Vec3 point{static_cast<float>(seed % 4000) / 7.0f, static_cast<float>((seed >> 12) % 4000) / 3.0f,
                               1.5f};
        const math::Vec3 a = rotate_pushed_point(m, point, 0);
        const math::Vec3 b = rotate_pushed_point(m, point, 1);
        EXPECT_EQ(b, rotate_pushed_point(m, point, 2));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], b[i], std::fabs(a[i]) * 1e-6f + 1e-5f);
            if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) ++differing;
        }
    }
    EXPECT_GT(differing, 0);
}

// Bit patterns worked out apart from this code, from the axes of the angle
// changes (37 degrees of yaw; pitch 5, yaw -20, roll 12.5): mode 0 sums the
// turned offset in double and rounds once, modes 1 and 2 round the turned
// offset to single first and add in single, which moves the last bit here.
TEST(Pusher, TheModesRoundTheTurnedPointToTheseBits) {
    struct Case {
        PusherMotion motion;
        std::array<std::uint32_t, 3> point;
        std::array<std::uint32_t, 3> mode0;
        std::array<std::uint32_t, 3> mode1;
    };
    const PusherMotion yaw{{3.25f, -1.5f, 0.0f}, {0.0f, 10.0f, 0.0f}, {3.75f, -1.0f, 0.5f}, {0.0f, 47.0f, 0.0f}};
    const PusherMotion all{{100.0f, 200.0f, 30.0f}, {}, {101.0f, 199.5f, 30.25f}, {5.0f, -20.0f, 12.5f}};
    const std::vector<Case> cases = {
        {yaw, {0x453d7b6e, 0xc4d51555, 0x3f000000}, {0x45577616, 0x43e6aed3, 0x3f800000},
         {0x45577616, 0x43e6aed4, 0x3f800000}},
        {yaw, {0x4574b000, 0xc5592000, 0xc19a0000}, {0x45a30cec, 0xc3d20e5b, 0xc1960000},
         {0x45a30cec, 0xc3d20e58, 0xc1960000}},
        {all, {0x43d37a84, 0x43be4444, 0x42950000}, {0x43e9893d, 0x43739394, 0x42a89dc7},
         {0x43e9893d, 0x43739394, 0x42a89dc6}},
        {all, {0x43241249, 0x443d5777, 0x42140000}, {0x43b28183, 0x442af235, 0x4317a6ab},
         {0x43b28183, 0x442af234, 0x4317a6aa}},
    };
    const auto bits = [](const math::Vec3& v) {
        return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                                            std::bit_cast<std::uint32_t>(v[2])};
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        const math::Vec3 point{std::bit_cast<float>(c.point[0]), std::bit_cast<float>(c.point[1]),
                               std::bit_cast<float>(c.point[2])};
        EXPECT_EQ(bits(rotate_pushed_point(c.motion, point, 0)), c.mode0);
        EXPECT_EQ(bits(rotate_pushed_point(c.motion, point, 1)), c.mode1);
        EXPECT_EQ(bits(rotate_pushed_point(c.motion, point, 2)), c.mode1);
    }
}

TEST(Pusher, ANormalBoxGetsTwelveSearchSpotsInOrderAndASmallBoxNone) {
    const math::Vec3 n{100.0f, 200.0f, 50.0f};
    std::vector<math::Vec3> expected;
    for (float dz : {0.0f, -4.0f, 4.0f}) {
        for (float dx : {-4.0f, 4.0f}) {
            for (float dy : {-4.0f, 4.0f}) expected.push_back({n[0] + dx, n[1] + dy, n[2] + dz});
        }
    }
    EXPECT_EQ(push_search_spots(n, 15.0f), expected);
    EXPECT_TRUE(push_search_spots(n, 8.0f).empty());
    // Half extent 10: the 8-unit steps join, each level x −4, +4, −8, +8.
    const std::vector<math::Vec3> wide = push_search_spots(n, 20.0f);
    EXPECT_EQ(wide.size(), 5u * 16u);
    EXPECT_EQ(wide[1], (math::Vec3{96.0f, 204.0f, 50.0f}));
    EXPECT_EQ(wide[2], (math::Vec3{96.0f, 192.0f, 50.0f}));
    EXPECT_EQ(wide[16][2], 46.0f);
    EXPECT_EQ(wide[64][2], 58.0f);
}

}  // namespace
}  // namespace brov::game::cod1

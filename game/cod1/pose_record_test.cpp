/*
 * Pins down the pose record's helpers one at a time (time entries, event rings, flag and movetype
 * words, vehicle anim sets) and whole rebuilds with and without an anim script. Records and clocks
 * are reused across calls wherever a rule spans frames, such as the spawn flag being taken once.
 * Two seeded tests run a shortcut beside the plain way of doing the same work and demand equal
 * bits: clocks stepped inside their record, and a resting body that is not swung again. Both also
 * count how often the shortcut's case came up, so that they cannot pass without reaching it.
 */
#include "game/cod1/pose_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "fs/asset_source_testing.h"
#include "game/anim/player_anim.h"
#include "game/cod1/gunner_anims.h"
#include "game/cod1/player_anim.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod1 {
namespace {

namespace anim = game::anim;

TEST(PoseRecord, VehicleAnimEntryStepsWholeFiftyMillisecondSteps) {
    VehicleAnimTimeEntry e;
    e.last_time = 1000;
    e.rate = 1.0f;
    e.looping = true;
    step_anim_fraction(e, 1149);
    EXPECT_FLOAT_EQ(e.fraction, 0.1f);  // two steps of 0.05
    EXPECT_EQ(e.last_time, 1100);       // 49 ms wait for the next call
    // One more millisecond completes the waiting step: 1150 - 1100 = 50, so the fraction gains
    // another 0.05. Had the time moved to 1149 before, this call would have found only 1 ms.
    step_anim_fraction(e, 1150);
    EXPECT_FLOAT_EQ(e.fraction, 0.15f);
    EXPECT_EQ(e.last_time, 1150);
    // Less than a step moves nothing; a time before the last changes nothing.
    step_anim_fraction(e, 1190);
    EXPECT_FLOAT_EQ(e.fraction, 0.15f);
    EXPECT_EQ(e.last_time, 1150);
    step_anim_fraction(e, 1100);
    EXPECT_EQ(e.last_time, 1150);
}

TEST(PoseRecord, LoopingFractionWrapsAndAnotherStopsAtOne) {
    for (const bool single : {false, true}) {
        // The fields are last time, fraction, rate, speed scale, looping and single precision. One
        // step adds 2.0 × 0.05 = 0.1, so 0.95 becomes 1.05: the looping entry wraps to 0.05 and
        // the other stops at 1. Both precisions have to agree on this.
        VehicleAnimTimeEntry loop{0, 0.95f, 2.0f, 1.0f, true, single};
        step_anim_fraction(loop, 50);
        EXPECT_NEAR(loop.fraction, 0.05f, 1e-6f) << single;
        VehicleAnimTimeEntry once{0, 0.95f, 2.0f, 1.0f, false, single};
        step_anim_fraction(once, 50);
        EXPECT_EQ(once.fraction, 1.0f) << single;
        // An entry at its end still has its time moved on to 500, though its fraction no longer
        // changes.
        step_anim_fraction(once, 500);
        EXPECT_EQ(once.fraction, 1.0f) << single;
        EXPECT_EQ(once.last_time, 500);
    }
    // A speed scale of 0 leaves the fraction where it was.
    VehicleAnimTimeEntry still{0, 0.5f, 2.0f, 0.0f, true, false};
    step_anim_fraction(still, 500);
    EXPECT_EQ(still.fraction, 0.5f);
    // Running backward wraps below 0.
    VehicleAnimTimeEntry back{0, 0.02f, -1.0f, 1.0f, true, false};
    // 0.02 - 0.05 = -0.03, which wraps to 0.97.
    step_anim_fraction(back, 50);
    EXPECT_NEAR(back.fraction, 0.97f, 1e-6f);
}

EventRing ring_with(std::initializer_list<std::pair<std::int32_t, std::int32_t>> events) {
    // The ring holds four events. From a longer list only the last four remain, while its sequence
    // still counts every push.
    EventRing ring;
    for (const auto& [code, parm] : events) ring.push(code, parm);
    return ring;
}

TEST(PoseRecord, EventRingLaggingSixPublishesFromSequenceMinusFour) {
    // Six pushes leave the codes 12 to 15 in the ring; 10 and 11 have been overwritten. A fresh
    // sync is 6 behind, so publishing jumps to 6 - 4 = 2.
    const EventRing ps = ring_with({{10, 1}, {11, 2}, {12, 3}, {13, 0x104}, {14, 5}, {15, 6}});
    EntityEventSyncCod1 sync;
    EventRing entity;
    std::int32_t entity_event = -1;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    // Published from index 2 (the third event) with its parameter's low byte.
    EXPECT_EQ(entity_event, 3);
    // The two positions move at different speeds: a call publishes at most one event, so this one
    // goes from 2 to 3, but it copies everything waiting, so the other reaches 6 at once.
    EXPECT_EQ(sync.published, 3u);
    EXPECT_EQ(sync.copied, 6u);
    // The four events still in the ring reach the entity's.
    EXPECT_EQ(entity.sequence, 4);
    EXPECT_EQ(entity.events, (std::array<std::int32_t, 4>{12, 13, 14, 15}));
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 4);  // 0x104's low byte
    // Nothing new was pushed, so the second call copies nothing twice, even though it published
    // another parameter.
    EXPECT_EQ(entity.sequence, 4);
    // Publishing stands at 4 here. The first two calls publish indexes 4 and 5, and the third
    // finds nothing behind and writes 0 without moving past 6.
    for (int i = 0; i < 3; ++i) sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 0);
    EXPECT_EQ(sync.published, 6u);
}

TEST(PoseRecord, SkippedEventCodesNeverReachTheEntityRing) {
    const EventRing ps = ring_with({{175, 1}, {20, 2}, {140, 3}, {176, 4}});
    EntityEventSyncCod1 sync;
    EventRing entity;
    std::int32_t entity_event = 0;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    // Of the four codes only 20 passes, and it takes the entity ring's first slot: a skipped code
    // leaves no gap there.
    EXPECT_EQ(entity.sequence, 1);
    EXPECT_EQ(entity.events[0], 20);
    EXPECT_EQ(entity.parms[0], 2);
    for (std::int32_t code : {140, 141, 142, 143, 175, 176}) EXPECT_TRUE(entity_event_skipped(code)) << code;
    // These are the neighbours on each side of the two skipped ranges, 140 to 143 and 175 to 176,
    // so a bound off by one shows up.
    for (std::int32_t code : {139, 144, 174, 177}) EXPECT_FALSE(entity_event_skipped(code)) << code;
}

TEST(PoseRecord, SequenceCountsTheCarryWord) {
    EventRing ps;
    for (int i = 0; i < 258; ++i) ps.push(30, i);
    // 258 = 1 × 256 + 2: the counter alone would read 2 after wrapping, and the carry supplies the
    // rest.
    EXPECT_EQ(event_sequence(ps), 258u);
    // Both positions start two events behind. A sequence without its carry would be 2, far below
    // 256, and the sync would go wrong.
    EntityEventSyncCod1 sync{256, 256};
    EventRing entity;
    std::int32_t entity_event = 0;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 0);  // parameter 256's low byte
    EXPECT_EQ(entity.sequence, 2);
    // The entity ring takes the parameter whole, 257, whereas the published value is cut to its
    // low byte.
    EXPECT_EQ(entity.parms[1], 257);
}

TEST(PoseRecord, FlagsWordAndMovetypeMask) {
    // 1 << 9 is 0x200, and with 0x20000 and the dead bit 0x1 the word is 0x20201. The next case is
    // dead as well but not playing, so bit 0 stays clear.
    EXPECT_EQ(pose_flags_word(true, 0x20000, true, true), 0x20201u);
    EXPECT_EQ(pose_flags_word(false, 0x4, false, true), 0x4u);
    // The walk has place 3, so the mask is 2 << 3 = 16, and the last of the 17 names has place 16.
    // One name is given in small letters and one in capitals, and both are found.
    EXPECT_EQ(pose_movetype_mask("walk", {}), 2u << 3);
    EXPECT_EQ(pose_movetype_mask("CLIMBDOWN", {}), 2u << 16);
    EXPECT_EQ(pose_movetype_mask("nothing", {}), 0u);
    // The legs entry's bits replace the walk's 16 instead of joining it; joined they would give
    // 0x30010.
    EXPECT_EQ(pose_movetype_mask("walk", game::anim::LegsAnimFlags{0x30000, 0, false}), 0x30000u);
    EXPECT_EQ(vehicle_pose_kind(1, 3, false), VehiclePoseKind::JeepSeat);
    EXPECT_EQ(vehicle_pose_kind(1, 3, true), VehiclePoseKind::JeepGunner);
    EXPECT_EQ(vehicle_pose_kind(2, 3, true), VehiclePoseKind::None);
    EXPECT_EQ(vehicle_pose_kind(1, 1, true), VehiclePoseKind::None);
}

TEST(PoseRecord, TheMovetypeMaskByNumberMatchesTheMaskByName) {
    // Every movetype number, past the names too, against the lookup of its
    // name (no name past the list), with and without the legs entry's bits.
    const std::vector<std::uint32_t> entry_bits = {0, 2u << 3, 0x30000, 0xffffffffu};
    // With entry bits of 0 the movetype's own bit shows through, while the other three values have
    // to win for every number, including those past the list.
    for (const std::uint32_t bits : entry_bits) {
        const game::anim::LegsAnimFlags entry{bits, 0, false};
        // The counter is wider than the movetype it is cast to: an 8-bit one would wrap from 255
        // to 0 and the loop would never end.
        for (std::uint32_t n = 0; n < 256; ++n) {
            const auto movetype = static_cast<std::uint8_t>(n);
            const std::string_view name =
                movetype < ANIM_MOVETYPE_NAMES.size() ? ANIM_MOVETYPE_NAMES[movetype] : std::string_view{};
            EXPECT_EQ(pose_movetype_mask(movetype, entry), pose_movetype_mask(name, entry))
                << "movetype " << n << " entry bits " << bits;
        }
    }
    // Some names carry a bit: the table is not all zeros.
    std::uint32_t any = 0;
    for (std::uint8_t n = 0; n < ANIM_MOVETYPE_NAMES.size(); ++n) any |= pose_movetype_mask(n, {});
    EXPECT_NE(any, 0u);
}

TEST(PoseRecord, WithoutAScriptTheClocksRestartAtThePartsStart) {
    PlayerAnimState anim;
    anim.legs.anim = 5;
    anim.legs.toggle = 1;
    anim.legs.start = 900;
    anim.torso.anim = 7;
    anim.torso.start = 950;
    PoseInputCod1 input;
    input.anim = &anim;
    input.movetype = 3;
    input.leanf = 0.25f;
    input.variant = 2;
    input.ads = true;
    input.playing = true;
    PoseRecordCod1 record;
    PlayerPoseClocksCod1 clocks;
    bool spawn = true;
    // The legs' toggle gives 0x200 | 5 = 0x205. Each clock starts at its own part's time, 900 and
    // 950, not at the level time of 1000, and the spawn flag is cleared even though no script
    // steps the clocks.
    build_player_pose_record_cod1(record, clocks, input, spawn, 1000, nullptr);
    EXPECT_FALSE(spawn);
    EXPECT_EQ(record.legs_anim, 0x205u);
    EXPECT_EQ(record.torso_anim, 7u);
    EXPECT_EQ(record.legs_clock.current_anim, 0x205u);
    EXPECT_EQ(record.legs_clock.main.time_start_ms, 900);
    EXPECT_EQ(record.torso_clock.main.time_start_ms, 950);
    EXPECT_EQ(record.movetype_mask, 2u << 3);
    EXPECT_EQ(record.flags_word, 0x200u);
    EXPECT_EQ(record.leanf, 0.25f);
    EXPECT_TRUE(record.variant_snapshot.set);
    // The snapshot keeps its words while the variant stays; protocol 1 drops
    // the flag.
    record.variant_snapshot.words[3] = 9;
    build_player_pose_record_cod1(record, clocks, input, spawn, 1050, nullptr);
    EXPECT_EQ(record.variant_snapshot.words[3], 9u);
    input.variant = 0;
    build_player_pose_record_cod1(record, clocks, input, spawn, 1100, nullptr);
    EXPECT_FALSE(record.variant_snapshot.set);
    // Variant 0 dropped the snapshot's flag, so going back to 2 makes a new snapshot with zeroed
    // words, and the 9 written above is gone.
    input.variant = 2;
    build_player_pose_record_cod1(record, clocks, input, spawn, 1150, nullptr);
    EXPECT_EQ(record.variant_snapshot.words[3], 0u);
}

// The demo install's player anim tables.
const anim::PlayerAnimScript& demo_script() {
    // A function-local static: the tables are loaded on the first call, and later calls hand out
    // the same object. Tests that need changes have to work on a copy.
    static const anim::PlayerAnimScript script = [] {
        fs::testing::MemorySource source;
        source.put("animtrees/multiplayer.atr", tools::cod1_multiplayer_animtree_text());
        source.put("mp/playeranim.script", tools::cod1_playeranim_script_text());
        for (const auto& [path, bytes] : tools::cod1_player_xanims()) source.put(path, bytes);
        Result<anim::PlayerAnimScript> loaded = anim::load_player_anim_script(source);
        if (!loaded) internal_error("demo anim script does not load");
        return std::move(loaded).value();
    }();
    return script;
}

TEST(PoseRecord, TheUoSpawnFlagStartsTheClocksOneFrameEarlyOnce) {
    PlayerAnimState anim;
    anim.legs.anim = tools::COD1_DEMO_ANIM_WALK;
    anim.legs.toggle = 1;
    PoseInputCod1 input;
    input.anim = &anim;
    input.variant = 2;
    input.playing = true;

    PoseRecordCod1 spawned_record;
    PlayerPoseClocksCod1 spawned;
    bool flag = true;
    // With the flag set the step begins 50 ms early, so the walk starts at 1000 - 50 = 950. The
    // plain player below is the control and starts at 1000.
    build_player_pose_record_cod1(spawned_record, spawned, input, flag, 1000, &demo_script());
    EXPECT_FALSE(flag);
    PoseRecordCod1 plain_record;
    PlayerPoseClocksCod1 plain;
    bool none = false;
    build_player_pose_record_cod1(plain_record, plain, input, none, 1000, &demo_script());
    EXPECT_EQ(pose_legs_clock(spawned, &spawned_record).main.anim, tools::COD1_DEMO_ANIM_WALK);
    EXPECT_EQ(pose_legs_clock(spawned, &spawned_record).main.time_start_ms, 950);
    EXPECT_EQ(pose_legs_clock(plain, &plain_record).main.time_start_ms, 1000);
    EXPECT_EQ(spawned_record.legs_clock.main.time_start_ms, 950);
    // Taken once: the next frame steps from its own time, as a player's
    // without the flag does.
    build_player_pose_record_cod1(spawned_record, spawned, input, flag, 1050, &demo_script());
    build_player_pose_record_cod1(plain_record, plain, input, none, 1050, &demo_script());
    EXPECT_FALSE(flag);
    // Both clocks read 1050 now, so the early start leaves no lasting offset between the two
    // players.
    EXPECT_EQ(pose_legs_clock(spawned, &spawned_record).main.time_start_ms, 1050);
    EXPECT_EQ(pose_legs_clock(plain, &plain_record).main.time_start_ms, 1050);
    EXPECT_EQ(pose_legs_clock(spawned, &spawned_record).current_anim,
              pose_legs_clock(plain, &plain_record).current_anim);
}

// Seeded frames of one player's anims on the demo tables (the parts
// changing anim, toggling and standing, the variant and spawn flag
// changing), with a torso target set between some rebuilds and the stamp
// taken again after others: rebuilds stepping the clocks inside the record
// the last one left them in make the records and clocks that rebuilds from
// clocks taken back before each one make.
TEST(PoseRecord, ClocksSteppedInTheirRecordMatchClocksTakenBackEachFrame) {
    // The seed is fixed and the draws are used directly, without a library distribution, so each
    // run of the test sees the same frames.
    std::mt19937 rng(71);
    const std::uint32_t legs_anims[] = {0, tools::COD1_DEMO_ANIM_STAND, tools::COD1_DEMO_ANIM_WALK,
                                        tools::COD1_DEMO_ANIM_RUN, tools::COD1_DEMO_ANIM_TURRET};
    const std::uint32_t torso_anims[] = {0, tools::COD1_DEMO_ANIM_TORSO_STAND, tools::COD1_DEMO_ANIM_TURRET};
    const auto same_clock = [](const anim::AnimClock& a, const anim::AnimClock& b) {
        // Compares raw bytes, so a zero of the other sign counts as a difference, and so does any
        // padding.
        return std::memcmp(&a, &b, sizeof(anim::AnimClock)) == 0;
    };
    int kept = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        PoseRecordCod1 shared_record;
        PlayerPoseClocksCod1 shared;
        PoseRecordCod1 copied_record;
        PlayerPoseClocksCod1 copied;
        // One draw serves both sides, but each needs its own variable, because a rebuild clears
        // the flag it is given.
        bool shared_spawn = rng() % 2 == 0;
        bool copied_spawn = shared_spawn;
        PlayerAnimState anim;
        PoseInputCod1 input;
        input.anim = &anim;
        input.playing = true;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            if (rng() % 3 == 0) anim.legs.anim = legs_anims[rng() % std::size(legs_anims)];
            if (rng() % 3 == 0) anim.torso.anim = torso_anims[rng() % std::size(torso_anims)];
            if (rng() % 5 == 0) anim.legs.toggle ^= 1;
            input.variant = static_cast<std::uint8_t>(rng() % 3);
            input.origin = {static_cast<float>(rng() % 64), 0.0f, 0.0f};
            const std::int32_t t = 1000 + 50 * frame;
            if (rng() % 4 == 0) {
                // A gunner's torso target, written into the clocks' own.
                own_pose_clocks(shared, &shared_record);
                set_anim_clock_target(shared.torso, tools::COD1_DEMO_ANIM_TURRET, 1.0f, false, t);
                set_anim_clock_target(copied.torso, tools::COD1_DEMO_ANIM_TURRET, 1.0f, false, t);
            }
            // Counts the frames that start with the clocks still inside the record, which is the
            // case under test. A frame that took them back for a torso target does not count.
            kept += shared.in_record != 0 ? 1 : 0;
            own_pose_clocks(copied, &copied_record);
            build_player_pose_record_in_place_cod1(shared_record, shared, input, shared_spawn, t, &demo_script());
            build_player_pose_record_cod1(copied_record, copied, input, copied_spawn, t, &demo_script());
            if (rng() % 4 == 0) {
                // Acts as a caller that writes over the record after a rebuild. The clocks have to
                // learn the new stamp, or the reads below would find them away from their record.
                shared_record.values_stamp = next_pose_stamp_cod1();
                restamp_pose_clocks(shared, shared_record);
            }
            // Only the plain values are compared. The stamps lie outside them and have to differ,
            // since no two rebuilds share one.
            const PoseRecordValuesCod1& x = shared_record;
            const PoseRecordValuesCod1& y = copied_record;
            {
                const auto* a = reinterpret_cast<const unsigned char*>(&x);
                const auto* b = reinterpret_cast<const unsigned char*>(&y);
                for (std::size_t i = 0; i < sizeof(PoseRecordValuesCod1); ++i) ASSERT_EQ(a[i], b[i]) << "byte " << i;
            }
            ASSERT_TRUE(same_clock(pose_legs_clock(shared, &shared_record), pose_legs_clock(copied, &copied_record)));
            ASSERT_TRUE(same_clock(pose_torso_clock(shared, &shared_record), pose_torso_clock(copied, &copied_record)));
            EXPECT_EQ(shared.stance_deadline_ms, copied.stance_deadline_ms);
        }
    }
    // There are 40 × 30 = 1200 frames. Requiring more than half of them keeps the test from
    // passing on clocks that were taken back nearly every time.
    EXPECT_GT(kept, 600);
}

// Clocks that stand in one record are not read through another.
TEST(PoseRecord, ClocksReadThroughAnotherRecordAreAnInternalError) {
    PlayerAnimState anim;
    anim.legs.anim = tools::COD1_DEMO_ANIM_WALK;
    PoseInputCod1 input;
    input.anim = &anim;
    PoseRecordCod1 record;
    PlayerPoseClocksCod1 clocks;
    bool spawn = false;
    build_player_pose_record_in_place_cod1(record, clocks, input, spawn, 1000, &demo_script());
    EXPECT_EQ(pose_legs_clock(clocks, &record).main.anim, tools::COD1_DEMO_ANIM_WALK);
    // A record that was never rebuilt has stamp 0, which cannot match the stamp the clocks carry.
    // A null record is refused in the same way.
    const PoseRecordCod1 other;
    EXPECT_THROW(pose_legs_clock(clocks, &other), InternalError);
    EXPECT_THROW(pose_torso_clock(clocks, nullptr), InternalError);
    // Once taken back, the clocks belong to no record, so they can be read with null.
    own_pose_clocks(clocks, &record);
    EXPECT_EQ(pose_legs_clock(clocks, nullptr).main.anim, tools::COD1_DEMO_ANIM_WALK);
}

TEST(PoseRecord, VehicleBlockKindAndValueFollowTheSeat) {
    struct Case {
        bool in_vehicle;
        std::uint8_t type;
        std::int32_t seat;
        bool weapon;
        VehiclePoseKind pose_kind;
        VehicleBlockKind block_kind;
    };
    // The first case keeps the jeep gunner's values but sits in no vehicle, so type, seat, weapon
    // and vehicle value must all be ignored. The next two differ only in the weapon. The jeep's
    // seat 1 and the other vehicle have no pose of their own, yet still use the seat block.
    const Case cases[] = {{false, 1, 3, true, VehiclePoseKind::None, VehicleBlockKind::NoVehicle},
                          {true, 1, 3, true, VehiclePoseKind::JeepGunner, VehicleBlockKind::Gunner},
                          {true, 1, 3, false, VehiclePoseKind::JeepSeat, VehicleBlockKind::Seat},
                          {true, 1, 1, true, VehiclePoseKind::None, VehicleBlockKind::Seat},
                          {true, 2, 2, true, VehiclePoseKind::None, VehicleBlockKind::Seat}};
    for (const Case& c : cases) {
        // The braces turn the 8-bit type into an int, since a stream would print it as a
        // character.
        SCOPED_TRACE(::testing::Message() << c.in_vehicle << " type " << int{c.type} << " seat " << c.seat);
        PoseInputCod1 input;
        input.in_vehicle = c.in_vehicle;
        input.vehicle_type = c.type;
        input.seat = c.seat;
        input.has_weapon = c.weapon;
        input.vehicle_value = 12.5f;
        PoseRecordCod1 record;
        PlayerPoseClocksCod1 clocks;
        bool spawn = false;
        build_player_pose_record_cod1(record, clocks, input, spawn, 1000, nullptr);
        EXPECT_EQ(record.vehicle_pose_kind, c.pose_kind);
        EXPECT_EQ(record.vehicle_block_kind, c.block_kind);
        EXPECT_EQ(record.vehicle_value, c.in_vehicle ? 12.5f : 0.0f);
        // The range holds for each case, with or without a vehicle.
        EXPECT_EQ(record.vehicle_seat.range, 45.0f);
    }
}

// The resolved anim `n` with its weighted keys.
std::pair<std::uint64_t, anim::WeightedNodes> resolved_anim(std::uint64_t n,
                                                            std::vector<std::pair<std::uint64_t, float>> w) {
    return {n, anim::WeightedNodes(w.begin(), w.end())};
}

// The demo tables with one anim a vehicle seat key names: node 5, looping
// once a second.
constexpr std::uint64_t TIMED_KEY = 5;
const anim::PlayerAnimScript& vehicle_script() {
    static const anim::PlayerAnimScript script = [] {
        // Works on a copy, so the added anim does not reach the tests that share the demo tables.
        anim::PlayerAnimScript s = demo_script();
        s.complete_anims[TIMED_KEY] = {1.0f, true};
        return s;
    }();
    return script;
}

TEST(PoseRecord, VehicleAnimWeightsBlendInOverOneHundredMilliseconds) {
    VehicleAnimSetsCod1 sets;
    const std::uint64_t key = TIMED_KEY;
    update_vehicle_anim_set(sets, resolved_anim(7, {{key, 1.0f}}), 1000, vehicle_script());
    ASSERT_TRUE(sets.current);
    EXPECT_FALSE(sets.fading);
    EXPECT_EQ(sets.current->anim, 7u);
    // A new key starts from a thousandth of its target.
    EXPECT_FLOAT_EQ(vehicle_anim_weight(*sets.current, key, 1000), 0.001f);
    // Halfway through the 100 ms: 0.001 + 0.5 × 0.999 = 0.5005. From 1100 on the weight stays at
    // its target, as the check at 1500 shows.
    EXPECT_FLOAT_EQ(vehicle_anim_weight(*sets.current, key, 1050), 0.001f + 0.5f * 0.999f);
    EXPECT_FLOAT_EQ(vehicle_anim_weight(*sets.current, key, 1100), 1.0f);
    EXPECT_FLOAT_EQ(vehicle_anim_weight(*sets.current, key, 1500), 1.0f);
    // A key with no entry weighs nothing.
    EXPECT_EQ(vehicle_anim_weight(*sets.current, key + 1000, 1050), 0.0f);
}

TEST(PoseRecord, ANewVehicleAnimFadesTheOldSetAndAFadingOneComesBack) {
    VehicleAnimSetsCod1 sets;
    const std::uint64_t key = TIMED_KEY;
    update_vehicle_anim_set(sets, resolved_anim(7, {{key, 1.0f}}), 1000, vehicle_script());
    // Both anims use the same key, so it is the anim number, 8 against 7, that starts a new set
    // and pushes the old one into the fading place.
    update_vehicle_anim_set(sets, resolved_anim(8, {{key, 0.5f}}), 1050, vehicle_script());
    ASSERT_TRUE(sets.current && sets.fading);
    EXPECT_EQ(sets.current->anim, 8u);
    EXPECT_EQ(sets.fading->anim, 7u);
    // Anim 7 is found in the fading place, so the two sets trade places and neither is lost.
    update_vehicle_anim_set(sets, resolved_anim(7, {{key, 1.0f}}), 1100, vehicle_script());
    ASSERT_TRUE(sets.current && sets.fading);
    EXPECT_EQ(sets.current->anim, 7u);
    EXPECT_EQ(sets.fading->anim, 8u);
    // No anim: the current set fades and nothing plays.
    update_vehicle_anim_set(sets, std::nullopt, 1150, vehicle_script());
    // Only one set can fade at a time: 7 takes the fading place and 8, which was there, is
    // dropped.
    EXPECT_FALSE(sets.current);
    ASSERT_TRUE(sets.fading);
    EXPECT_EQ(sets.fading->anim, 7u);
    // The set that was just moved is also stepped to the time of this update.
    EXPECT_EQ(sets.fading->time, 1150);
}

TEST(PoseRecord, AKeyTheAnimLostFadesToZeroAndLosesItsTime) {
    VehicleAnimSetsCod1 sets;
    const std::uint64_t key = TIMED_KEY;
    const std::uint64_t other = key + 1000;  // no anim of the script
    update_vehicle_anim_set(sets, resolved_anim(7, {{key, 1.0f}, {other, 1.0f}}), 1000, vehicle_script());
    ASSERT_TRUE(sets.current);
    // Only the key the script has an anim for is timed.
    ASSERT_EQ(sets.current->times.size(), 1u);
    EXPECT_EQ(sets.current->times[0].first, key);
    EXPECT_EQ(sets.current->times[0].second.last_time, 1000);
    EXPECT_EQ(sets.current->times[0].second.fraction, 0.0f);
    // The anim number is still 7, so the set stays current and nothing moves to the fading place;
    // only the weights of its keys change.
    update_vehicle_anim_set(sets, resolved_anim(7, {{other, 1.0f}}), 1200, vehicle_script());
    // The lost key fades from its weight to 0 over 1 ms.
    EXPECT_FLOAT_EQ(vehicle_anim_weight(*sets.current, key, 1200), 1.0f);
    EXPECT_EQ(vehicle_anim_weight(*sets.current, key, 1201), 0.0f);
    // The time entry outlives this update, because at 1200 the lost key still weighs 1. The update
    // at 1250 finds it at 0 and removes the entry.
    EXPECT_EQ(sets.current->times.size(), 1u);
    update_vehicle_anim_set(sets, resolved_anim(7, {{other, 1.0f}}), 1250, vehicle_script());
    EXPECT_TRUE(sets.current->times.empty());
}

TEST(PoseRecord, ThePoseClockSwingsTheBodyTowardTheViewAtTheSwingSpeed) {
    PlayerAnimState anim;
    PoseInputCod1 input;
    input.anim = &anim;
    input.playing = true;
    input.view_yaw = 90.0f;
    input.swing_speed = 0.2f;
    PoseRecordCod1 turning;
    PoseRecordCod1 still;
    PlayerPoseClocksCod1 clocks;
    bool spawn = false;
    // One step has to move the torso without carrying it all the way, which tells a swing from a
    // jump to the view.
    build_player_pose_record_cod1(turning, clocks, input, spawn, 1000, nullptr);
    EXPECT_GT(turning.pose_clock.torso_yaw, 0.0f);
    EXPECT_LT(turning.pose_clock.torso_yaw, 90.0f);
    // The level times 1050 to 2950 give 39 more steps, enough for both yaws to land on exactly 90
    // and not hover around it.
    for (std::int32_t t = 1050; t < 3000; t += 50)
        build_player_pose_record_cod1(turning, clocks, input, spawn, t, nullptr);
    EXPECT_EQ(turning.pose_clock.torso_yaw, 90.0f);
    EXPECT_EQ(turning.pose_clock.legs_yaw, 90.0f);
    // Without a swing speed the body keeps its angles.
    input.swing_speed = 0.0f;
    // The swung angles are kept in the record, so `still` starts from 0 although the clocks were
    // used with the other record and the level time goes back to 1000.
    for (std::int32_t t = 1000; t < 1500; t += 50)
        build_player_pose_record_cod1(still, clocks, input, spawn, t, nullptr);
    EXPECT_EQ(still.pose_clock.torso_yaw, 0.0f);
    EXPECT_EQ(still.pose_clock.legs_yaw, 0.0f);
}


// Seeded runs of pose clock steps, most fed as the step before and the
// rest with one thing changed: any input the step reads, or the clock
// itself (as a record replaced under it would), with signed zeros among the
// angles. The clock kept at rest answers bit for bit as the clock swung at
// every step, and the runs rest often enough to pass many steps by.
TEST(PoseRecord, AClockKeptAtRestAnswersAsOneSwungEveryStep) {
    std::mt19937 rng(2391);
    const auto pick = [&](std::initializer_list<float> values) {
        return *(values.begin() + static_cast<std::ptrdiff_t>(rng() % values.size()));
    };
    // Compares the bits of a float, because == takes 0.0 and -0.0 as equal, and the test has to
    // tell them apart.
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    const auto same = [&](const anim::SwingState& a, const anim::SwingState& b) {
        return bits(a.legs_yaw) == bits(b.legs_yaw) && bits(a.torso_yaw) == bits(b.torso_yaw) &&
               bits(a.pitch) == bits(b.pitch) && a.move_types == b.move_types &&
               a.legs_swinging == b.legs_swinging && a.torso_swinging == b.torso_swinging &&
               a.pitch_swinging == b.pitch_swinging && a.holding == b.holding;
    };
    const std::uint32_t flag_bits[] = {0x1u, 0x20u, 0x40u, 0x200u, 0x400u, 0x4000u, 0x8000u, 0x200000u};
    PoseInputCod1 input;
    input.swing_speed = 0.2f;
    anim::LegsAnimFlags legs;
    legs.move_types = 2;
    std::uint32_t flags = 0;
    anim::SwingState kept;
    anim::SwingState swung;
    std::optional<SwingRestCod1> rest;
    int passed = 0;
    for (int step = 0; step < 40000; ++step) {
        // About nine steps in ten repeat the input of the step before, which gives the clock time
        // to come to rest; the others change one thing.
        if (rng() % 100 >= 90) {
            switch (rng() % 15) {
            case 0: input.view_yaw = pick({0.0f, -0.0f, 90.0f, -90.0f, 179.5f, 180.0f, 45.25f}); break;
            case 1: input.view_pitch = pick({0.0f, -0.0f, 30.0f, 200.0f, -45.5f}); break;
            case 2: input.swing_speed = pick({0.0f, 0.2f, 0.05f, 1.0f}); break;
            case 3: input.mount_state = static_cast<std::int32_t>(rng() % 3); break;
            case 4: input.mount_yaw = pick({0.0f, -0.0f, 60.0f, -120.0f}); break;
            case 5: legs.move_types = static_cast<std::uint32_t>(pick({0, 2, 4, 6, 256, 514})); break;
            case 6: legs.strafe = !legs.strafe; break;
            case 7: legs.pains = rng() % 3; break;
            case 8: flags ^= flag_bits[rng() % std::size(flag_bits)]; break;
            // From here on the cases change the clock itself, giving both copies the same value. A
            // rest that remembered only the input would wrongly pass the next step by, so it has
            // to compare the state as well.
            case 9: kept.holding = swung.holding = rng() % 2 == 0; break;
            case 10: kept.legs_yaw = swung.legs_yaw = pick({0.0f, -0.0f, 10.0f, 170.0f}); break;
            case 11: kept.torso_swinging = swung.torso_swinging = rng() % 2 == 0; break;
            case 12: kept.move_types = swung.move_types = static_cast<std::uint32_t>(pick({0, 2, 6})); break;
            case 13: kept.torso_yaw = swung.torso_yaw = pick({0.0f, -0.0f, 20.0f, -100.0f}); break;
            case 14: kept.pitch = swung.pitch = pick({0.0f, -0.0f, 12.0f}); break;
            }
        }
        const bool held = rest.has_value();
        // Both clocks take the same step, one through the rest and one without it, and any
        // difference stops the test at that step, before it can spread to later ones.
        advance_pose_clock_cod1(kept, legs, flags, input, rest);
        advance_pose_clock_cod1(swung, legs, flags, input);
        ASSERT_TRUE(same(kept, swung)) << "step " << step;
        // Counts steps with a rest both before and after. That includes a step whose input changed
        // but left the clock alone, so it is an upper bound on the steps passed by.
        passed += held && rest.has_value() ? 1 : 0;
    }
    // At least a quarter of the 40000 steps must be spent at rest, or the comparison would say
    // little about the shortcut.
    EXPECT_GT(passed, 10000);
}

}  // namespace
}  // namespace brov::game::cod1

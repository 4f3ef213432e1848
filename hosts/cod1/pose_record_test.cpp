/*
 * Tests the vehicle animation steps, the event hand-over from player to entity, and the player
 * pose record. Entries, rings and cursors are built by hand and carried over from call to call,
 * because much of what is checked is what one call leaves for the next: leftover milliseconds,
 * cursor positions, the spawn flag and the snapshot words.
 */
#include "hosts/cod1/pose_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::hosts::cod1 {
namespace {

namespace mv = game::movement;

TEST(PoseRecord, VehicleAnimEntryStepsWholeFiftyMillisecondSteps) {
    VehicleAnimTimeEntry e;
    e.last_time = 1000;
    e.rate = 1.0f;
    e.looping = true;
    step_anim_fraction(e, 1149);
    EXPECT_FLOAT_EQ(e.fraction, 0.1f);  // two steps of 0.05
    EXPECT_EQ(e.last_time, 1100);       // 49 ms wait for the next call
    // One more millisecond completes the third step, because last_time was left at 1100 and not at
    // 1149.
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
        // The members are last time, fraction, rate, speed scale, looping and single precision.
        // One step is 2 * 0.05 = 0.1, so 0.95 goes to 1.05 and wraps to 0.05; the entry that
        // doesn't loop is held at 1.
        VehicleAnimTimeEntry loop{0, 0.95f, 2.0f, 1.0f, true, single};
        step_anim_fraction(loop, 50);
        EXPECT_NEAR(loop.fraction, 0.05f, 1e-6f) << single;
        VehicleAnimTimeEntry once{0, 0.95f, 2.0f, 1.0f, false, single};
        step_anim_fraction(once, 50);
        EXPECT_EQ(once.fraction, 1.0f) << single;
        // The fraction can't move any more, but the time must still catch up, or the idle span
        // would be counted again later.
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
    // One step back is 0.05: 0.02 - 0.05 = -0.03, and adding 1 gives 0.97.
    step_anim_fraction(back, 50);
    EXPECT_NEAR(back.fraction, 0.97f, 1e-6f);
}

mv::EventRing ring_with(std::initializer_list<std::pair<std::int32_t, std::int32_t>> events) {
    mv::EventRing ring;
    for (const auto& [code, parm] : events) ring.push(code, parm);
    return ring;
}

TEST(PoseRecord, EventRingLaggingSixPublishesFromSequenceMinusFour) {
    // Six events in a ring of four: the first two are overwritten. The fourth parameter is wider
    // than a byte, to show that publishing cuts it down.
    const mv::EventRing ps = ring_with({{10, 1}, {11, 2}, {12, 3}, {13, 0x104}, {14, 5}, {15, 6}});
    EntityEventSyncCod1 sync;
    mv::EventRing entity;
    std::int32_t entity_event = -1;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    // Published from index 2 (the third event) with its parameter's low byte.
    EXPECT_EQ(entity_event, 3);
    EXPECT_EQ(sync.published, 3u);
    EXPECT_EQ(sync.copied, 6u);
    // The four events still in the ring reach the entity's.
    EXPECT_EQ(entity.sequence, 4);
    EXPECT_EQ(entity.events, (std::array<std::int32_t, 4>{12, 13, 14, 15}));
    // Nothing new was pushed, so the second call publishes the next parameter from index 3 but
    // copies nothing.
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 4);  // 0x104's low byte
    EXPECT_EQ(entity.sequence, 4);
    // Two of these calls publish the last two events, and the third finds nothing left and resets
    // the value to 0.
    for (int i = 0; i < 3; ++i) sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 0);
    EXPECT_EQ(sync.published, 6u);
}

TEST(PoseRecord, SkippedEventCodesNeverReachTheEntityRing) {
    // Three of the four codes are on the skip list, so the single event with code 20 lands in the
    // entity ring's first place.
    const mv::EventRing ps = ring_with({{175, 1}, {20, 2}, {140, 3}, {176, 4}});
    EntityEventSyncCod1 sync;
    mv::EventRing entity;
    std::int32_t entity_event = 0;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity.sequence, 1);
    EXPECT_EQ(entity.events[0], 20);
    EXPECT_EQ(entity.parms[0], 2);
    for (std::int32_t code : {140, 141, 142, 143, 175, 176}) EXPECT_TRUE(entity_event_skipped(code)) << code;
    // The neighbours on both sides of each skipped range must pass, which catches a bound that is
    // off by one.
    for (std::int32_t code : {139, 144, 174, 177}) EXPECT_FALSE(entity_event_skipped(code)) << code;
}

TEST(PoseRecord, SequenceCountsTheCarryWord) {
    mv::EventRing ps;
    // 258 is two past the carry at 256, so the sequence alone would read 2 and lie behind the
    // cursors set below.
    for (int i = 0; i < 258; ++i) ps.push(30, i);
    EXPECT_EQ(event_sequence(ps), 258u);
    // Both cursors stand at 256, which leaves two events to hand over, those with parameters 256
    // and 257.
    EntityEventSyncCod1 sync{256, 256};
    mv::EventRing entity;
    std::int32_t entity_event = 0;
    sync_player_entity_events_cod1(sync, ps, entity, entity_event);
    EXPECT_EQ(entity_event, 0);  // parameter 256's low byte
    EXPECT_EQ(entity.sequence, 2);
    // The copy into the ring keeps the whole parameter, unlike the published value, which is cut
    // to its low byte.
    EXPECT_EQ(entity.parms[1], 257);
}

TEST(PoseRecord, FlagsWordAndMovetypeMask) {
    // Aiming gives 0x200 and playing while dead gives 1, both added to 0x20000. In the next line
    // the player is dead but not playing, so bit 0 stays clear.
    EXPECT_EQ(pose_flags_word(true, 0x20000, true, true), 0x20201u);
    EXPECT_EQ(pose_flags_word(false, 0x4, false, true), 0x4u);
    EXPECT_EQ(pose_movetype_mask("walk", {}), 2u << 3);
    EXPECT_EQ(pose_movetype_mask("CLIMBDOWN", {}), 2u << 16);
    EXPECT_EQ(pose_movetype_mask("nothing", {}), 0u);
    // The legs entry brings its own move types, so the bit for "walk" must not appear in the
    // result.
    EXPECT_EQ(pose_movetype_mask("walk", game::anim::LegsAnimFlags{0x30000, 0, false}), 0x30000u);
    EXPECT_EQ(vehicle_pose_kind(1, 3, false), 1);
    EXPECT_EQ(vehicle_pose_kind(1, 3, true), 2);
    EXPECT_EQ(vehicle_pose_kind(2, 3, true), 0);
    EXPECT_EQ(vehicle_pose_kind(1, 1, true), 0);
}

// Builds the same record four times, 50 ms apart, so that both the fields of a single build and
// the life of the snapshot over several builds are covered.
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
    build_player_pose_record_cod1(record, clocks, input, spawn, 1000, nullptr);
    EXPECT_FALSE(spawn);
    // The toggle is carried in bit 9 above the animation number: 0x200 + 5. The torso has no
    // toggle set, so its word is just 7.
    EXPECT_EQ(record.legs_anim, 0x205u);
    EXPECT_EQ(record.torso_anim, 7u);
    EXPECT_EQ(record.legs_clock.current_anim, 0x205u);
    EXPECT_EQ(record.legs_clock.main.time_start_ms, 900);
    EXPECT_EQ(record.torso_clock.main.time_start_ms, 950);
    // Movetype 3 must give the same bit as the name "walk" does in the test above.
    EXPECT_EQ(record.movetype_mask, 2u << 3);
    EXPECT_EQ(record.flags_word, 0x200u);
    EXPECT_EQ(record.leanf, 0.25f);
    EXPECT_TRUE(record.variant_snapshot.set);
    // The snapshot keeps its words while the variant stays; protocol 1 drops
    // the flag.
    record.variant_snapshot.words[3] = 9;
    // The variant is still 2, so the word written by hand has to survive this build.
    build_player_pose_record_cod1(record, clocks, input, spawn, 1050, nullptr);
    EXPECT_EQ(record.variant_snapshot.words[3], 9u);
    input.variant = 0;
    build_player_pose_record_cod1(record, clocks, input, spawn, 1100, nullptr);
    EXPECT_FALSE(record.variant_snapshot.set);
    input.variant = 2;
    build_player_pose_record_cod1(record, clocks, input, spawn, 1150, nullptr);
    // The variant went away and came back, and this new start clears the 9 written earlier.
    EXPECT_EQ(record.variant_snapshot.words[3], 0u);
}

}  // namespace
}  // namespace brov::hosts::cod1

/*
 * Checks what a bot record holds when it is created and which of its fields a life reset changes.
 * The first test reads a default-constructed record. The second starts from lived_record, whose
 * values are chosen to differ from the creation values, copies it, resets the copy in place and
 * compares the two. That difference is what gives the comparison its force: a reset that cleared
 * too much, or did nothing, shows up as a changed or an unchanged value.
 */
#include "bots/record.h"

#include <gtest/gtest.h>

namespace brov::bots {
namespace {

TEST(BotRecord, AFreshRecordHasItsCreationValues) {
    const BotRecord r;
    EXPECT_EQ(r.command_seq, 1u);
    EXPECT_EQ(r.quick_chat_choice, 255);
    EXPECT_EQ(r.throw_phase, 200u);
    EXPECT_EQ(r.hunt_mode, MemoryKind::None);
    EXPECT_FALSE(r.current_enemy);
    EXPECT_FALSE(r.retreat_plan);
    EXPECT_FALSE(r.chosen_vehicle);
    EXPECT_FALSE(r.held_cover_tag);
    EXPECT_EQ(r.held_cover.state, CoverSpotState::None);
    EXPECT_EQ(r.wants_cover, 1);
    EXPECT_EQ(r.enemy_memory, 1);
    EXPECT_EQ(r.held_cover_valid, 1);
    EXPECT_EQ(r.retreat, 1);
    EXPECT_EQ(r.just_spawned, 1);
    // The fields listed here share one creation value, 1, so they are checked together. Braces
    // forbid narrowing, so a field changed to a wider integer type no longer fits this list.
    // plan_gate_2 stays out because it starts at 0.
    const std::uint8_t switches[] = {r.plan_flag_a,    r.plan_flag_b,  r.plan_flag_c, r.preferred_zone_on,
                                     r.zone_gate_on,   r.use_mode_on,  r.use_mode_two_on, r.plan_gate_1,
                                     r.ctf_hold_on};
    // A failure prints the value of s but not the field it came from, so the list above has to be
    // searched by hand.
    for (std::uint8_t s : switches) EXPECT_EQ(s, 1);
    EXPECT_EQ(r.plan_gate_2, 0);
    EXPECT_EQ(r.skill.hearing_scale, 1.0f);
    EXPECT_EQ(r.skill.sighting_memory_steps, 100u);
    // Only the lowest bit is checked: the generator state must start odd, whatever its value. 77
    // would pass and 76 would not.
    EXPECT_EQ(r.rng & 1, 1u);
}

// Every field given a value other than its creation value, as a record the
// reset starts from.
BotRecord lived_record() {
    BotRecord r;
    r.preferred_flag = 3;
    r.held_point = math::Vec3{1, 2, 3};
    r.marked_point = math::Vec3{4, 5, 6};
    r.spread_index = 7;
    r.use_frames = 8;
    r.use_counter = 9;
    r.keep_goto = 1;
    r.carrier_side = 1;
    // Must hold a value, because the reset test reads slot and countdown through it without asking
    // first. The same goes for retreat_plan below.
    r.engaged_target = EngagedTarget{2, 600};
    r.life_list_a = {1, 2};
    r.name = "bot1";
    r.requested_team = "axis";
    r.life_text = "team_select";
    r.life_list_b = {3};
    // One spot with word 4; the reset test looks for exactly this count and this word.
    r.avoided_spots = {AvoidedSpot{{1, 1, 1}, 4}};
    r.last_weapon_menu = "american";
    r.last_weapon_choice = "m1garand_mp";
    r.retreat_point = math::Vec3{9, 9, 9};
    r.route_done = true;
    r.route_done_point = {1, 0, 0};
    r.life_timer_a = 1.5f;
    r.life_timer_b = 2.5f;
    r.chosen_vehicle = 40;
    r.seat_change_request = 1;
    r.retreat_plan = RetreatPlan{{1, 2, 3}, 4, 5};
    r.current_enemy = 6;
    r.skill.hearing_scale = 1.5f;
    r.rng = 77;
    r.held_cover = CoverChoice{.spot = {2, 2, 2}, .state = CoverSpotState{1}};
    r.held_cover_tag = CoverTag{1};
    // A switch that is 1 at creation is turned to 0 here. If the reset replaced the whole record
    // with a fresh one, this would come back as 1 and its row would fail. enemy_memory,
    // held_cover_valid and retreat work the same way.
    r.wants_cover = 0;
    r.hunt_target_point = {3, 3, 3};
    r.hunt_delay = 12;
    r.hunt_mode = MemoryKind::Seen;
    // The reset must bring this back to false, so it has to be true beforehand for the check to
    // mean anything.
    r.life_mode = true;
    r.step_anchor = {5, 5, 5};
    r.step_radius_sq = 25;
    r.step_kind = 9;
    r.probe_hold = 2;
    r.throw_phase = 1;
    r.rotation_seed = 3;
    r.think_counter = 4;
    r.life_stamp = 99;
    r.seen_server_sequence = 10;
    r.command_seq = 11;
    r.noted_number = 2;
    r.shoot = false;
    r.home_guard_mode = 1;
    r.enemy_memory = 0;
    r.held_cover_valid = 0;
    r.route_reached = 1;
    r.kill_request = 1;
    // The one integer field that the reset raises instead of clearing. It goes in as 0 and must
    // come out as 1; had it stayed at its creation value, a reset that forgot it would still pass.
    r.just_spawned = 0;
    r.route_reset = 1;
    r.retreat = 0;
    r.quick_chat_choice = 2;
    return r;
}

TEST(BotRecord, TheLifeResetTouchesOnlyItsFields) {
    // Kept const as the reference for the comparisons, while the reset works on the copy.
    const BotRecord before = lived_record();
    BotRecord after = before;
    reset_bot_life(after);

    // One row per field: a field the reset owns holds its reset value, every
    // other field its old one.
    struct Row {
        const char* field;
        // Means "as expected", not "unchanged": for a field the reset owns it is true when the
        // reset value is there, for example life_stamp going from 99 to 0.
        bool same;
    };
    // The comparisons run while this table is built, so it must come after the reset. The reset
    // owns the rows that do not look at before, apart from avoided_spots, which is kept but
    // checked against literal values. Some rows compare a part only: skill by hearing_scale,
    // retreat_plan by max_distance. A field added to the record needs a value in lived_record and
    // a row here, or the test says nothing about it.
    const Row rows[] = {
        {"preferred_flag", after.preferred_flag == before.preferred_flag},
        {"held_point", after.held_point == before.held_point},
        {"marked_point", after.marked_point == before.marked_point},
        {"spread_index", after.spread_index == before.spread_index},
        {"use_frames", after.use_frames == before.use_frames},
        {"use_counter", after.use_counter == before.use_counter},
        {"keep_goto", after.keep_goto == before.keep_goto},
        {"carrier_side", after.carrier_side == before.carrier_side},
        {"engaged_target",
         after.engaged_target->slot == before.engaged_target->slot &&
             after.engaged_target->countdown == before.engaged_target->countdown},
        {"life_list_a", after.life_list_a.empty()},
        {"name", after.name == before.name},
        {"requested_team", after.requested_team == before.requested_team},
        {"life_text", after.life_text.empty()},
        {"life_list_b", after.life_list_b.empty()},
        {"avoided_spots", after.avoided_spots.size() == 1 && after.avoided_spots[0].word == 4},
        {"last_weapon_menu", after.last_weapon_menu == before.last_weapon_menu},
        {"last_weapon_choice", after.last_weapon_choice == before.last_weapon_choice},
        {"retreat_point", after.retreat_point == before.retreat_point},
        {"route_done", after.route_done == before.route_done},
        {"route_done_point", after.route_done_point == before.route_done_point},
        {"life_timer_a", after.life_timer_a == 0.0f},
        {"life_timer_b", after.life_timer_b == 0.0f},
        {"chosen_vehicle", after.chosen_vehicle == before.chosen_vehicle},
        {"seat_change_request", after.seat_change_request == before.seat_change_request},
        {"retreat_plan", after.retreat_plan->max_distance == before.retreat_plan->max_distance},
        {"current_enemy", after.current_enemy == before.current_enemy},
        {"skill", after.skill.hearing_scale == before.skill.hearing_scale},
        {"rng", after.rng == before.rng},
        {"held_cover", after.held_cover == before.held_cover},
        {"held_cover_tag", after.held_cover_tag == before.held_cover_tag},
        {"wants_cover", after.wants_cover == before.wants_cover},
        {"hunt_target_point", after.hunt_target_point == before.hunt_target_point},
        {"hunt_delay", after.hunt_delay == before.hunt_delay},
        {"hunt_mode", after.hunt_mode == before.hunt_mode},
        {"life_mode", !after.life_mode},
        {"step_anchor", after.step_anchor == before.step_anchor},
        {"step_radius_sq", after.step_radius_sq == before.step_radius_sq},
        {"step_kind", after.step_kind == before.step_kind},
        {"probe_hold", after.probe_hold == before.probe_hold},
        {"throw_phase", after.throw_phase == before.throw_phase},
        {"rotation_seed", after.rotation_seed == before.rotation_seed},
        {"think_counter", after.think_counter == before.think_counter},
        {"life_stamp", after.life_stamp == 0},
        {"seen_server_sequence", after.seen_server_sequence == before.seen_server_sequence},
        {"command_seq", after.command_seq == before.command_seq},
        {"noted_number", after.noted_number == before.noted_number},
        {"shoot", after.shoot == before.shoot},
        {"home_guard_mode", after.home_guard_mode == before.home_guard_mode},
        {"enemy_memory", after.enemy_memory == before.enemy_memory},
        {"held_cover_valid", after.held_cover_valid == before.held_cover_valid},
        {"route_reached", after.route_reached == before.route_reached},
        {"kill_request", after.kill_request == before.kill_request},
        {"just_spawned", after.just_spawned == 1},
        {"route_reset", after.route_reset == before.route_reset},
        {"retreat", after.retreat == before.retreat},
        {"quick_chat_choice", after.quick_chat_choice == before.quick_chat_choice},
    };
    for (const Row& row : rows) {
        // Adds the field's name to a failure, which would otherwise show only row.same.
        // EXPECT_TRUE does not stop the loop, so one run reports all the wrong fields.
        SCOPED_TRACE(row.field);
        EXPECT_TRUE(row.same);
    }
}

}  // namespace
}  // namespace brov::bots

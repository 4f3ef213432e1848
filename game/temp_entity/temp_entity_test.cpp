/*
 * Checks how an event is encoded under protocols 1, 22 and 118, how lists kept from earlier builds
 * are filled again, and how the level's queue gains and loses entries. The encoding tests read
 * single fields by name. The reuse tests instead compare a kept list with a fresh build of the
 * same queue, so they show that nothing is left over but rely on the encoding tests for the values
 * themselves.
 */
#include "game/temp_entity/temp_entity.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/host/world_record_hooks.h"
#include "game/rules_profile.h"
#include "testing/log_capture.h"

namespace brov::game::temp_entity {
namespace {

using level::testing::LevelFixture;
using wire::WireProtocol;

// Reads one field's raw word by name. A name the table lacks fails the test but does not stop it;
// the filler value returned then also fails the comparison that follows.
std::uint32_t word(const wire::EntityStateRecord& r, const WireProtocol& p, std::string_view name) {
    const auto w = wire::state_field(r.values, p.entity, name);
    EXPECT_TRUE(w) << name;
    return w.value_or(0xDEADBEEF);
}
// Reinterprets the word's bits and does not convert the number: 0x3FC00000 reads as 1.5.
float f32(const wire::EntityStateRecord& r, const WireProtocol& p, std::string_view name) {
    return std::bit_cast<float>(word(r, p, name));
}

// The lookups are dereferenced at once, so these three numbers must be known to
// `wire_protocol_for`.
const WireProtocol& p1() { return *wire::wire_protocol_for(1); }
const WireProtocol& p22() { return *wire::wire_protocol_for(22); }
const WireProtocol& p118() { return *wire::wire_protocol_for(118); }
// The CoD2 effect event, whose vector goes out as angles.
constexpr std::int32_t EVENT_PLAY_FX_FOR_TEST = 191;

TEST(TempEntityState, EventAndOriginAsTheProtocolSendsThem) {
    TempEntityEvent e;
    // Each field gets a different number, so that two fields written to each other's place would
    // show.
    e.event = 171;
    e.eventParm = 3;
    e.surfType = 4;
    e.otherEntityNum = 5;
    e.attackerEntityNum = 6;
    e.weapon = 7;
    e.clientNum = 8;
    e.scale = 9;
    e.origin = {10.9f, -3.7f, -0.2f};
    for (const WireProtocol* p : {&p1(), &p22(), &p118()}) {
        SCOPED_TRACE(p->number);
        const wire::EntityStateRecord r = build_temp_entity_state(e, 300, *p);
        EXPECT_EQ(r.number, 300u);
        // 171 plus the event base of 12.
        EXPECT_EQ(word(r, *p, "eType"), 183u);
        EXPECT_EQ(word(r, *p, "eventParm"), 3u);
        EXPECT_EQ(word(r, *p, "surfType"), 4u);
        EXPECT_EQ(word(r, *p, "otherEntityNum"), 5u);
        EXPECT_EQ(word(r, *p, "attackerEntityNum"), 6u);
        EXPECT_EQ(word(r, *p, "weapon"), 7u);
        EXPECT_EQ(word(r, *p, "clientNum"), 8u);
        // CoD2's table names the union member "scale".
        EXPECT_EQ(word(r, *p, "_union.scale"), 9u);
        EXPECT_EQ(word(r, *p, "pos.trBase[0]"), std::bit_cast<std::uint32_t>(10.0f));
        // Cut toward zero; rounding down would give -4.
        EXPECT_EQ(word(r, *p, "pos.trBase[1]"), std::bit_cast<std::uint32_t>(-3.0f));
        // Truncating -0.2 gives -0.0, which goes out as +0.0.
        EXPECT_EQ(word(r, *p, "pos.trBase[2]"), 0u);
    }
}

TEST(TempEntityState, ExtraValuesGoToAnglesAndUnderUoTheSecondAsAFloat) {
    TempEntityEvent e;
    e.event = 40;
    e.extra_present = 1;
    e.extra_a = 2;
    e.extra_b = 5;
    e.extra_c = 6;
    // Under protocol 22 the second extra, 5, is a float in angles2[2] and `time` stays zero;
    // protocol 1 below does the reverse, with 5 as an integer in `time`.
    const wire::EntityStateRecord uo = build_temp_entity_state(e, 100, p22());
    EXPECT_EQ(word(uo, p22(), "angles2[0]"), 2u);
    EXPECT_EQ(f32(uo, p22(), "angles2[2]"), 5.0f);
    EXPECT_EQ(word(uo, p22(), "angles2[1]"), 6u);
    EXPECT_EQ(word(uo, p22(), "time"), 0u);

    const wire::EntityStateRecord cod1 = build_temp_entity_state(e, 100, p1());
    EXPECT_EQ(word(cod1, p1(), "time"), 5u);
    EXPECT_EQ(word(cod1, p1(), "angles2[2]"), 0u);

    // The three values stay set, so the zeros below show that the flag alone decides whether they
    // are sent.
    e.extra_present = 0;
    for (const WireProtocol* p : {&p1(), &p22()}) {
        const wire::EntityStateRecord none = build_temp_entity_state(e, 100, *p);
        for (std::string_view name : {"angles2[0]", "angles2[1]", "angles2[2]", "time"})
            EXPECT_EQ(word(none, *p, name), 0u) << name;
    }
}

TEST(TempEntityState, TheVectorIsTheSecondOriginButCod2EffectsSendItAsAngles) {
    TempEntityEvent e;
    e.vector_present = true;
    e.vector = {1.5f, -2.5f, 3.5f};
    // The same event is built under both protocols first: protocol 1 sends the vector as origin2,
    // protocol 118 as apos.trBase.
    e.event = 191;
    const wire::EntityStateRecord cod1 = build_temp_entity_state(e, 90, p1());
    EXPECT_EQ(f32(cod1, p1(), "origin2[0]"), 1.5f);
    EXPECT_EQ(f32(cod1, p1(), "origin2[2]"), 3.5f);
    const wire::EntityStateRecord cod2 = build_temp_entity_state(e, 90, p118());
    EXPECT_EQ(f32(cod2, p118(), "apos.trBase[0]"), 1.5f);
    EXPECT_EQ(f32(cod2, p118(), "apos.trBase[1]"), -2.5f);
    EXPECT_EQ(word(cod2, p118(), "origin2[0]"), 0u);
    // One event number away, still under protocol 118: the vector goes back to origin2, so the
    // protocol alone does not choose the angles.
    e.event = 190;
    const wire::EntityStateRecord other = build_temp_entity_state(e, 90, p118());
    EXPECT_EQ(f32(other, p118(), "origin2[1]"), -2.5f);
    EXPECT_EQ(word(other, p118(), "apos.trBase[1]"), 0u);
}

TEST(TempEntityState, ValuesWrittenOverAnEarlierEventsEqualAFreshStateOfEachProtocol) {
    // Every field of the first event set, so that any word the second leaves
    // alone would still hold the first one's.
    TempEntityEvent full;
    full.event = 191;
    full.eventParm = 3;
    full.surfType = 4;
    full.otherEntityNum = 5;
    full.attackerEntityNum = 6;
    full.weapon = 7;
    full.clientNum = 8;
    full.scale = 9;
    full.extra_present = 1;
    full.extra_a = 2;
    full.extra_b = 5;
    full.extra_c = 6;
    full.vector_present = true;
    full.vector = {1.5f, -2.5f, 3.5f};
    full.origin = {10.9f, -3.7f, 4.2f};
    // Has neither extras nor a vector, so a build that skipped the zeroing would leave those of
    // `full` in the list.
    TempEntityEvent bare;
    bare.event = 40;
    bare.origin = {1.0f, 2.0f, 3.0f};
    wire::NetfieldValues kept;
    // One list carries the events across protocols of other table sizes too.
    for (const WireProtocol* before : {&p1(), &p22(), &p118()}) {
        for (const WireProtocol* after : {&p1(), &p22(), &p118()}) {
            for (const TempEntityEvent* event : {&full, &bare}) {
                SCOPED_TRACE(::testing::Message() << before->number << " then " << after->number << ", event "
                                                << event->event);
                // Fills the list with the full event again before each case, so that every one of
                // the 18 combinations starts from used values.
                build_temp_entity_values_into(full, *before, kept);
                build_temp_entity_values_into(*event, *after, kept);
                // Only the values are compared, so the entity number 12 has no bearing on the
                // result.
                EXPECT_EQ(kept, build_temp_entity_state(*event, 12, *after).values);
            }
        }
    }
}

// Queues of seeded events, longer and shorter in turn and under each
// protocol, built one after another over the same kept states: the lead
// entries equal a fresh build of each queue.
TEST(TempEntityState, StatesBuiltOverKeptRoomEqualAFreshBuildQueueAfterQueue) {
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 random(362);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Lives across all rounds, and so across changes of protocol; a round may find states last
    // written for a table of another size.
    TempEntityStates kept;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const WireProtocol& protocol =
            *std::array{&p1(), &p22(), &p118()}[static_cast<std::size_t>(pick(0, 2))];
        // A length of 0 is possible too: the count is then 0 and nothing is compared.
        TempEntityList queue(static_cast<std::size_t>(pick(0, 12)));
        for (QueuedTempEntity& q : queue) {
            // About half the events are the CoD2 effect, so that under protocol 118 both places
            // for the vector come up often.
            q.event.event = pick(0, 1) == 0 ? EVENT_PLAY_FX_FOR_TEST : pick(1, 80);
            q.event.eventParm = pick(0, 255);
            q.event.otherEntityNum = pick(0, 1023);
            q.event.weapon = pick(0, 60);
            q.event.extra_present = pick(0, 1);
            q.event.extra_a = pick(-5, 5);
            q.event.extra_b = pick(-5, 5);
            q.event.extra_c = pick(-5, 5);
            q.event.vector_present = pick(0, 1) == 1;
            q.event.vector = {static_cast<float>(pick(-99, 99)) / 4.0f, 1.0f, -2.0f};
            // Eighths give the origin fractions to cut, up to 124.875, and -0.5 leads to the
            // negative zero that must go out as a positive one.
            q.event.origin = {static_cast<float>(pick(-999, 999)) / 8.0f, 0.5f, -0.5f};
            q.event.header = {static_cast<std::uint64_t>(pick(0, 2)),
                              static_cast<std::uint64_t>(pick(0, 63))};
            q.handle.number = static_cast<std::uint32_t>(pick(64, 1023));
        }
        const std::size_t count = build_temp_entity_states_into(queue, protocol, kept);
        const TempEntityStates fresh = build_temp_entity_states(queue, protocol);
        ASSERT_EQ(count, queue.size());
        ASSERT_EQ(fresh.states.size(), count);
        // The kept list may be longer than the queue. These asserts stop the test before the loop
        // could index past either list.
        ASSERT_GE(kept.states.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(kept.headers[i], fresh.headers[i]);
            EXPECT_EQ(kept.states[i].first, fresh.states[i].first);
            EXPECT_EQ(kept.states[i].second.number, fresh.states[i].second.number);
            EXPECT_EQ(kept.states[i].second.values, fresh.states[i].second.values);
        }
    }
}

TEST(TempEntityQueue, QueuedEventsKeepTheirNumberUntilFreedAndBuildInOrder) {
    LevelFixture f(RULES_COD1_1_1);
    f.level->level_clock.time = 1250;
    TempEntityEvent a;
    a.event = 171;
    a.header = {1, 2};
    TempEntityEvent b;
    b.event = 172;
    b.header = {3, 4};
    // The two events go in by the two entry points, and both must land in the same queue in
    // calling order.
    emit_temp_entity(f.atoms, f.heap, a, *f.level);
    queue_temp_entity(*f.level, f.ctx, b);
    ASSERT_EQ(f.level->temp_events.entities.size(), 2u);
    // A copy, not a reference: freeing the entity below erases this entry from the vector, and the
    // handle is still needed for that call.
    const QueuedTempEntity first = f.level->temp_events.entities[0];
    EXPECT_EQ(first.queued_at, 1250);
    EXPECT_TRUE(f.table().alive(first.handle.number, first.handle.generation));

    const TempEntityStates states = build_temp_entity_states(f.level->temp_events.entities, p1());
    ASSERT_EQ(states.headers.size(), 2u);
    EXPECT_EQ(states.headers[1], (std::array<std::uint64_t, 2>{3, 4}));
    EXPECT_EQ(states.states[0].first, first.handle.number);
    // The second event in the second place: 172 + 12 = 184.
    EXPECT_EQ(word(states.states[1].second, p1(), "eType"), 184u);

    host::WorldRecordHooks hooks(*f.level);
    // The test does not touch the queue itself; freeing through the hooks has to take the entry
    // out and leave the other event.
    entity::free_entity(f.table(), hooks, first.handle.number, first.handle.generation);
    ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
    EXPECT_EQ(f.level->temp_events.entities[0].event.event, 172);
}

TEST(TempEntityQueue, AFullTableDropsTheEventWithAWarning) {
    LevelFixture f(RULES_COD1_1_1);
    // Spawns until the table refuses. The handles are dropped but the entities stay live, so no
    // number is left for the event.
    while (f.table().spawn_entity(f.ctx)) {
    }
    // Opened once the table is full, so that it captures the warning from the call below.
    brov::testing::LogCapture log("temp_entity_full.log", "warn");
    TempEntityEvent e;
    e.event = 171;
    queue_temp_entity(*f.level, f.ctx, e);
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    EXPECT_NE(log.text().find("temp entity 171 dropped: entity table full"), std::string::npos);
}

// Seeded queues under each protocol whose length creeps upward and falls
// back, built one after another over the same kept states: the lead entries
// equal a fresh build, every kept state has room for a whole table's values
// from the start, a state's values keep their room from queue to queue, and
// the lists grow by half again rather than one most at a time.
TEST(TempEntityState, KeptStatesGrowAheadOfACreepingQueueAndKeepTheirRoom) {
    for (const WireProtocol* protocol : {&p1(), &p22(), &p118()}) {
        SCOPED_TRACE(protocol->number);
        // Seeded anew for each protocol, so that all three see the same run of queues.
        std::mt19937 random(378);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        // New for each protocol, so the room reserved for a state is measured against one table
        // size throughout.
        TempEntityStates kept;
        std::size_t growths = 0;
        // The address of each state's values as first seen. A later difference means the values
        // were allocated again.
        std::vector<const std::uint32_t*> rooms;
        for (int round = 0; round < 80; ++round) {
            SCOPED_TRACE(round);
            // The base length rises by one every three rounds, from 0 to 26, and the random part
            // lets a queue be up to 4 longer, so lengths go up and down but never pass 30.
            TempEntityList queue(static_cast<std::size_t>(round / 3 + pick(0, 4)));
            for (QueuedTempEntity& q : queue) {
                q.event.event = pick(0, 1) == 0 ? EVENT_PLAY_FX_FOR_TEST : pick(1, 80);
                q.event.eventParm = pick(0, 255);
                q.event.extra_present = pick(0, 1);
                q.event.extra_b = pick(-5, 5);
                q.event.vector_present = pick(0, 1) == 1;
                q.event.vector = {static_cast<float>(pick(-99, 99)) / 4.0f, 1.0f, -2.0f};
                q.event.origin = {static_cast<float>(pick(-999, 999)) / 8.0f, 0.5f, -0.5f};
                q.event.header = {static_cast<std::uint64_t>(pick(0, 2)),
                                  static_cast<std::uint64_t>(pick(0, 63))};
                q.handle.number = static_cast<std::uint32_t>(pick(64, 1023));
            }
            const std::size_t held = kept.states.size();
            const std::size_t count = build_temp_entity_states_into(queue, *protocol, kept);
            // Counts the rounds in which the list had to grow, not the states added.
            if (kept.states.size() != held) ++growths;
            const TempEntityStates fresh = build_temp_entity_states(queue, *protocol);
            ASSERT_EQ(count, queue.size());
            ASSERT_EQ(fresh.states.size(), count);
            ASSERT_EQ(kept.headers.size(), kept.states.size());
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(kept.headers[i], fresh.headers[i]);
                EXPECT_EQ(kept.states[i].first, fresh.states[i].first);
                EXPECT_EQ(kept.states[i].second.values, fresh.states[i].second.values);
            }
            for (std::size_t i = 0; i < kept.states.size(); ++i) {
                const wire::NetfieldValues& values = kept.states[i].second.values;
                EXPECT_GE(values.capacity(), protocol->entity.size());
                if (i < rooms.size()) {
                    // Holds only if refilling stays within the reserved room and growing the outer
                    // list moves the values without copying them.
                    EXPECT_EQ(values.data(), rooms[i]);
                } else {
                    rooms.push_back(values.data());
                }
            }
        }
        // The last round is 79, and 79 / 3 = 26 is its shortest possible queue.
        EXPECT_GE(kept.states.size(), 26u);
        // At the slowest the list grows to 1, 3, 6, 10, 16, 25 and 39, seven times, and 39 covers
        // the longest queue of 30. Growing to each new most exactly could take far more.
        EXPECT_LE(growths, 8u);
    }
}

}  // namespace
}  // namespace brov::game::temp_entity

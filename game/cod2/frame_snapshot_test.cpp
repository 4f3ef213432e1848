#include "game/cod2/frame_snapshot.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "cod2/trajectory.h"
#include "game/host/client_fields.h"
#include "game/host/level_state_testing.h"
#include "game/wire/hud_records.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

TEST(Cod2FrameSnapshot, EventTimesExpireOnlyOnceThePastIsReached) {
    struct Case {
        std::int32_t event_time;
        std::int32_t t;
        std::int32_t after;
    };
    const Case cases[] = {
        {5000, 5000, 5000},  // the frame's own time is kept
        {4999, 5000, 0},     // one before is cleared
        {5001, 5000, 5001},
        {0, 5000, 0},
        {-7, 5000, -7},  // 0 or below is untouched
        // The difference wraps: a clock just past the wrap has passed it.
        {INT_MAX - 5, INT_MIN + 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event_time);
        EXPECT_EQ(cod2_expire_event_time(c.event_time, c.t), c.after);
    }
}

TEST(Cod2FrameSnapshot, BuildingTheSnapshotExpiresTheLiveEntitiesEventTimes) {
    level::testing::LevelFixture f{RULES_COD2};
    const entity::EntityHandle kept = f.spawn();
    const entity::EntityHandle cleared = f.spawn();
    const entity::EntityHandle none = f.spawn();
    const entity::EntityHandle freed = f.spawn();
    Cod2EventTimes times;
    times.set(kept.number, kept.generation, 5000);
    times.set(cleared.number, cleared.generation, 4999);
    times.set(none.number, none.generation, -3);
    times.set(freed.number, freed.generation, 6000);
    f.table().release_entity_number(freed.number, freed.generation);
    const std::vector<std::optional<Cod2ClientRecord>> records;
    (void)cod2_build_frame_snapshot(f.atoms, f.heap, *f.level, records, {}, times, 5000);
    EXPECT_EQ(times.get(kept.number, kept.generation), 5000);
    EXPECT_EQ(times.get(cleared.number, cleared.generation), 0);
    EXPECT_EQ(times.get(none.number, none.generation), -3);
    // A freed entity's time is forgotten, so its number's next entity starts
    // without one.
    EXPECT_EQ(times.get(freed.number, freed.generation), 0);
    times.set(kept.number, kept.generation + 1, 0);
    EXPECT_EQ(times.get(kept.number, kept.generation), 0);
}

TEST(Cod2FrameSnapshot, EventTimesAnswerAsAMapByNumberOverSeededSetsFreesAndExpiries) {
    // Numbers freed and spawned again (a new generation on an old number),
    // set in any order, against a map of (generation, time) by number that
    // expires and forgets exactly as the frame does.
    level::testing::LevelFixture f{RULES_COD2};
    std::mt19937 random(12402);
    std::vector<entity::EntityHandle> live;
    std::vector<entity::EntityHandle> seen;
    for (int i = 0; i < 24; ++i) live.push_back(f.spawn());
    seen = live;
    Cod2EventTimes times;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::int32_t>> model;
    std::int32_t t = 1000;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t pick = random() % 10;
        if (pick < 5 && !live.empty()) {
            const entity::EntityHandle h = live[random() % live.size()];
            const std::int32_t time = t + static_cast<std::int32_t>(random() % 200) - 50;
            times.set(h.number, h.generation, time);
            model.insert_or_assign(h.number, std::pair{h.generation, time});
        } else if (pick < 7 && !live.empty()) {
            const std::size_t k = random() % live.size();
            f.table().release_entity_number(live[k].number, live[k].generation);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (pick < 8) {
            live.push_back(f.spawn());
            seen.push_back(live.back());
        } else {
            t += static_cast<std::int32_t>(random() % 60);
            times.expire(*f.level, t);
            for (auto it = model.begin(); it != model.end();) {
                if (f.table().get(it->first, it->second.first) == nullptr) {
                    it = model.erase(it);
                    continue;
                }
                it->second.second = cod2_expire_event_time(it->second.second, t);
                ++it;
            }
        }
        for (const entity::EntityHandle h : seen) {
            const auto it = model.find(h.number);
            const std::int32_t expected =
                it != model.end() && it->second.first == h.generation ? it->second.second : 0;
            ASSERT_EQ(times.get(h.number, h.generation), expected) << h.number << "/" << h.generation;
        }
    }
}

// The states a snapshot visits, in its order, as (number, words) pairs.
template <typename Snapshot>
std::vector<std::pair<std::uint32_t, Cod2EntityStateRecord>> visited(const Snapshot& snapshot) {
    std::vector<std::pair<std::uint32_t, Cod2EntityStateRecord>> out;
    for (const auto& [number, record] : snapshot) out.emplace_back(number, record);
    return out;
}

TEST(Cod2FrameSnapshot, AKeptSnapshotVisitsWhatAFreshMapWouldFrameAfterFrame) {
    // Numbers below and past the direct ones, written again within a frame
    // and left out of later frames.
    std::mt19937 random(12401);
    Cod2FrameSnapshot kept;
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        kept.clear();
        std::map<std::uint32_t, Cod2EntityStateRecord> fresh;
        const int writes = static_cast<int>(random() % 40);
        for (int w = 0; w < writes; ++w) {
            const std::uint32_t number = random() % 8 == 0 ? 1024 + random() % 8 : random() % 90;
            Cod2EntityStateRecord record;
            record.state.number = number;
            record.state.words[random() % record.state.words.size()] = static_cast<std::uint32_t>(random());
            record.flag = random() % 2 == 0;
            if (random() % 3 == 0) {
                // A word written into whatever the number holds: a new one
                // starts from a default record, never from an earlier
                // frame's state in its room.
                kept[number].second_word += 1;
                fresh[number].second_word += 1;
            } else {
                kept.insert_or_assign(number, record);
                fresh.insert_or_assign(number, record);
            }
        }
        EXPECT_EQ(kept.size(), fresh.size());
        EXPECT_EQ(kept.empty(), fresh.empty());
        EXPECT_EQ(visited(kept), visited(fresh));
    }
}

TEST(Cod2FrameSnapshot, BuiltOverTheLastFrameKeepsNoStateOfAPlayerGoneSince) {
    level::testing::LevelFixture f{RULES_COD2};
    std::vector<std::optional<Cod2ClientRecord>> records(4);
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        records[slot] = spectator_client_record(slot, {10.0f * static_cast<float>(slot), 0.0f, 0.0f}, {}, 0);
        records[slot]->ps.pm_type = PM_NORMAL;
    }
    Cod2EventTimes kept_times;
    Cod2EventTimes fresh_times;
    Cod2FrameSnapshot kept;
    cod2_build_frame_snapshot_into(f.atoms, f.heap, *f.level, records, {}, kept_times, 1000, kept);
    EXPECT_EQ(kept.size(), 4u);
    // Slot 1 leaves play, slot 2 leaves the server, slot 3 moves.
    records[1]->ps.pm_type = PM_SPECTATOR;
    records[2].reset();
    records[3]->ps.origin[0] = 99.0f;
    cod2_build_frame_snapshot_into(f.atoms, f.heap, *f.level, records, {}, kept_times, 1050, kept);
    const Cod2FrameSnapshot fresh =
        cod2_build_frame_snapshot(f.atoms, f.heap, *f.level, records, {}, fresh_times, 1050);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(visited(kept), visited(fresh));
}

// Each player's state in a frame carries its head icon words as the state
// of that player alone gives them, and as the field reader reads its client
// entity's "headicon" and "headiconteam" (low two bits); with and without
// the fields set, and for a player without a client entity.
TEST(Cod2FrameSnapshot, EachPlayersHeadIconWordsAreTheFieldReadersReads) {
    level::testing::LevelFixture f{RULES_COD2};
    std::vector<std::optional<Cod2ClientRecord>> records(5);
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        records[slot] = spectator_client_record(slot, {10.0f * static_cast<float>(slot), 0.0f, 0.0f}, {}, 0);
        records[slot]->ps.pm_type = PM_NORMAL;
    }
    struct Case {
        std::optional<std::int32_t> icon;
        std::optional<std::int32_t> team;
    };
    // Slot 4 has no client entity.
    const Case cases[] = {{3, 1}, {7, 6}, {std::nullopt, std::nullopt}, {-2, -1}};
    for (std::uint32_t slot = 0; slot < std::size(cases); ++slot) {
        const entity::EntityHandle h = f.client(slot);
        if (cases[slot].icon) f.level->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("headicon"),
                                                            gsc::Value::integer(*cases[slot].icon));
        if (cases[slot].team) f.level->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("headiconteam"),
                                                            gsc::Value::integer(*cases[slot].team));
    }
    Cod2EventTimes times;
    const Cod2FrameSnapshot frame = cod2_build_frame_snapshot(f.atoms, f.heap, *f.level, records, {}, times, 1000);
    const std::size_t icon_row = brov::cod2::entity_row_cod2("iHeadIcon");
    const std::size_t team_row = brov::cod2::entity_row_cod2("iHeadIconTeam");
    for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
        SCOPED_TRACE(slot);
        const std::optional<Cod2EntityStateRecord> alone = cod2_client_frame_state(*f.level, records, slot);
        ASSERT_TRUE(alone.has_value());
        const Cod2EntityStateRecord* in_frame = nullptr;
        for (const auto& [number, record] : frame) {
            if (number == slot) in_frame = &record;
        }
        ASSERT_NE(in_frame, nullptr);
        EXPECT_EQ(in_frame->state.words, alone->state.words);
        const std::optional<entity::EntityHandle> h = host::live_client_handle(*f.level, slot);
        ASSERT_EQ(h.has_value(), slot < std::size(cases));
        const auto read = [&](std::string_view name) {
            return h ? wire::hud_field_as_int(*f.level, h->number, h->generation, name) : 0;
        };
        EXPECT_EQ(in_frame->state.words[icon_row], static_cast<std::uint32_t>(read("headicon")));
        EXPECT_EQ(in_frame->state.words[team_row], static_cast<std::uint32_t>(read("headiconteam") & 0x3));
    }
}

// The entity copy a player keeps is its entity state's words, each as the
// signed field of its bits (negative coordinates and angles included),
// written over the copy it held; a player out of play keeps none.
TEST(Cod2FrameSnapshot, TheStoredEntityCopyIsThePlayersStateWordAsSignedFields) {
    level::testing::LevelFixture f{RULES_COD2};
    std::vector<std::optional<Cod2ClientRecord>> records(2);
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        records[slot] = spectator_client_record(slot, {-10.5f - static_cast<float>(slot), 300.0f, -4.0f}, {}, 0);
        records[slot]->ps.pm_type = PM_NORMAL;
        records[slot]->ps.viewangles = {-30.0f, -170.0f, 0.0f};
        records[slot]->ps.velocity = {-1.0f, 2.0f, -3.0f};
    }
    host::ClientGameState* client = f.level->client_record(0);
    ASSERT_NE(client, nullptr);
    client->weapon = 7;
    // A longer copy held from before is written over.
    client->entity_copy = host::EntityStateCopy{std::vector<std::int32_t>(200, -1), 99};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        records[0]->ps.origin[0] -= 1.0f;
        cod2_store_client_entity_copy(*f.level, *records[0], 0);
        const std::optional<Cod2EntityStateRecord> made = cod2_player_entity_state(*records[0], 0, 7);
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(client->entity_copy.has_value());
        const std::vector<std::int32_t>& fields = client->entity_copy->fields;
        ASSERT_EQ(fields.size(), made->state.words.size());
        bool negative = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i], static_cast<std::int32_t>(made->state.words[i])) << i;
            negative = negative || fields[i] < 0;
        }
        EXPECT_TRUE(negative);
        EXPECT_EQ(client->entity_copy->entity_type, 1);
    }
    records[0]->ps.pm_type = PM_SPECTATOR;
    cod2_store_client_entity_copy(*f.level, *records[0], 0);
    EXPECT_FALSE(client->entity_copy.has_value());
}

}  // namespace
}  // namespace brov::game::cod2

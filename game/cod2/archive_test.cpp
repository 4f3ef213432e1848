/*
 * Checks the archive's size limit, its sharing between neighbouring frames, the choice of players
 * to archive, and the blending of history positions. Sharing is tested by comparing pointers
 * rather than contents, so the helpers and tests allocate equal data separately and a match can
 * only come from cod2_archive_push.
 */
#include "game/cod2/archive.h"

#include <gtest/gtest.h>

#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

// Each call allocates new records and a new one-element entry list, even for equal arguments.
Cod2ArchivedFrame frame_with(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entities,
                             std::int32_t time) {
    Cod2ArchivedFrame f;
    for (const auto& [number, word] : entities) {
        Cod2EntityStateRecord r;
        r.state.number = number;
        r.state.words[0] = word;
        f.entities.emplace(number, std::make_shared<const Cod2EntityStateRecord>(r));
    }
    f.client_entries = std::make_shared<const std::vector<brov::cod2::ClientState>>(1);
    f.time = time;
    return f;
}

TEST(Cod2Archive, HoldsTheLast1200FramesAndCountsThemAll) {
    Cod2SnapshotArchive archive;
    // One push past the limit drops the frame of time 0, leaving time 50 at the front.
    for (int i = 0; i < 1201; ++i) (void)cod2_archive_push(archive, frame_with({}, i * 50));
    EXPECT_EQ(archive.frames.size(), 1200u);
    EXPECT_EQ(archive.count, 1201u);
    EXPECT_EQ(archive.frames.front()->time, 50);
    EXPECT_EQ(archive.frames.back()->time, 1200 * 50);
}

TEST(Cod2Archive, UnchangedRecordsEntriesAndArchivedHudAreShared) {
    Cod2SnapshotArchive archive;
    Cod2ArchivedFrame first = frame_with({{1, 10}, {2, 20}}, 0);
    Cod2ArchivedClient client;
    client.hud_archived = std::make_shared<const Cod2HudArray>();
    first.clients = {std::make_shared<const Cod2ArchivedClient>(client)};
    const auto a = cod2_archive_push(archive, std::move(first));

    // Entity 1 is unchanged, 2 has a new word and 3 has no earlier record, so only 1 can be
    // shared.
    Cod2ArchivedFrame second = frame_with({{1, 10}, {2, 21}, {3, 30}}, 50);
    Cod2ArchivedClient later;
    later.hud_archived = std::make_shared<const Cod2HudArray>();
    // Differs from the first frame so the test sees that taking over the HUD pointer keeps the
    // client's own stats.
    later.stats[0] = 5;
    second.clients = {std::make_shared<const Cod2ArchivedClient>(later)};
    const auto b = cod2_archive_push(archive, std::move(second));

    EXPECT_EQ(b->entities.at(1), a->entities.at(1));
    EXPECT_NE(b->entities.at(2), a->entities.at(2));
    EXPECT_EQ(b->client_entries, a->client_entries);
    EXPECT_EQ(b->clients[0]->hud_archived, a->clients[0]->hud_archived);
    EXPECT_EQ(b->clients[0]->stats[0], 5);

    Cod2ArchivedFrame third = frame_with({}, 100);
    // A list of another length cannot be shared, even though its entries are all default ones.
    third.client_entries = std::make_shared<const std::vector<brov::cod2::ClientState>>(2);
    Cod2HudArray changed{};
    changed[0][1] = 1;
    Cod2ArchivedClient other;
    other.hud_archived = std::make_shared<const Cod2HudArray>(changed);
    third.clients = {std::make_shared<const Cod2ArchivedClient>(other)};
    const auto c = cod2_archive_push(archive, std::move(third));
    EXPECT_NE(c->client_entries, b->client_entries);
    EXPECT_NE(c->clients[0]->hud_archived, b->clients[0]->hud_archived);
}

TEST(Cod2Archive, OnlyPlayersInTheGameWithAnEntryAreArchived) {
    level::testing::LevelFixture f(RULES_COD2);
    std::vector<std::optional<Cod2ClientRecord>> records(4);
    // All four slots start out as eligible players; the lines below then take away one condition
    // each from slots 1, 2 and 3, leaving slot 0 as the one expected.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        records[slot] = spectator_client_record(slot, {}, {}, 0);
        records[slot]->ps.pm_type = PM_NORMAL;
        records[slot]->ps.pm_flags = PMF_IN_PLAY;
        f.level->clients.records[slot].state = 0;
    }
    records[1]->follow_mode = FOLLOW_TARGET;   // following
    records[2]->ps.pm_flags = PMF_SPECTATOR;  // not in the game
    std::vector<brov::cod2::ClientState> entries(3);
    for (std::uint32_t i = 0; i < 3; ++i) entries[i].number = i;  // slot 3 has none
    Cod2SnapshotArchive archive;
    const std::vector<objective::ObjectiveSlots> objectives;
    const Cod2FrameStateWorld world{*f.level, records, objectives};
    Cod2FrameSnapshot snapshot;
    snapshot[0] = Cod2EntityStateRecord{};
    // The archive is still disabled, so this call must leave it empty; the same call is repeated
    // once it is enabled.
    cod2_archive_frame(archive, world, snapshot, entries, [](std::size_t) { return 1u; }, 500);
    EXPECT_TRUE(archive.frames.empty());
    archive.enabled = true;
    cod2_archive_frame(archive, world, snapshot, entries, [](std::size_t) { return 1u; }, 500);
    ASSERT_EQ(archive.frames.size(), 1u);
    const Cod2ArchivedFrame& frame = *archive.frames.back();
    // The list covers every record, with null for those passed over, so slots keep their index.
    ASSERT_EQ(frame.clients.size(), 4u);
    EXPECT_TRUE(frame.clients[0]);
    EXPECT_EQ(frame.clients[0]->team, 1u);
    EXPECT_FALSE(frame.clients[1]);
    EXPECT_FALSE(frame.clients[2]);
    EXPECT_FALSE(frame.clients[3]);
    EXPECT_EQ(frame.time, 500);
    // The entity snapshot and the entry list are stored whole, regardless of which players
    // qualified.
    EXPECT_EQ(frame.entities.size(), 1u);
    EXPECT_EQ(frame.client_entries->size(), 3u);
}

// Newest first, as the lookup expects. The x position is ten times the frame's index, so a result
// shows which frames it came from: 40 means index 4 alone.
std::vector<Cod2HistoryFrame> history(std::int32_t now, std::int32_t period, std::size_t frames) {
    std::vector<Cod2HistoryFrame> h(frames);
    for (std::size_t e = 0; e < frames; ++e) {
        h[e].time = now - static_cast<std::int32_t>(e) * period;
        h[e].samples = {{1, {static_cast<float>(e) * 10.0f, 0.0f, 0.0f}}};
    }
    return h;
}

TEST(Cod2HistoryPosition, BlendsTheOlderAndNewerSamples) {
    // Twelve frames reach back 550 ms. The 20 fps passed below agrees with the 50 ms period;
    // otherwise index and time would not match.
    const std::vector<Cod2HistoryFrame> h = history(1000, 50, 12);
    // u = 2: older at e = 4, newer at e = 3, m = 0.
    EXPECT_EQ(cod2_history_position(1000, 900, 50, h, 20, 0), (std::array<float, 3>{40.0f, 0.0f, 0.0f}));
    // u = 1: older at e = 3, newer at e = 2, m = 10 / 50.
    const auto blended = cod2_history_position(1000, 910, 50, h, 20, 0);
    ASSERT_TRUE(blended);
    EXPECT_FLOAT_EQ((*blended)[0], 30.0f * 0.8f + 20.0f * 0.2f);
    // Only newer samples: the newer alone.
    const std::vector<Cod2HistoryFrame> short_history = history(1000, 50, 4);
    EXPECT_EQ(cod2_history_position(1000, 900, 50, short_history, 20, 0), (std::array<float, 3>{30.0f, 0.0f, 0.0f}));
    // An entity with no sample: none.
    EXPECT_FALSE(cod2_history_position(1000, 900, 50, h, 20, 1));
}

}  // namespace
}  // namespace brov::game::cod2

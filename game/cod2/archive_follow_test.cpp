/*
 * Fills archives through cod2_archive_push and reads them back through the reader, covering frame
 * numbering after old frames drop out, slots without data, and the spectators' delayed lookup.
 * Each frame carries its own index as the client's x origin, so the origin read back tells which
 * frame was found.
 */
#include "game/cod2/archive_follow.h"

#include <gtest/gtest.h>

#include <variant>

namespace brov::game::cod2 {
namespace {

// A frame at `time` archiving client 1 at (x, 0, 0) with team 2.
Cod2ArchivedFrame frame_with_client_at(float x, std::int32_t time) {
    brov::cod2::Cod2PlayerState ps;
    ps.origin = {x, 0.0f, 0.0f};
    Cod2FrameState state;
    state.fields = brov::cod2::player_state_words(ps);
    state.stats[3] = 7;
    // Set to a nonzero value so that reading back 0 shows it was left out.
    state.hud_current[0][0] = 5;
    Cod2ArchivedFrame frame;
    // Slot 0 stays null, which gives the tests a slot that exists but was not archived.
    frame.clients.resize(2);
    frame.clients[1] = std::make_shared<const Cod2ArchivedClient>(cod2_archived_client(state, 2));
    frame.time = time;
    return frame;
}

TEST(Cod2SnapshotArchiveReader, CountsFramesFromTheFirstEverArchived) {
    Cod2SnapshotArchive archive;
    archive.enabled = true;
    // Five frames more than the archive holds, so absolute numbers and deque indices differ by 5.
    for (std::size_t i = 0; i < COD2_ARCHIVE_FRAMES + 5; ++i)
        cod2_archive_push(archive, frame_with_client_at(static_cast<float>(i), static_cast<std::int32_t>(i) * 50));
    const Cod2SnapshotArchiveReader reader(archive);
    EXPECT_TRUE(reader.enabled());
    EXPECT_EQ(reader.frames_archived(), 1205);
    EXPECT_EQ(reader.frames_held(), 1200);
    // Frames 0 to 4 have left the ring, 1205 is not archived yet.
    EXPECT_FALSE(reader.client_entry(4, 1));
    EXPECT_FALSE(reader.client_entry(1205, 1));
    EXPECT_FALSE(reader.client_entry(-1, 1));
    // Frame 1000 was pushed with x 1000 and time 1000 * 50 = 50000.
    const std::optional<Cod2ClientArchive::Entry> entry = reader.client_entry(1000, 1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(frame_state_origin(entry->state)[0], 1000.0f);
    EXPECT_EQ(entry->team, 2u);
    EXPECT_EQ(entry->time, 50000);
    EXPECT_EQ(frame_state_from_bytes(entry->state).stats[3], 7);
    // The current HUD elements are not archived.
    EXPECT_EQ(frame_state_from_bytes(entry->state).hud_current[0][0], 0u);
}

TEST(Cod2SnapshotArchiveReader, ASlotTheFrameDidNotArchiveHasNoEntry) {
    Cod2SnapshotArchive archive;
    // The push and client_entry work although the archive is disabled; the flag is only reported.
    cod2_archive_push(archive, frame_with_client_at(1.0f, 0));
    const Cod2SnapshotArchiveReader reader(archive);
    EXPECT_FALSE(reader.enabled());
    // Slot 0 is within the frame's list but null, while slot 2 lies past its end.
    EXPECT_FALSE(reader.client_entry(0, 0));
    EXPECT_FALSE(reader.client_entry(0, 2));
    EXPECT_TRUE(reader.client_entry(0, 1));
}

TEST(Cod2SnapshotArchiveReader, TheFollowLooksBackTheArchiveTimeInFrames) {
    Cod2SnapshotArchive archive;
    archive.enabled = true;
    for (int i = 0; i < 100; ++i) cod2_archive_push(archive, frame_with_client_at(static_cast<float>(i), i * 50));
    const Cod2SnapshotArchiveReader reader(archive);
    // At 50 ms a frame, 2000 ms is 40 frames, and 100 - 40 = 60.
    std::int64_t delay = 2000;
    ArchiveLookup found = find_archived_client_state(&reader, true, 1, delay, 5000);
    ASSERT_TRUE(std::holds_alternative<ArchiveFound>(found));
    // 40 frames before the 100 archived.
    EXPECT_EQ(frame_state_origin(*std::get<ArchiveFound>(found).state)[0], 60.0f);
    EXPECT_EQ(delay, 2000);
}

}  // namespace
}  // namespace brov::game::cod2

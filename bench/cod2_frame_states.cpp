// The CoD2 snapshot records of one server frame for 64 players: the frame
// snapshot (64 player states and 436 temp entities, 500 entity states) and
// the 64 frame states, each with 31 archived and 31 current HUD elements.
// `frame_share` is that work as a share of the 50 ms server frame. The
// archive push is timed with its sharing against a push that copies every
// record of the same frame into fresh shared records; `share_vs_copy` is
// the ratio of the two times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "game/cod2/archive.h"
#include "game/cod2/frame_snapshot.h"
#include "game/cod2/frame_state.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace {

namespace c2 = brov::game::cod2;
namespace level = brov::game::level;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PLAYERS = 64;
// Derived from PLAYERS so that players and temp entities together stay at 500 when the player
// count changes.
constexpr std::size_t TEMP_ENTITIES = 500 - PLAYERS;

// Holds the level and the per-client lists that the record builders read. The lists are indexed by
// slot and must all have PLAYERS entries.
struct World {
    level::testing::LevelFixture f{brov::game::RULES_COD2};
    std::vector<std::optional<c2::Cod2ClientRecord>> records;
    std::vector<brov::game::objective::ObjectiveSlots> objectives;
    std::vector<brov::cod2::ClientState> entries;
    c2::Cod2EventTimes event_times;

    World() {
        records.resize(PLAYERS);
        for (std::size_t slot = 0; slot < PLAYERS; ++slot) {
            records[slot] = c2::spectator_client_record(slot, {static_cast<float>(slot), 0.0f, 0.0f}, {}, 0);
            // The record starts as a spectator's; these two assignments turn it into one of a
            // player in play, so they must come after it is built.
            records[slot]->ps.pm_type = c2::PM_NORMAL;
            records[slot]->ps.pm_flags = c2::PMF_IN_PLAY;
            f.level->clients.records[slot].state = 0;
            entries.push_back(c2::cod2_client_name_entry(slot, "player"));
        }
        objectives.resize(PLAYERS);
        for (int i = 0; i < 62; ++i) {
            const brov::game::entity::EntityHandle h = f.hud();
            brov::game::entity::HudElem& e = *f.table().hud_elem(h.number, h.generation);
            e.fields.type = 1;
            // The index of the "archived" cell is looked up by name instead of being fixed here.
            // Elements 0 to 30 get 1 and elements 31 to 61 get 0, which makes the even split of 31
            // and 31.
            const brov::game::entity::FieldLookups lookups = f.level->field_lookups();
            const brov::game::entity::FieldInfo info = lookups.hud(*lookups.maps, "archived");
            e.cells.at(info.index) = brov::gsc::Value::integer(i < 31 ? 1 : 0);
        }
        for (std::size_t i = 0; i < TEMP_ENTITIES; ++i) {
            brov::game::temp_entity::QueuedTempEntity q;
            q.event.event = 191;
            // Numbers start after the player slots, so the temp entities take 64 to 499 and never
            // collide with a client's number.
            q.handle.number = static_cast<std::uint32_t>(PLAYERS + i);
            f.level->temp_events.entities.push_back(q);
        }
    }
    c2::Cod2FrameStateWorld states() { return {*f.level, records, objectives}; }
};

// Built on the first call and then shared by every benchmark here. A change one of them makes to
// the level stays for those that run later, so it has to be undone or be harmless to them.
World& world() {
    static World w;
    return w;
}

void BM_Cod2FrameRecords(benchmark::State& state) {
    World& w = world();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        c2::Cod2FrameSnapshot snapshot =
            c2::cod2_build_frame_snapshot(w.f.atoms, w.f.heap, *w.f.level, w.records, {}, w.event_times, 0);
        benchmark::DoNotOptimize(snapshot);
        for (std::size_t slot = 0; slot < PLAYERS; ++slot) {
            std::optional<c2::Cod2FrameState> s = c2::cod2_build_player_state(w.states(), slot, 1);
            benchmark::DoNotOptimize(s);
        }
        // The sum is taken before the snapshot leaves scope, so freeing the snapshot is not timed,
        // while each player state is freed inside the inner loop and is.
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Average seconds per iteration over the 50 ms frame: 1 ms per iteration gives 0.02.
    state.counters["frame_share"] = seconds / static_cast<double>(state.iterations()) / 0.050;
}
BENCHMARK(BM_Cod2FrameRecords)->Unit(benchmark::kMicrosecond);

// The 64 frame states alone, each built over the one its client's ring
// frame kept 32 messages back, as a snapshot builds them: with the 62 HUD
// elements in view (argument 1) or none of them, the level's usual case
// (argument 0: every element is another team's).
void BM_Cod2FrameStatesInto(benchmark::State& state) {
    // The elements belong to the shared world, so their owner team is changed before the loop and
    // put back after it, both outside the timing.
    World& w = world();
    const bool huds = state.range(0) != 0;
    const auto own_teams = [&](std::uint32_t team) {
        for (const brov::gsc::EntId h : w.f.table().hud_slab().live_handles())
            w.f.table().hud_elem(h.number, h.generation)->fields.teamOwner = team;
    };
    if (!huds) own_teams(2);
    constexpr std::size_t RING = 32;
    // Each client owns 32 neighbouring states, 2048 in all, allocated before timing starts. Slot 2
    // in frame 33 writes to 2 * 32 + 1 = 65. The first 32 iterations fill fresh states; from then
    // on each build overwrites one left by an earlier iteration.
    std::vector<c2::Cod2FrameState> ring(PLAYERS * RING);
    std::size_t frame = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t slot = 0; slot < PLAYERS; ++slot) {
            c2::Cod2FrameState& out = ring[slot * RING + frame % RING];
            benchmark::DoNotOptimize(c2::cod2_build_player_state_into(w.states(), slot, 1, out));
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++frame;
    }
    // Without this the run with argument 1, which comes second, would still find every element
    // owned by team 2.
    if (!huds) own_teams(0);
    state.counters["frame_share"] = seconds / static_cast<double>(state.iterations()) / 0.050;
}
BENCHMARK(BM_Cod2FrameStatesInto)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Cod2ArchivePush(benchmark::State& state) {
    World& w = world();
    // Empties the queue of the shared world for good, so a benchmark that needs the temp entities,
    // such as BM_Cod2FrameRecords, has to run before this one.
    w.f.level->temp_events.entities.clear();
    // Built once, outside the timing, and given to both pushes in every iteration, so the two sums
    // compare only the archiving of one and the same unchanged frame.
    const c2::Cod2FrameSnapshot snapshot =
        c2::cod2_build_frame_snapshot(w.f.atoms, w.f.heap, *w.f.level, w.records, {}, w.event_times, 0);
    c2::Cod2SnapshotArchive shared;
    shared.enabled = true;
    std::vector<std::shared_ptr<const c2::Cod2ArchivedFrame>> copied;
    double share_seconds = 0.0;
    double copy_seconds = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        c2::cod2_archive_frame(shared, w.states(), snapshot, w.entries, [](std::size_t) { return 1u; }, 0);
        share_seconds += std::chrono::duration<double>(Clock::now() - start).count();

        // The clock restarts here, so the copying side does not carry the time of the shared push.
        start = Clock::now();
        c2::Cod2ArchivedFrame frame;
        for (const auto& [number, record] : snapshot)
            frame.entities.emplace(number, std::make_shared<const c2::Cod2EntityStateRecord>(record));
        frame.client_entries = std::make_shared<const std::vector<brov::cod2::ClientState>>(w.entries);
        for (std::size_t slot = 0; slot < PLAYERS; ++slot) {
            // A slot for which no state is built adds nothing, so positions in the client list
            // match slots only when every slot yields one.
            if (auto s = c2::cod2_build_player_state(w.states(), slot, 1))
                frame.clients.push_back(std::make_shared<const c2::Cod2ArchivedClient>(c2::cod2_archived_client(*s, 1)));
        }
        // The finished frame is moved into its shared pointer, so its maps and lists are not
        // copied a second time.
        copied.push_back(std::make_shared<const c2::Cod2ArchivedFrame>(std::move(frame)));
        // Keeps the list at COD2_ARCHIVE_FRAMES at most. Dropping the oldest pointer frees that
        // frame's records, and this cost counts towards the copying side.
        if (copied.size() > c2::COD2_ARCHIVE_FRAMES) copied.erase(copied.begin());
        copy_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Below 1 the shared push is the cheaper one: 2 ms against 8 ms gives 0.25. With no copying
    // time measured the counter is 0.
    state.counters["share_vs_copy"] = copy_seconds > 0.0 ? share_seconds / copy_seconds : 0.0;
}
BENCHMARK(BM_Cod2ArchivePush)->Unit(benchmark::kMicrosecond);

}  // namespace

/*
 * Pushes one frame of game state at a time into a bounded archive and looks up past positions for
 * entities. cod2_archive_frame gathers the eligible players, temp entities, client entries and
 * entity records into a fresh frame, then hands it to cod2_archive_push. The push compares that
 * frame with the newest one held and swaps equal parts for the pointers already stored, so it has
 * to run before the frame becomes const. The history lookup is separate: it works only on the span
 * its caller passes and touches no archive.
 */
#include "game/cod2/archive.h"

#include <algorithm>

#include "base/internal_error.h"
#include "game/host/game_host.h"

namespace brov::game::cod2 {

namespace {

// Order matters: the same entries in a different sequence count as a change.
bool same_entries(const std::vector<brov::cod2::ClientState>& a, const std::vector<brov::cod2::ClientState>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].words != b[i].words || a[i].number != b[i].number) return false;
    return true;
}

// Equal pointers, two nulls included, skip the deep comparison; one null against a value is
// unequal.
template <typename T>
bool same_shared(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    if (a == b) return true;
    return a && b && *a == *b;
}

// Whether the history has a present sample of `k` at `ms` back from the
// newest frame; the sample when it has.
const Cod2HistorySample* sample_at(std::int64_t ms, std::int32_t now, std::int32_t period,
                                   std::span<const Cod2HistoryFrame> history, std::int32_t fps, std::size_t k) {
    // Turns an age into a frame index: at 20 fps, 200 ms gives 4000 / 1000 = 4. Index 0 is the
    // newest frame.
    const std::int64_t scaled = static_cast<std::int64_t>(fps) * ms;
    // Division truncates toward zero, so products from -999 to -1 still land on index 0.
    if (scaled < -999) return nullptr;
    const std::int64_t e = scaled / 1000;
    if (e < 0 || static_cast<std::uint64_t>(e) >= history.size()) return nullptr;
    const Cod2HistoryFrame& frame = history[static_cast<std::size_t>(e)];
    // The time must match exactly. With now 1000 and period 50, index 4 has to hold time 800, or
    // the sample is treated as absent.
    if (static_cast<std::int64_t>(frame.time) != static_cast<std::int64_t>(now) - e * period) return nullptr;
    if (k >= frame.samples.size() || frame.samples[k].present != 1) return nullptr;
    return &frame.samples[k];
}

}  // namespace

// ps_array_a becomes ammo and ps_array_b becomes clip; Cod2SnapshotArchiveReader::client_entry
// reverses this mapping, so the two must change together.
Cod2ArchivedClient cod2_archived_client(const Cod2FrameState& state, std::uint32_t team) {
    Cod2ArchivedClient out;
    out.hud_archived = std::make_shared<const Cod2HudArray>(state.hud_archival);
    out.stats = state.stats;
    out.ammo = state.ps_array_a;
    out.clip = state.ps_array_b;
    out.objectives = state.objectives;
    out.fields = state.fields;
    out.team = team;
    return out;
}

// Does not look at archive.enabled; cod2_archive_frame does that. The returned pointer keeps the
// frame alive even after the archive drops it.
std::shared_ptr<const Cod2ArchivedFrame> cod2_archive_push(Cod2SnapshotArchive& archive, Cod2ArchivedFrame frame) {
    if (!archive.frames.empty()) {
        const Cod2ArchivedFrame& newest = *archive.frames.back();
        // Only the newest frame is compared, so a record that goes from A to B and back to A is
        // stored three times, while one that stays at A is stored once.
        for (auto& [number, record] : frame.entities) {
            const auto it = newest.entities.find(number);
            if (it != newest.entities.end() && same_shared(it->second, record)) record = it->second;
        }
        if (frame.client_entries && newest.client_entries &&
            (frame.client_entries == newest.client_entries ||
             same_entries(*frame.client_entries, *newest.client_entries))) {
            frame.client_entries = newest.client_entries;
        }
        // Slots beyond the shorter list have no counterpart and keep their own HUD array.
        const std::size_t both = std::min(frame.clients.size(), newest.clients.size());
        for (std::size_t slot = 0; slot < both; ++slot) {
            std::shared_ptr<const Cod2ArchivedClient>& mine = frame.clients[slot];
            const std::shared_ptr<const Cod2ArchivedClient>& theirs = newest.clients[slot];
            if (!mine || !theirs || mine->hud_archived == theirs->hud_archived) continue;
            if (!same_shared(mine->hud_archived, theirs->hud_archived)) continue;
            // A state something else shares is copied before it changes.
            auto changed = std::make_shared<Cod2ArchivedClient>(*mine);
            changed->hud_archived = theirs->hud_archived;
            mine = std::move(changed);
        }
    }
    // Dropping before appending keeps the deque at 1200 or fewer. The reference to the newest
    // frame is no longer used at this point.
    if (archive.frames.size() >= COD2_ARCHIVE_FRAMES) archive.frames.pop_front();
    auto stored = std::make_shared<const Cod2ArchivedFrame>(std::move(frame));
    archive.frames.push_back(stored);
    // Not reduced when a frame drops out, so count minus the number held is the absolute number of
    // the oldest frame.
    ++archive.count;
    return stored;
}

void cod2_archive_frame(Cod2SnapshotArchive& archive, const Cod2FrameStateWorld& world,
                        const Cod2FrameSnapshot& snapshot, std::span<const brov::cod2::ClientState> client_entries,
                        const std::function<std::uint32_t(std::size_t)>& team_of, std::int32_t time) {
    if (!archive.enabled) return;
    Cod2ArchivedFrame frame;
    // Sized to all records so that a slot indexes directly; slots skipped below stay null.
    frame.clients.resize(world.records.size());
    for (std::size_t slot = 0; slot < world.records.size(); ++slot) {
        const std::optional<Cod2ClientRecord>& rec = world.records[slot];
        if (!rec || rec->follow_mode != FOLLOW_NONE || (rec->ps.pm_flags & PMF_IN_PLAY) == 0) continue;
        // The entry's number is matched to the slot, since its place in the list need not be the
        // slot.
        const bool has_entry = std::any_of(client_entries.begin(), client_entries.end(),
                                           [&](const brov::cod2::ClientState& e) { return e.number == slot; });
        if (!has_entry) continue;
        const std::uint32_t team = team_of(slot);
        if (const std::optional<Cod2FrameState> state = cod2_build_player_state(world, slot, team))
            frame.clients[slot] = std::make_shared<const Cod2ArchivedClient>(cod2_archived_client(*state, team));
    }
    for (const temp_entity::QueuedTempEntity& queued : world.host.temp_events.entities)
        frame.temp_entities.emplace_back(queued.handle.number, queued.event.header);
    // Copied because the span does not own its entries and the archive outlives this call.
    frame.client_entries =
        std::make_shared<const std::vector<brov::cod2::ClientState>>(client_entries.begin(), client_entries.end());
    for (const auto& [number, record] : snapshot)
        frame.entities.emplace(number, std::make_shared<const Cod2EntityStateRecord>(record));
    frame.time = time;
    (void)cod2_archive_push(archive, std::move(frame));
}

std::optional<std::array<float, 3>> cod2_history_position(std::int32_t now, std::int32_t b, std::int32_t period,
                                                          std::span<const Cod2HistoryFrame> history, std::int32_t fps,
                                                          std::size_t k) {
    // Checked ahead of the modulo and divisions by the period, which are undefined for zero.
    if (period <= 0) internal_error("history period of zero or less");
    const std::int64_t p = period;
    // Whole periods from b up to now rounded down to a period: now 1000, b 910, period 50 gives 90
    // / 50 = 1.
    const std::int64_t u = (static_cast<std::int64_t>(now) - now % p - b) / p;
    const Cod2HistorySample* older = nullptr;
    std::int64_t older_ms = 0;
    // Searches up to ten periods, moving further into the past until a sample is present.
    for (std::int64_t i = 0; i < 10 && older == nullptr; ++i) {
        older_ms = (u + 2 + i) * p;
        older = sample_at(older_ms, now, period, history, fps, k);
    }
    const Cod2HistorySample* newer = nullptr;
    std::int64_t newer_ms = 0;
    // Starts one period nearer to now than the older search and moves toward now, so the two never
    // pick the same age.
    for (std::int64_t i = 0; i < 10 && newer == nullptr; ++i) {
        newer_ms = (u + 1 - i) * p;
        newer = sample_at(newer_ms, now, period, history, fps, k);
    }
    if (older == nullptr && newer == nullptr) return std::nullopt;
    if (older == nullptr) return newer->position;
    if (newer == nullptr) return older->position;
    // The divisor is at least one period, as older_ms starts above newer_ms and they only move
    // apart. For b 910 and period 50, m is 10 / 50 = 0.2, which weights the newer sample by 0.2.
    const float m = static_cast<float>(b % p) / static_cast<float>(older_ms - newer_ms);
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double blended = static_cast<double>(older->position[i]) * (1.0 - static_cast<double>(m)) +
                               static_cast<double>(newer->position[i]) * static_cast<double>(m);
        out[i] = static_cast<float>(blended);
    }
    return out;
}

}  // namespace brov::game::cod2

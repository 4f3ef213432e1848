#pragma once
// List builders of the CoD4 host's frame: the shared, angle-quantized copies
// of every client's snapshot record, the split of timed entities into those
// due now and those still pending, the (score, client) pairs of
// `updatedmscores`, and the copies of the clients' stats blocks that a map
// restart keeps. Main thread only (the default snapshot copy is built once,
// from any thread).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cod4/net/wire.h"
#include "game/cod4/host_state.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc::vm {
class ScriptCtx;
}

namespace brov::game::cod4 {

// A client's snapshot record is its CoD4 player state; a frame's copy is
// shared and never changed.
using SnapshotCopyCod4 = std::shared_ptr<const brov::cod4::PlayerStateWireCod4>;
using SnapshotCopiesCod4 = std::vector<std::optional<SnapshotCopyCod4>>;

// The copy of a zeroed player state, made once.
const SnapshotCopyCod4& default_snapshot_copy_cod4();

// Appends one copy per record (none for an absent client), `records[i]`
// being slot `start_slot + i`. Each copy's angle slots are quantized against
// the previous frame's copy of that slot when it has bit 0x4 of
// `otherFlags` (slot 5), else against the zeroed default.
void quantized_player_state_copies_cod4(std::span<const std::optional<brov::cod4::PlayerStateWireCod4>> records,
                                        std::size_t start_slot, const SnapshotCopiesCod4& previous,
                                        SnapshotCopiesCod4& out);

// (due, pending): a record is pending while its time is after `now_ms`;
// both lists keep the input order. The caller frees the due entities.
std::pair<std::vector<TimedEntity>, std::vector<TimedEntity>> split_due_timed_records(
    std::vector<TimedEntity> records, std::int32_t now_ms);

struct ScorePair {
    std::int32_t score = 0;
    std::uint64_t client = 0;

    friend bool operator==(const ScorePair&, const ScorePair&) = default;
};
// One pair per listed client other than `excluded`, in list order: the Int
// in its entity's "score" field, 0 for anything else or a dead entity.
std::vector<ScorePair> score_pairs_for_clients(std::vector<std::uint8_t> clients, std::uint64_t excluded,
                                               host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Copies of the blocks of slots [first, end): none past the held blocks; an
// empty list when first is not below end.
std::vector<std::optional<StatsBlock>> copy_stats_blocks(std::span<const StatsBlock> blocks, std::size_t first,
                                                         std::size_t end);
// The same over the CoD4 host's stats blocks; on another host the internal
// error "CoD4 host state on a non-CoD4 host".
std::vector<std::optional<StatsBlock>> copy_client_stats_blocks_cod4(host::GameHost& host, std::size_t first,
                                                                     std::size_t end);

}  // namespace brov::game::cod4

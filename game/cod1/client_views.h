#pragma once
// The client slot state the game side reads, copied into the game's client
// records: whether and whom each slot's player follows, its ping, its
// connection and bot flags and its name. The server owns the slots and the
// game its records, so the copy runs wherever the server changed slot state
// before game code reads it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/cod1/player_slot.h"
#include "game/host_types/game_host_fwd.h"

namespace brov::game::cod1 {

// The following word of a record whose slot is free or past the slots.
inline constexpr std::uint32_t FOLLOWING_FREE_SLOT = 2;

// Stores `slot_count` as the host's slot limit, then for every game record
// i: following 2 when i is at or past `slot_count` or slot i is free
// (nothing else of it is meaningful), 0 when the slot holds no player, else
// the player's following flag and followed client; the slot's ping,
// connecting (state 0), active (state 2) and bot flags. Below `slot_count`
// the name is the slot's (empty for a free slot); past it the name stays.
void sync_game_client_records(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                              game::host::GameHost& host);

// The same sync for a run of code that knows every change it makes to the
// slots' synced facts, such as one client command pass: there the slots
// change between two syncs in a few known places only, while a walk of the
// whole table reads a few scattered cache lines of every slot. Between
// `start` and `stop` the caller `mark`s each slot whose player (its
// presence, following flag or followed client), ping, connection state, bot
// flag or name it may have changed, and keeps the same slot table; a sync
// then copies only the marked slots when nothing else can have moved the
// records since the last one: the same host, records, slot count and table
// size, and no write of their connection facts by anyone else
// (`ClientRecords::connection_fact_writes`). Otherwise, and always outside
// `start` and `stop`, it walks every record. Either way the records end as
// `sync_game_client_records` leaves them.
class ClientRecordSyncCod1 {
  public:
    // The first sync after it walks every record.
    void start();
    void stop();
    // `slot` may be any index; one past the records is never copied.
    void mark(std::size_t slot);
    void sync(ConstPlayerSlotsCod1 slots, std::size_t slot_count, game::host::GameHost& host);

  private:
    bool tracking_ = false;
    // Set once a sync walked every record since `start`; the fields below
    // describe the last sync.
    bool synced_ = false;
    const game::host::GameHost* host_ = nullptr;
    const void* records_ = nullptr;
    std::size_t record_count_ = 0;
    std::size_t slot_count_ = 0;
    std::size_t table_size_ = 0;
    std::uint64_t fact_writes_ = 0;
    // The slots marked since the last sync, in marking order; a repeat is
    // copied again, which changes nothing.
    std::vector<std::size_t> marked_;
};

// Where a test watches the syncs of a `ClientRecordSyncCod1` that copied
// only the marked slots: called after each with what it synced. Unset,
// nothing is called.
using SkippingSyncCheckCod1 = void (*)(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                                       game::host::GameHost& host);
void set_skipping_sync_check_cod1(SkippingSyncCheckCod1 check);

}  // namespace brov::game::cod1

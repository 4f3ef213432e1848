#pragma once
// The CoD2 frame snapshot: every networked entity state of one server frame
// by entity number (the shared entity-state pass, then the players in play,
// the temp entities and the missiles; a later source wins for a number). The
// server host builds each client's snapshot from it and the archive keeps
// it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/cod2/records.h"
#include "game/cod2/wire.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc {
class AtomTable;
class Heap;
}  // namespace brov::gsc

namespace brov::game::cod2 {

// The frame's entity states by number, visited in ascending number order;
// writing a number again replaces its state. `clear` keeps the room of every
// number it held, so a frame built over the last one allocates nothing, and
// a number the new frame does not write is gone from it.
class Cod2FrameSnapshot {
  public:
    // One state and its number; the state lives in the snapshot.
    using value_type = std::pair<std::uint32_t, const Cod2EntityStateRecord&>;

    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Cod2FrameSnapshot::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        value_type operator*() const;
        const_iterator& operator++();
        bool operator==(const const_iterator&) const = default;

      private:
        friend class Cod2FrameSnapshot;
        const_iterator(const Cod2FrameSnapshot* of, std::size_t slot,
                       std::map<std::uint32_t, Cod2EntityStateRecord>::const_iterator beyond);
        void skip_absent();
        const Cod2FrameSnapshot* of_ = nullptr;
        // The direct slot, or its end while walking the higher numbers.
        std::size_t slot_ = 0;
        std::map<std::uint32_t, Cod2EntityStateRecord>::const_iterator beyond_;
    };

    // The state of `number`; one the frame did not hold starts as a default
    // record.
    Cod2EntityStateRecord& operator[](std::uint32_t number);
    void insert_or_assign(std::uint32_t number, const Cod2EntityStateRecord& record);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Forgets every state, keeping the room.
    void clear();
    const_iterator begin() const;
    const_iterator end() const;

private:
    // Entity numbers are 10 bits on the CoD2 wire; a higher one (none on a
    // level) is kept by number beside them.
    static constexpr std::uint32_t DIRECT_NUMBERS = 1024;
    // The slot of `number`, and whether the frame held it before.
    std::pair<Cod2EntityStateRecord*, bool> slot(std::uint32_t number);

    // By number, grown to the highest number written; `present_` marks the
    // ones this frame holds.
    std::vector<Cod2EntityStateRecord> direct_;
    std::vector<std::uint8_t> present_;
    // The numbers `present_` marks, so clearing touches only those.
    std::vector<std::uint32_t> written_;
    std::map<std::uint32_t, Cod2EntityStateRecord> beyond_;
    std::size_t count_ = 0;
};

// An event time after the frame at `t`: kept while t is not past it (a
// wrapping difference), cleared once it is; 0 or less stays.
std::int32_t cod2_expire_event_time(std::int32_t event_time, std::int32_t t);

// The event time of the level's entities (level time in ms of an entity's
// last event; 0 or less: none), each kept for the entity generation it was
// set on so that a reused number starts without one.
class Cod2EventTimes {
public:
    void set(std::uint32_t number, std::uint32_t generation, std::int32_t time);
    // 0 for an entity without one or of another generation.
    std::int32_t get(std::uint32_t number, std::uint32_t generation) const;
    // Expires every live entity's time against `t` and forgets the entities
    // that are no longer live.
    void expire(const host::GameHost& host, std::int32_t t);

private:
    struct Entry {
        std::uint32_t number = 0;
        std::uint32_t generation = 0;
        std::int32_t time = 0;
    };
    // Ascending by number, one entry a number; a list rather than a tree so
    // that an entity's first event takes no node of its own once the list
    // has held that many.
    std::vector<Entry> by_number_;
};

// The entity state of `slot` for the frame snapshot: none past the records,
// for a free record and at pm_type 4 or more; else the player's state with
// its head icon and head icon team (low 2 bits) from the client entity's
// script fields.
std::optional<Cod2EntityStateRecord> cod2_client_frame_state(host::GameHost& host,
                                                             std::span<const std::optional<Cod2ClientRecord>> records,
                                                             std::size_t slot);

// Keeps the player's entity state (`cod2_player_entity_state`) in the
// client's game record, where the builtins read positions and anims; a
// spectator or a player at intermission keeps none.
void cod2_store_client_entity_copy(host::GameHost& host, const Cod2ClientRecord& record, std::size_t slot);

// The frame snapshot of the level at server time `t`. The live entities'
// event times are expired against `t` first.
Cod2FrameSnapshot cod2_build_frame_snapshot(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                            std::span<const std::optional<Cod2ClientRecord>> records,
                                            std::span<const Cod2MissileWire> missiles, Cod2EventTimes& event_times,
                                            std::int32_t t);
// The same, written over what `out` held (its room kept).
void cod2_build_frame_snapshot_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                    std::span<const std::optional<Cod2ClientRecord>> records,
                                    std::span<const Cod2MissileWire> missiles, Cod2EventTimes& event_times,
                                    std::int32_t t, Cod2FrameSnapshot& out);

}  // namespace brov::game::cod2

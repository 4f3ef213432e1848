#pragma once
// What the CoD1/UO game rules keep and read of a client slot: the player
// record, the name, the usercmds and requests queued for the client think,
// and the follow records (`PlayerSlotCod1`, the slot's game half). The
// client's connection state, bot flag and ping are the engine's client
// record's (`engine::ClientConn`), which the server keeps in the engine's
// client table beside its slot table; the server's slot record adds the
// channel, the reliable commands and the message bookkeeping, which no game
// rule reads.
//
// `PlayerSlotsCod1` is how the rules reach the server's slot table without
// knowing the server's record: the table's size and, by index, the slot's
// game half and its engine record, or null for a free slot. Main thread
// only.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "cod1/net/usercmd.h"
#include "base/internal_error.h"
#include "engine/conn_state.h"
#include "engine/records.h"
#include "game/cod1/follow_view.h"
#include "game/cod1/player.h"

namespace brov::game::cod1 {

// Connection states of a slot in use: the engine's, by the names the game's
// code was written with. A slot that is not in use has no game half; the
// engine's record of a dropped client kept for its last message is
// `Dropped`.
inline constexpr engine::ConnState CS_CONNECTED = engine::ConnState::Connecting;  // no gamestate sent yet
inline constexpr engine::ConnState CS_PRIMED = engine::ConnState::Primed;  // gamestate sent, no usercmd of it yet
inline constexpr engine::ConnState CS_ACTIVE = engine::ConnState::Active;  // in the game

// The ping of a slot that has none measured yet.
inline constexpr std::int32_t PING_NONE_COD1 = 999;

// A request a client message queued for the client think.
struct ClientRequestCod1 {
    enum class Kind : std::uint8_t { MenuResponse, Kill, VehicleSeat };
    Kind kind = Kind::Kill;
    std::optional<std::int32_t> menu_index;  // 0 to 31, else `menu_name` names the menu
    std::string menu_name;
    std::string response;
    bool next_seat = true;  // VehicleSeat: next, else previous
};

struct QueuedUserCmdCod1 {
    brov::cod1::UserCmdCod1 cmd;
    std::uint64_t packet_count = 0;
};

// The usercmds waiting for the client think, oldest first: a ring that keeps
// its room, so a client sending at a steady rate costs no allocation once
// the ring has grown to its burst. It never drops a usercmd itself; the
// caller bounds it.
class UserCmdQueueCod1 {
public:
    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QueuedUserCmdCod1;
        using difference_type = std::ptrdiff_t;
        using pointer = const QueuedUserCmdCod1*;
        using reference = const QueuedUserCmdCod1&;

        ConstIterator() = default;
        ConstIterator(const UserCmdQueueCod1* queue, std::size_t i) : queue_(queue), i_(i) {}
        reference operator*() const { return queue_->at(i_); }
        pointer operator->() const { return &queue_->at(i_); }
        ConstIterator& operator++() {
            ++i_;
            return *this;
        }
        ConstIterator operator++(int) {
            ConstIterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const ConstIterator& other) const { return i_ == other.i_; }

    private:
        const UserCmdQueueCod1* queue_ = nullptr;
        std::size_t i_ = 0;
    };

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    const QueuedUserCmdCod1& front() const { return at(0); }
    const QueuedUserCmdCod1& back() const { return at(count_ - 1); }
    // Oldest first; `i` must be below `size()`.
    const QueuedUserCmdCod1& operator[](std::size_t i) const { return at(i); }
    ConstIterator begin() const { return {this, 0}; }
    ConstIterator end() const { return {this, count_}; }

    void push_back(const QueuedUserCmdCod1& cmd) {
        if (count_ == ring_.size()) grow();
        ring_[(head_ + count_) & (ring_.size() - 1)] = cmd;
        ++count_;
    }
    void pop_front() {
        if (count_ == 0) return;
        head_ = (head_ + 1) & (ring_.size() - 1);
        --count_;
    }
    // Drops all but the newest.
    void keep_newest() {
        while (count_ > 1) pop_front();
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    const QueuedUserCmdCod1& at(std::size_t i) const { return ring_[(head_ + i) & (ring_.size() - 1)]; }
    void grow() {
        std::vector<QueuedUserCmdCod1> larger(ring_.empty() ? 16 : ring_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) larger[i] = at(i);
        ring_ = std::move(larger);
        head_ = 0;
    }

    std::vector<QueuedUserCmdCod1> ring_;  // a power of two long, or empty
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct QueuedRequestCod1 {
    ClientRequestCod1 request;
    std::uint64_t packet_count = 0;
};

// The last valid UO "fdc" report of a client.
struct FollowRequestCod1 {
    bool set = false;
    std::int32_t slot = 0;
    std::int32_t time = 0;
};

struct PlayerSlotCod1 {
    // The player record, present while the client is in the world.
    std::optional<PlayerCod1> player;
    std::string name;

    // Input for the client think.
    brov::cod1::UserCmdCod1 last_usercmd{};
    UserCmdQueueCod1 usercmds;
    std::array<std::int32_t, 2> command_time{};
    std::deque<QueuedRequestCod1> requests;
    FollowRequestCod1 follow_request;

    // Following another player, and the copies the followers read.
    FollowSlotCod1 follow;
};

// A slot record whose engine record of the client (its connection state,
// bot flag and ping, which the rules read) is a base of the record itself,
// as the rules' own test tables hold them. The server keeps the game half
// (`GameHalfRecordCod1`) in its slot table and the engine's record at the
// same index of the engine's client table. A record in a slot table is a
// client in use; the server measures the ping (999 while it has none) and
// the game's client records copy it.
template <class T>
concept SlotRecordCod1 = std::derived_from<T, PlayerSlotCod1> && std::derived_from<T, engine::ClientConn>;
template <class T>
concept GameHalfRecordCod1 = std::derived_from<T, PlayerSlotCod1> && !std::derived_from<T, engine::ClientConn>;

namespace detail {
// Both halves of a slot as a view's accessor hands them out.
struct SlotHalvesCod1 {
    PlayerSlotCod1* game;
    const engine::ClientConn* conn;
};
}  // namespace detail

// The slot table as the rules see it: `Slot` is `PlayerSlotCod1` or its
// const. A view over a table of `std::optional<T>` for any slot record `T`,
// or over a table of game halves beside the engine's client table, whose
// entry `i` is the record of slot `i`'s client while the slot is in use. It
// keeps no copy, so the tables must outlive it and keep their sizes while
// the view is used. A client table shorter than the slot table is an
// internal error.
template <class Slot>
class SlotTableViewCod1 {
public:
    SlotTableViewCod1() = default;

    template <SlotRecordCod1 T>
    SlotTableViewCod1(std::span<std::optional<T>> table)
        : data_(table.data()), size_(table.size()), at_(&slot_of<T>), halves_at_(&halves_of<T>) {}

    template <SlotRecordCod1 T>
        requires std::is_const_v<Slot>
    SlotTableViewCod1(std::span<const std::optional<T>> table)
        : data_(const_cast<std::optional<T>*>(table.data())),
          size_(table.size()),
          at_(&slot_of<T>),
          halves_at_(&halves_of<T>) {}

    template <SlotRecordCod1 T>
    SlotTableViewCod1(std::vector<std::optional<T>>& table)
        : SlotTableViewCod1(std::span<std::optional<T>>(table)) {}

    template <SlotRecordCod1 T>
        requires std::is_const_v<Slot>
    SlotTableViewCod1(const std::vector<std::optional<T>>& table)
        : SlotTableViewCod1(std::span<const std::optional<T>>(table)) {}

    template <GameHalfRecordCod1 T>
    SlotTableViewCod1(std::span<std::optional<T>> table, std::span<const engine::ClientConn> clients)
        : data_(table.data()),
          clients_(checked_clients(table.size(), clients)),
          size_(table.size()),
          at_(&slot_of<T>),
          halves_at_(&halves_beside<T>) {}

    template <GameHalfRecordCod1 T>
        requires std::is_const_v<Slot>
    SlotTableViewCod1(std::span<const std::optional<T>> table, std::span<const engine::ClientConn> clients)
        : data_(const_cast<std::optional<T>*>(table.data())),
          clients_(checked_clients(table.size(), clients)),
          size_(table.size()),
          at_(&slot_of<T>),
          halves_at_(&halves_beside<T>) {}

    template <GameHalfRecordCod1 T>
    SlotTableViewCod1(std::vector<std::optional<T>>& table, const std::vector<engine::ClientConn>& clients)
        : SlotTableViewCod1(std::span<std::optional<T>>(table), std::span<const engine::ClientConn>(clients)) {}

    template <GameHalfRecordCod1 T>
        requires std::is_const_v<Slot>
    SlotTableViewCod1(const std::vector<std::optional<T>>& table, const std::vector<engine::ClientConn>& clients)
        : SlotTableViewCod1(std::span<const std::optional<T>>(table), std::span<const engine::ClientConn>(clients)) {}

    // A mutable view reads as a const one.
    operator SlotTableViewCod1<const PlayerSlotCod1>() const
        requires(!std::is_const_v<Slot>)
    {
        SlotTableViewCod1<const PlayerSlotCod1> view;
        view.data_ = data_;
        view.clients_ = clients_;
        view.size_ = size_;
        view.at_ = at_;
        view.halves_at_ = halves_at_;
        return view;
    }

    // The first `n` slots (all of them when `n` is past the table).
    SlotTableViewCod1 first(std::size_t n) const {
        SlotTableViewCod1 view = *this;
        if (n < size_) view.size_ = n;
        return view;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The slot's game half; null for a free slot. `i` below `size()`.
    Slot* operator[](std::size_t i) const { return at_(data_, i); }
    // The engine's record of the slot's client (its connection state, bot
    // flag and ping); null for a free slot. `i` below `size()`.
    const engine::ClientConn* connection(std::size_t i) const { return halves_at_(data_, clients_, i).conn; }

    // Both halves of slot `i` in one look-up, for walks that read both.
    struct Halves {
        Slot* game = nullptr;
        const engine::ClientConn* conn = nullptr;
    };
    Halves halves(std::size_t i) const {
        const detail::SlotHalvesCod1 h = halves_at_(data_, clients_, i);
        return Halves{h.game, h.conn};
    }

    // Walks the slots in index order, yielding `operator[]` of each.
    class Iterator {
    public:
        Slot* operator*() const { return (*view_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        friend class SlotTableViewCod1;
        Iterator(const SlotTableViewCod1* view, std::size_t i) : view_(view), i_(i) {}
        const SlotTableViewCod1* view_;
        std::size_t i_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

private:
    template <class>
    friend class SlotTableViewCod1;

    static const engine::ClientConn* checked_clients(std::size_t slots, std::span<const engine::ClientConn> clients) {
        if (clients.size() < slots) internal_error("a CoD1 slot table longer than its client table");
        return clients.data();
    }

    // A const view never writes through the slot it hands out, so one
    // accessor type serves both.
    template <class T>
    static PlayerSlotCod1* slot_of(void* data, std::size_t i) {
        std::optional<T>& entry = static_cast<std::optional<T>*>(data)[i];
        return entry ? &*entry : nullptr;
    }
    using HalvesOf = detail::SlotHalvesCod1;
    template <class T>
    static HalvesOf halves_of(void* data, const engine::ClientConn*, std::size_t i) {
        std::optional<T>& entry = static_cast<std::optional<T>*>(data)[i];
        if (!entry) return HalvesOf{nullptr, nullptr};
        return HalvesOf{&*entry, &*entry};
    }
    template <class T>
    static HalvesOf halves_beside(void* data, const engine::ClientConn* clients, std::size_t i) {
        std::optional<T>& entry = static_cast<std::optional<T>*>(data)[i];
        if (!entry) return HalvesOf{nullptr, nullptr};
        return HalvesOf{&*entry, &clients[i]};
    }

    void* data_ = nullptr;
    const engine::ClientConn* clients_ = nullptr;
    std::size_t size_ = 0;
    PlayerSlotCod1* (*at_)(void*, std::size_t) = nullptr;
    detail::SlotHalvesCod1 (*halves_at_)(void*, const engine::ClientConn*, std::size_t) = nullptr;
};

using PlayerSlotsCod1 = SlotTableViewCod1<PlayerSlotCod1>;
using ConstPlayerSlotsCod1 = SlotTableViewCod1<const PlayerSlotCod1>;

}  // namespace brov::game::cod1

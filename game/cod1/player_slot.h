#pragma once
// What the CoD1/UO game rules keep and read of a client slot: the player
// record, the name, connection state, bot flag and ping, the usercmds and
// requests queued for the client think, and the follow records. The server's slot record extends it
// with the channel, the reliable commands and the message bookkeeping,
// which no game rule reads.
//
// `PlayerSlotsCod1` is how the rules reach the server's slot table without
// knowing the server's record: the table's size and, by index, the slot's
// game part or null for a free slot. Main thread only.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "game/cod1/follow_view.h"
#include "game/cod1/player.h"
#include "world/collision/pmove_cod1.h"

namespace brov::game::cod1 {

// Connection states of a slot in use.
inline constexpr std::uint8_t CS_CONNECTED = 0;  // no gamestate sent yet
inline constexpr std::uint8_t CS_PRIMED = 1;     // gamestate sent, no usercmd of it yet
inline constexpr std::uint8_t CS_ACTIVE = 2;     // in the game

// The ping of a slot that has none measured yet.
inline constexpr std::uint32_t PING_NONE_COD1 = 999;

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
    world::UserCmdCod1 cmd;
    std::uint64_t packet_count = 0;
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
    std::uint8_t state = CS_CONNECTED;
    bool is_bot = false;
    // The server measures it; the game's client records copy it.
    std::uint32_t ping = PING_NONE_COD1;

    // Input for the client think.
    world::UserCmdCod1 last_usercmd{};
    std::deque<QueuedUserCmdCod1> usercmds;
    std::array<std::int32_t, 2> command_time{};
    std::deque<QueuedRequestCod1> requests;
    FollowRequestCod1 follow_request;

    // Following another player, and the copies the followers read.
    FollowSlotCod1 follow;
};

// The slot table as the rules see it: `Slot` is `PlayerSlotCod1` or its
// const. A view over a table of `std::optional<T>` for any `T` that extends
// `PlayerSlotCod1`; it keeps no copy, so the table must outlive it and keep
// its size while the view is used.
template <class Slot>
class SlotTableViewCod1 {
public:
    SlotTableViewCod1() = default;

    template <class T>
        requires std::derived_from<T, PlayerSlotCod1>
    SlotTableViewCod1(std::span<std::optional<T>> table)
        : data_(table.data()), size_(table.size()), at_(&slot_of<T>) {}

    template <class T>
        requires std::derived_from<T, PlayerSlotCod1> && std::is_const_v<Slot>
    SlotTableViewCod1(std::span<const std::optional<T>> table)
        : data_(const_cast<std::optional<T>*>(table.data())), size_(table.size()), at_(&slot_of<T>) {}

    template <class T>
        requires std::derived_from<T, PlayerSlotCod1>
    SlotTableViewCod1(std::vector<std::optional<T>>& table)
        : SlotTableViewCod1(std::span<std::optional<T>>(table)) {}

    template <class T>
        requires std::derived_from<T, PlayerSlotCod1> && std::is_const_v<Slot>
    SlotTableViewCod1(const std::vector<std::optional<T>>& table)
        : SlotTableViewCod1(std::span<const std::optional<T>>(table)) {}

    // A mutable view reads as a const one.
    operator SlotTableViewCod1<const PlayerSlotCod1>() const
        requires(!std::is_const_v<Slot>)
    {
        SlotTableViewCod1<const PlayerSlotCod1> view;
        view.data_ = data_;
        view.size_ = size_;
        view.at_ = at_;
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

    // The slot's game part; null for a free slot. `i` below `size()`.
    Slot* operator[](std::size_t i) const { return at_(data_, i); }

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

    // A const view never writes through the slot it hands out, so one
    // accessor type serves both.
    template <class T>
    static PlayerSlotCod1* slot_of(void* data, std::size_t i) {
        std::optional<T>& entry = static_cast<std::optional<T>*>(data)[i];
        return entry ? &*entry : nullptr;
    }

    void* data_ = nullptr;
    std::size_t size_ = 0;
    PlayerSlotCod1* (*at_)(void*, std::size_t) = nullptr;
};

using PlayerSlotsCod1 = SlotTableViewCod1<PlayerSlotCod1>;
using ConstPlayerSlotsCod1 = SlotTableViewCod1<const PlayerSlotCod1>;

}  // namespace brov::game::cod1

#pragma once
// The small records the game host queues and keeps lists of, apart from the
// record itself so that code which builds or reads one does not need the
// whole host.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "game/entity/table.h"
#include "gsc/value.h"

namespace brov::game::host {

// The arguments of a queued notify, read as a list of values. Most notifies
// carry one or two (a touch, a trigger), held in the record itself so that
// queueing one allocates nothing; a longer list keeps its values on the heap.
// A moved-from list is empty.
class NotifyArgs {
public:
    using value_type = gsc::Value;
    using const_iterator = const gsc::Value*;
    using iterator = const_iterator;
    static constexpr std::size_t INLINE_COUNT = 2;

    NotifyArgs() = default;
    NotifyArgs(std::initializer_list<gsc::Value> values) { assign(values.begin(), values.size()); }
    NotifyArgs(const std::vector<gsc::Value>& values) { assign(values.data(), values.size()); }
    NotifyArgs(std::vector<gsc::Value>&& values) {
        if (values.size() > INLINE_COUNT) {
            size_ = values.size();
            heap_ = std::move(values);
        } else {
            assign(values.data(), values.size());
        }
    }
    NotifyArgs(const NotifyArgs&) = default;
    NotifyArgs& operator=(const NotifyArgs&) = default;
    NotifyArgs(NotifyArgs&& other) noexcept
        : inline_(other.inline_), size_(std::exchange(other.size_, 0)), heap_(std::move(other.heap_)) {}
    NotifyArgs& operator=(NotifyArgs&& other) noexcept {
        inline_ = other.inline_;
        size_ = std::exchange(other.size_, 0);
        heap_ = std::move(other.heap_);
        return *this;
    }

    const gsc::Value* data() const { return size_ > INLINE_COUNT ? heap_.data() : inline_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    const gsc::Value& operator[](std::size_t i) const { return data()[i]; }
    // Past the end is an internal error.
    const gsc::Value& at(std::size_t i) const {
        if (i >= size_) internal_error("notify argument past the end");
        return data()[i];
    }
    const gsc::Value& front() const { return at(0); }
    const gsc::Value& back() const { return at(size_ - 1); }
    operator std::span<const gsc::Value>() const { return {data(), size_}; }

    friend bool operator==(const NotifyArgs& a, const NotifyArgs& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const NotifyArgs& a, const std::vector<gsc::Value>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assign(const gsc::Value* values, std::size_t count) {
        size_ = count;
        if (count > INLINE_COUNT) {
            heap_.assign(values, values + count);
        } else {
            std::copy(values, values + count, inline_.begin());
        }
    }

    std::array<gsc::Value, INLINE_COUNT> inline_{};
    std::size_t size_ = 0;
    // Holds the values only when there are more than `INLINE_COUNT`.
    std::vector<gsc::Value> heap_;
};

// A notify the host raises after the current script work: event name,
// receiver, arguments.
struct PendingNotify {
    std::string event;
    entity::EntityHandle receiver;
    NotifyArgs args;
};

// A trigger and the entity that touched it, queued for the "trigger" notify
// of the next script phase.
struct TouchRecord {
    entity::EntityHandle trigger;
    entity::EntityHandle activator;
    friend bool operator==(const TouchRecord&, const TouchRecord&) = default;
};
// The touch list holds at most this many records.
inline constexpr std::size_t TOUCH_LIST_CAP = 256;

// What a queued turret request asks the game frame to do.
enum class TurretUseKind : std::uint8_t { Use = 0 };

// A use of a turret the game frame carries out.
struct TurretUseRequest {
    TurretUseKind kind = TurretUseKind::Use;
    std::uint64_t client = 0;
    entity::EntityHandle turret;
    friend bool operator==(const TurretUseRequest&, const TurretUseRequest&) = default;
};

// How the game treats a client's name change: "auto_change" takes it at
// once, "manual_change" leaves it to the scripts.
enum class ClientNameMode : std::uint8_t { AutoChange = 0, ManualChange = 1 };

// A map entity block's key/value pairs, in the order of the block.
using ScriptStructBlock = std::vector<std::pair<std::string, std::string>>;

// One script model of the table: a live entity whose `classname` is
// "script_model" and whose `model` is a string.
struct LiveModel {
    entity::EntityHandle handle;
    std::string model;
};
using LiveModelList = std::vector<LiveModel>;

}  // namespace brov::game::host

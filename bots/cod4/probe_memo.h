#pragma once
// The CoD4 bots' memo of wall and blocked-direction probes, keyed by the
// exact bits of the spot a bot stands on: a bot standing still, several
// bots on one spot and the next tick's plans all reuse one probe. Each map
// holds at most `PROBE_MEMO_LIMIT` entries; an insert into a full map first
// empties it (in one step, keeping its table), and nothing else removes an
// entry. Written on the frame thread only; the plans' workers only read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "bots/driver_memory.h"
#include "math/vec3.h"

namespace brov::bots::cod4 {

inline constexpr std::size_t PROBE_MEMO_LIMIT = 16384;

// The three coordinates' bit patterns: (0, 0, 0) and (−0, 0, 0) are two
// keys, as are two spots one bit apart.
struct ProbeKey {
    std::array<std::uint32_t, 3> bits{};
    bool operator==(const ProbeKey&) const = default;
};
ProbeKey probe_key(const math::Vec3& origin);

struct ProbeKeyHash {
    std::size_t operator()(const ProbeKey& key) const;
};

template <typename Value>
class ProbeMemoMap {
  public:
    const Value* find(const ProbeKey& key) const {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }
    void insert(const ProbeKey& key, Value value) {
        if (entries_.size() >= PROBE_MEMO_LIMIT && !entries_.contains(key)) entries_.clear();
        entries_.insert_or_assign(key, std::move(value));
    }
    std::size_t size() const { return entries_.size(); }

  private:
    std::unordered_map<ProbeKey, Value, ProbeKeyHash> entries_;
};

struct ProbeMemo {
    ProbeMemoMap<WallProbes> walls;
    ProbeMemoMap<std::array<std::uint8_t, 8>> blocked;
};

// The memo's answer for `key` in `map`, else `probe()`'s, which is then
// remembered.
template <typename Value, typename Probe>
Value memo_probe(ProbeMemoMap<Value>& map, const ProbeKey& key, Probe&& probe) {
    if (const Value* known = map.find(key)) return *known;
    Value made = std::forward<Probe>(probe)();
    map.insert(key, made);
    return made;
}

}  // namespace brov::bots::cod4

#pragma once
// What the guard-post operations share: the objective area a set of posts is
// built for, the post record, the driver-owned post state with its two result
// caches and the per-bot post memory, the walk-distance search that measures
// how far each node lies from an area on foot, the eight compass sectors
// around an area and the chokepoint test that keeps posts out of passages.
//
// Everything here runs on the frame thread; results are built once, never
// changed, and shared by reference count, so a caller may keep one after the
// cache drops it. Node ids from the graph are indexed through `brov::at`: a
// broken graph (an edge to a node past the list) is an internal error.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"

namespace brov::bots::posts {

// An area given by its centre and a band of horizontal distance from it.
struct Ring {
    math::Vec3 centre{};
    float inner = 0.0f;
    float outer = 0.0f;
};

// An axis-aligned box; the centre comes with the box and is not recomputed.
struct Box {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 centre{};
};

// An upright cylinder whose walk search starts from `start`, not the centre.
struct Cylinder {
    math::Vec3 centre{};
    float radius = 0.0f;
    float half_height = 0.0f;
    math::Vec3 start{};
};

using PostArea = std::variant<Ring, Box, Cylinder>;

// The point angles and straight distances are measured from.
const math::Vec3& area_centre(const PostArea& area);
// The point whose nearest node starts the walk search.
const math::Vec3& area_search_point(const PostArea& area);

inline constexpr std::uint8_t NO_ROUTE = 255;

// One guard post: a node's position and the point watched from it.
struct PostCandidate {
    math::Vec3 pos{};
    float score = 0.0f;
    math::Vec3 watch{};
    // The approach route the post lies on, `NO_ROUTE` for none.
    std::uint8_t route = NO_ROUTE;
    // Not seen from the watched side at the lower test heights.
    bool covered = false;
    bool operator==(const PostCandidate&) const = default;
};

using PostList = std::vector<PostCandidate>;

// The posts in and around an area, and the approach points (best node of
// each compass sector, in sector order, empty sectors left out) with the
// same points 60 higher as the eyes they are seen from.
struct AreaPosts {
    PostList posts;
    std::vector<math::Vec3> approach_points;
    std::vector<math::Vec3> approach_eyes;
};

// What a set of posts is for, built by the team deal from its objective:
// equal keys (every field bit for bit) are the same task. The deal reads the
// flag byte.
struct ObjectiveKey {
    std::array<std::uint32_t, 8> words{};
    std::uint32_t extra = 0;
    std::uint8_t flag = 0;
    bool operator==(const ObjectiveKey&) const = default;
};

// A bot's remembered post for one task. Times are level milliseconds,
// compared by their wrapping difference.
struct GuardPostMemory {
    // 0 walking to the post, 1 holding it, 2 no post.
    std::uint32_t state = 2;
    std::int32_t held_since = 0;
    // While in force (until `avoid_until`), no new post lies closer than
    // 256 to `avoid_point`. The team deal sets it to send a bot away.
    bool avoid_active = false;
    math::Vec3 avoid_point{};
    std::int32_t avoid_until = 0;
    math::Vec3 post{};
    float score = 0.0f;
    math::Vec3 watch{};
    std::uint8_t route = NO_ROUTE;
    bool covered = false;
    ObjectiveKey task;
    std::int32_t assigned_at = 0;
    std::int32_t hold_ms = 0;
    // How often the bot has chosen again for this task.
    std::uint32_t counter = 0;
    // The spacing pass the post was chosen under; 0 when it was given again.
    float spacing = 0.0f;
    bool operator==(const GuardPostMemory&) const = default;
};

// A cache key: the area's kind code (1.0, 2.0, 3.0) and its first five
// values as f32 bits, a Box's maxs.z bits (0 otherwise), a zero word and
// the parameter tag; then a flag that these caches always leave clear.
// The Box centre and the Cylinder start are not part of it.
struct PostCacheKey {
    std::array<std::uint32_t, 9> words{};
    bool flag = false;
    bool operator==(const PostCacheKey&) const = default;
};

PostCacheKey post_cache_key(const PostArea& area, std::uint32_t parameter_tag);

inline constexpr std::size_t POST_CACHE_LIMIT = 64;

template <typename T>
using PostCache = std::vector<std::pair<PostCacheKey, std::shared_ptr<const T>>>;

// The driver's record of post results and post memories, valid for the
// graph named by `graph_identity`. Per-bot tables of the driver's own may
// sit beside it; nothing here touches them.
struct GuardPostState {
    std::optional<std::uint64_t> graph_identity;
    // Oldest first, at most `POST_CACHE_LIMIT` entries each.
    PostCache<AreaPosts> area_cache;
    PostCache<PostList> approach_cache;
    std::map<std::uint64_t, GuardPostMemory> memory;
};

// Stores `identity` and empties both caches and the memory, unless the state
// already holds that identity.
void reset_post_cache(GuardPostState& state, std::uint64_t identity);

// The cached result under `key` (searched from the oldest entry), or else
// `build()`'s, stored under `key` after the oldest entry of a full cache is
// dropped. Empty results are stored like any other.
template <typename T, typename Build>
std::shared_ptr<const T> cached_or_built(PostCache<T>& cache, const PostCacheKey& key, Build&& build) {
    for (const auto& [stored, result] : cache) {
        if (stored == key) return result;
    }
    auto result = std::make_shared<const T>(build());
    if (cache.size() >= POST_CACHE_LIMIT) cache.erase(cache.begin());
    cache.emplace_back(key, result);
    return result;
}

// A non-owning view of a callable, as the drivers hand their visibility
// test and post veto in: a data handle and a function. The callable must
// outlive the view.
template <typename Signature>
class CallbackView;

template <typename R, typename... Args>
class CallbackView<R(Args...)> {
  public:
    template <typename F>
    CallbackView(const F& callable)  // NOLINT: implicit, as a function parameter
        : data_(&callable), call_([](const void* data, Args... args) -> R {
              return (*static_cast<const F*>(data))(args...);
          }) {}
    R operator()(Args... args) const { return call_(data_, args...); }

  private:
    const void* data_;
    R (*call_)(const void*, Args...);
};

// True when the straight line from the first point to the second is
// unobstructed (the drivers trace a point through the collision world).
using LineClear = CallbackView<bool(const math::Vec3&, const math::Vec3&)>;

// One node of a walk field: the walk distance and the node it was reached
// from (the start node names itself).
struct WalkStep {
    float distance = 0.0f;
    std::uint32_t predecessor = 0;
    bool operator==(const WalkStep&) const = default;
};

// The nodes of a walk field with their steps, in ascending node index (an
// ordered map kept as a sorted list: it is built once and then read).
using WalkField = std::vector<std::pair<std::uint32_t, WalkStep>>;

// The node's step; null when the node is not in the field.
const WalkStep* find_walk_step(const WalkField& field, std::uint32_t node);

// The nodes within walk distance `limit` of `start` (limit included), never
// following an edge whose first edge to the same target carries flag 3.
// The queue holds truncated integer keys; among equal keys the larger node
// is expanded first, and an entry whose key exceeds its node's distance by
// more than 1 is stale. A node may be expanded more than once; the result
// is the one this exact order of work leaves, the same on every run.
WalkField walk_field(const nav::NavGraph& graph, std::uint32_t start, float limit);

// The compass sector (0 to 7) of `point` around `centre`: sector 0 starts
// at +x and the numbers grow counter-clockwise seen from above; an angle
// that rounds to a full turn is sector 0 again.
std::uint32_t post_sector(const math::Vec3& point, const math::Vec3& centre);

// The score rule of the sector search: |(d − first) − second| for a walk
// distance d; smaller is better.
struct SectorScore {
    float first = 0.0f;
    float second = 0.0f;
};

struct SectorBest {
    std::uint32_t node = 0;
    float score = 0.0f;
    bool operator==(const SectorBest&) const = default;
};

using SectorPick = std::array<std::optional<SectorBest>, 8>;

// Per sector around `centre`, the field's best node among those at walk
// distance `min_distance` or more; on equal scores the lower node index.
SectorPick best_node_per_sector(const WalkField& field, const nav::NavGraph& graph, const math::Vec3& centre,
                                float min_distance, const SectorScore& rule);

// Whether `point` lies in a passage: the graph edges through its 60 × 60 ×
// 140 box are the only connection, within 12 expansion steps, between the
// nodes at their outer ends. No edge through the box: not a passage.
bool is_chokepoint(const nav::NavGraph& graph, const math::Vec3& point);

// Shared arithmetic of the post modules, each rounding in f32 as written.
float distance_3d(const math::Vec3& a, const math::Vec3& b);
float horizontal_distance(const math::Vec3& a, const math::Vec3& b);
math::Vec3 raised(const math::Vec3& point, float height);

// Whether some point of `points` lies closer than `limit` (3D) to `p`.
bool near_any_point(const std::vector<math::Vec3>& points, const math::Vec3& p, float limit);

// Highest scores first (total order of floats), equal scores in their order.
void sort_best_first(PostList& posts);

// The node's position; an id past the list is an internal error.
const math::Vec3& node_position(const nav::NavGraph& graph, std::uint32_t node);

}  // namespace brov::bots::posts

#pragma once
// The collision world of one level: every piece that world traces, point
// contents, entity links and the navigation builder read, with the
// per-model tables, the bounding-volume hierarchy, the BSP leaf tables and
// the three lists of moving things.
//
// Geometry is written only while the world is built and read without locks
// afterwards. The per-model tables are written by the level thread; the flag
// bytes that traces read while it writes (`submodel_enabled`,
// `submodel_moved` and the three list flags) are atomic bytes, stored with
// release and loaded with acquire. Each of the three lists of moving things
// has its own reader-writer lock; a copy of the world takes the three read
// locks in the order moved submodels, placed copies, entity models.
//
// Every edit after the build (a flag byte, a list, a model's owner or
// contents, the variant, the clip map) is counted once it is made, so that
// an answer kept for a world (its serial) and a count is the answer the world
// would give again while the count stays.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "world/collision/trace.h"
#include "world/leafwalk.h"
#include "world/patch.h"
#include "world/terrain.h"

namespace brov::world {

// The CoD2/CoD4 clip map attached to a world; its interface lives with the
// trace entry.
class ClipWorld;

// A point p is inside when normal·p <= dist.
struct CollisionPlane {
    math::Vec3 normal{};
    float dist = 0.0f;
};

struct CollisionBrush {
    // The six axial sides -x, +x, -y, +y, -z, +z first, then the others.
    std::vector<CollisionPlane> planes;
    std::vector<std::uint32_t> side_surface_flags;
    std::string material;
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    std::uint32_t map_brush = 0;
    std::uint32_t model = 0;
};

struct ConvexVolume {
    std::vector<CollisionPlane> planes;
    std::vector<std::uint32_t> side_surface_flags;  // empty for bit-31 volumes
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

struct SubmodelCollision {
    std::uint32_t first_brush = 0;
    std::uint32_t end_brush = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};  // relative to origin; zero without brushes
    math::Vec3 maxs{};
};

// Item kinds of the hierarchy.
enum : std::uint32_t {
    BVH_ITEM_BRUSH = 0,
    BVH_ITEM_TERRAIN = 2,
    BVH_ITEM_PATCH = 3,
    BVH_ITEM_STATIC_MODEL = 5,
};

struct BvhItem {
    std::uint32_t kind = BVH_ITEM_BRUSH;
    std::uint32_t index = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

struct BvhNode {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t first = 0;   // leaf: first item; inner: first child
    std::uint32_t second = 0;  // inner: second child; 0 in a leaf
    std::uint32_t count = 0;   // leaf: 1 to 4 items; 0 in an inner node
    bool has_model_pieces = false;
    bool has_brushes_or_patches = false;
};

inline constexpr std::uint32_t NO_STATIC_MODELS_ROOT = 0xFFFFFFFFu;

struct StaticTriangle {
    std::array<math::Vec3, 3> vertices{};  // model space
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
};

struct StaticPartition {
    std::uint64_t first_triangle = 0;
    std::uint64_t end_triangle = 0;
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    math::Vec3 translation{};
    // Local box; an infinite or NaN component means unknown.
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

struct StaticModel {
    std::uint64_t first_partition = 0;
    std::uint64_t end_partition = 0;
    math::Vec3 origin{};
    std::array<float, 9> inverse_axis{};  // row by row
};

// A placed model as the static collision set gives it: the axis rows are the
// model's x, y and z axes in world space, scale included.
struct StaticModelPlacement {
    std::uint64_t first_partition = 0;
    std::uint64_t end_partition = 0;
    math::Vec3 origin{};
    std::array<math::Vec3, 3> axis{};
};

// The props of a CoD1/UO level or the triangle soup of a CoD2/CoD4 map.
// Every range lies inside its list; a set that breaks that is an internal
// error when a world is built from it.
struct StaticCollisionSet {
    std::vector<StaticTriangle> static_triangles;
    std::vector<StaticPartition> static_partitions;
    std::vector<StaticModelPlacement> static_models;
};

// Where a submodel's brushes are now.
struct ModelPlacement {
    math::Vec3 origin{};
    std::array<math::Vec3, 3> axis{};
    math::Vec3 mins{};  // absolute bounds
    math::Vec3 maxs{};
    bool rotated = false;
};

struct MovedSubmodel {
    std::uint64_t model = 0;
    ModelPlacement placement;
};

// A placed copy of the world's model-0 pieces carried by an entity.
struct PlacedCopy {
    std::uint32_t rotated = 0;
    std::array<float, 9> axis{};  // rows one after another
    std::uint32_t entity_num = 0;
    math::Vec3 origin{};
    std::uint32_t contents = 0;
};

struct EntityModel {
    std::uint64_t model = 0;
    std::uint32_t entity_num = 0;
    std::uint32_t contents = 0;
    ModelPlacement placement;
};

// Bytes read by traces while the level thread writes them. Reads past the end
// give the fallback the caller names; writes past the end are ignored.
class AtomicBytes {
public:
    AtomicBytes() = default;
    AtomicBytes(std::size_t count, std::uint8_t value);
    AtomicBytes(const AtomicBytes& other);
    AtomicBytes& operator=(const AtomicBytes& other);

    std::size_t size() const { return size_; }
    std::uint8_t load(std::size_t i, std::uint8_t past_end) const;
    void store(std::size_t i, std::uint8_t value);
    // How many stores and assignments changed the bytes; a copy starts at 0.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<std::atomic<std::uint8_t>[]> bytes_;
    std::size_t size_ = 0;
    std::atomic<std::uint64_t> changes_{0};
};

// A list behind its own reader-writer lock. `update` runs under the write
// lock and sets the list's flag byte from the result; a throwing edit leaves
// the list as the edit left it and the flag in step with it.
template <typename T>
class LockedList {
public:
    LockedList() = default;
    LockedList(const LockedList&) = delete;
    LockedList& operator=(const LockedList&) = delete;

    std::vector<T> snapshot() const {
        std::shared_lock lock(mutex_);
        return items_;
    }
    template <typename F>
    void read(F&& f) const {
        std::shared_lock lock(mutex_);
        f(static_cast<const std::vector<T>&>(items_));
    }
    template <typename F>
    void update(std::atomic<std::uint8_t>& flag, F&& f) {
        std::unique_lock lock(mutex_);
        struct FlagSync {
            std::atomic<std::uint8_t>& flag;
            const std::vector<T>& items;
            std::atomic<std::uint64_t>& changes;
            ~FlagSync() {
                flag.store(items.empty() ? 0 : 1, std::memory_order_release);
                changes.fetch_add(1, std::memory_order_acq_rel);
            }
        } sync{flag, items_, changes_};
        f(items_);
    }
    std::shared_mutex& mutex() const { return mutex_; }
    // Under a lock the caller holds. An edit through the writable one is not
    // counted: only a new world's copy, which starts a count of its own,
    // writes through it.
    const std::vector<T>& items_locked() const { return items_; }
    std::vector<T>& items_locked() { return items_; }
    // How many updates ran, counted as each one ends.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

private:
    mutable std::shared_mutex mutex_;
    std::vector<T> items_;
    std::atomic<std::uint64_t> changes_{0};
};

// Everything of the world that copies as plain values.
struct CollisionWorldData {
    std::vector<CollisionBrush> brushes;
    std::vector<std::array<math::Vec3, 3>> terrain_triangles;
    std::vector<std::uint32_t> terrain_triangle_surface_flags;
    std::vector<std::uint32_t> terrain_triangle_contents;
    TerrainCollision terrain;
    std::vector<std::uint32_t> terrain_partition_models;
    std::vector<std::uint8_t> terrain_triangle_in_leafs;
    std::vector<PatchCollision> patches;
    // The first patch partition whose build passed the work a patch may take
    // (`PATCH_MAX_CELLS`, `PATCH_MAX_PLANE_TESTS`), with its size: its map
    // must not load. The build stops at it, so the world is incomplete.
    struct RefusedPatch {
        std::uint32_t partition = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<RefusedPatch> refused_patch;

    std::vector<StaticTriangle> static_triangles;
    std::vector<StaticPartition> static_partitions;
    std::vector<StaticModel> static_models;

    std::vector<BvhNode> bvh_nodes;
    std::vector<BvhItem> bvh_items;
    std::uint32_t static_models_root = NO_STATIC_MODELS_ROOT;

    std::vector<ConvexVolume> bit5_volumes;
    std::vector<ConvexVolume> bit31_volumes;

    std::vector<SubmodelCollision> submodels;
    std::vector<std::uint32_t> submodel_owner;
    std::vector<std::uint64_t> submodel_contents;

    LeafWalkTables leaf_walk;

    std::shared_ptr<const ClipWorld> clip_world;
    // The archive entry that served the map, as the file set's map lookup
    // gives it: (declared size << 32) | CRC-32 of that entry, 0 when no
    // archive holds the map. The CoD1 set-up stores it with the level.
    std::uint64_t map_archive_entry = 0;
    std::uint8_t collision_variant = 0;
};

class CollisionWorld : public CollisionWorldData {
public:
    CollisionWorld() = default;
    // Copies the whole record; the three lists under their read locks, taken
    // in order and held together. The attached clip world is shared.
    CollisionWorld(const CollisionWorld& other);
    CollisionWorld& operator=(const CollisionWorld&) = delete;

    AtomicBytes submodel_enabled;
    AtomicBytes submodel_moved;

    LockedList<MovedSubmodel> moved_submodels;
    LockedList<PlacedCopy> placed_copies;
    LockedList<EntityModel> entity_models;

    std::atomic<std::uint8_t> has_moved_submodels{0};
    std::atomic<std::uint8_t> has_placed_copies{0};
    std::atomic<std::uint8_t> has_entity_models{0};

    void set_submodel_enabled(std::size_t model, std::uint8_t value) { submodel_enabled.store(model, value); }
    std::uint8_t submodel_enabled_at(std::size_t model) const { return submodel_enabled.load(model, 1); }
    void set_submodel_owner(std::size_t model, std::uint32_t entity);
    std::uint32_t submodel_owner_at(std::size_t model) const;
    void set_submodel_contents(std::size_t model, std::uint64_t contents);
    void set_collision_variant(std::uint8_t variant) {
        collision_variant = variant;
        count_change();
    }
    std::uint8_t variant() const { return collision_variant; }
    // Replaces the attached clip world, releasing the previous one.
    void attach_clip_world(std::shared_ptr<const ClipWorld> world) {
        clip_world = std::move(world);
        count_change();
    }

    // Never the same for two worlds of one process, copies included.
    std::uint64_t serial() const { return serial_; }
    // The edits counted so far (see the top of this file); it only grows.
    std::uint64_t changes() const {
        return changes_.load(std::memory_order_acquire) + submodel_enabled.changes() + submodel_moved.changes() +
               moved_submodels.changes() + placed_copies.changes() + entity_models.changes();
    }

    bool has_leaf_walk() const { return leaf_walk.present(); }
    // Brushes, then terrain partitions, then patches.
    std::size_t piece_count() const {
        return brushes.size() + terrain.partitions.size() + patches.size();
    }

private:
    void count_change() { changes_.fetch_add(1, std::memory_order_acq_rel); }

    const std::uint64_t serial_ = next_serial();
    std::atomic<std::uint64_t> changes_{0};

    static std::uint64_t next_serial();
};

}  // namespace brov::world

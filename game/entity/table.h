#pragma once
// The entity table of one level: every entity and every script HUD element,
// and the numbers and generations by which the rest of the server names them.
//
// Numbers: 0 to 63 are the client slots, 64 to 71 the body queue, 72 to 1021
// ordinary entities handed out by `spawn_entity`, 1022 the world (kept in a
// record of its own), 1023 no entity, and 1024 + i HUD slot i. A handle whose
// generation is not its slot's current one, or whose slot is free, names
// nothing; every lookup answers none for it and every release ignores it.
// Freeing a slot drops its record and adds 1 to its generation (wrapping), so
// handles and script values taken before the free never resolve again. The
// world's handle is always (1022, 0).
//
// Freed ordinary numbers are reused oldest first. With a reuse delay (CoD2 and
// CoD4) a number younger than the delay is passed over while never-used
// numbers remain, so a client that still holds the old entity in a snapshot
// does not see a new one take its place too early.
//
// The second slab is the `HudSlab` (game/entity/hud_slab.h): the table
// resolves and releases HUD numbers through it, so there is one record of a
// HUD element and one generation per HUD slot. Both slabs and both generation
// arrays are allocated once at construction and never resized; lookups never
// allocate. The table lives on the main
// thread with its game host; nothing locks.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "game/entity/hud_slab.h"
#include "gsc/value.h"
#include "gsc/vm/carry.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "net/trajectory.h"
#include "world/entity_numbers.h"

namespace brov::world {
class CollisionWorld;
}

namespace brov::game::entity {

inline constexpr std::uint32_t SLAB_SIZE = 1024;
inline constexpr std::uint32_t CLIENT_SLOT_COUNT = 64;
inline constexpr std::uint32_t FIRST_BODY = 64;
inline constexpr std::uint32_t BODY_RECORD_COUNT = 8;
inline constexpr std::uint32_t FIRST_ORDINARY = 72;
inline constexpr std::uint32_t LAST_ORDINARY = 1021;
inline constexpr std::uint32_t FIRST_HUD = 1024;

// Script field cells of an entity: fields of the entity field table that share
// a record offset share a cell. The table fills these three itself.
inline constexpr std::size_t ENTITY_CELL_COUNT = 30;
inline constexpr std::size_t CELL_CLASSNAME = 0;
inline constexpr std::size_t CELL_ORIGIN = 1;
inline constexpr std::size_t CELL_ANGLES = 15;

// Client cells, in the order of the client field table.
inline constexpr std::size_t CLIENT_CELL_COUNT = 13;
inline constexpr std::size_t CLIENT_NAME = 0;
inline constexpr std::size_t CLIENT_SESSIONTEAM = 1;
inline constexpr std::size_t CLIENT_SESSIONSTATE = 2;
inline constexpr std::size_t CLIENT_MAXHEALTH = 3;
inline constexpr std::size_t CLIENT_HANDICAP = 4;
inline constexpr std::size_t CLIENT_SCORE = 5;
inline constexpr std::size_t CLIENT_DEATHS = 6;
inline constexpr std::size_t CLIENT_STATUSICON = 7;
inline constexpr std::size_t CLIENT_HEADICON = 8;
inline constexpr std::size_t CLIENT_HEADICONTEAM = 9;
inline constexpr std::size_t CLIENT_SPECTATORCLIENT = 10;
inline constexpr std::size_t CLIENT_ARCHIVETIME = 11;
inline constexpr std::size_t CLIENT_PERS = 12;

// One entity or HUD element. Packed into one word the number is the low 32
// bits and the generation the high 32 bits; the script engine's `EntId`
// carries the same pair.
struct EntityHandle {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;

    std::uint64_t packed() const { return (std::uint64_t{generation} << 32) | number; }
    static EntityHandle unpack(std::uint64_t word) {
        return EntityHandle{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)};
    }
    gsc::EntId ent_id() const { return gsc::EntId{number, generation}; }
    static EntityHandle of(gsc::EntId e) { return EntityHandle{e.number, e.generation}; }

    friend constexpr bool operator==(EntityHandle a, EntityHandle b) {
        return a.number == b.number && a.generation == b.generation;
    }
    friend constexpr bool operator!=(EntityHandle a, EntityHandle b) { return !(a == b); }
};

// A pending timed action. Kind `THINK_NONE` is none; kinds 2 and 3 are run by
// their owners, never by `run_due_think`.
inline constexpr std::uint32_t THINK_NONE = 0xFFFFFFFFu;
// Kind 0 comes back to the caller of `run_due_think`, which frees the entity;
// kind 5 does nothing when due: it only holds the entity's next think time
// for as long as the entity waits.
inline constexpr std::uint32_t THINK_FREE = 0;
inline constexpr std::uint32_t THINK_CLEAR = 5;
struct Think {
    std::uint32_t kind = THINK_NONE;
    std::uint32_t value = 0;
    friend constexpr bool operator==(Think a, Think b) { return a.kind == b.kind && a.value == b.value; }
};

// An entity's item or missile data, which an item's entity state is sent
// from (`WireRecord`). The table itself touches two members: the entity
// number it keeps, the item's ground entity (reset to 1023 when that entity
// is freed), and the drop protection's client (cleared when the protection
// ends).
struct KindState {
    std::uint32_t entity = world::ENTITY_NUM_NONE;
    std::optional<std::uint8_t> client;
    // A dropped item falls on "pos" and spins on "apos"; both absent while
    // it rests.
    std::optional<net::Trajectory> pos = std::nullopt;
    std::optional<net::Trajectory> apos = std::nullopt;
    // Clip ammunition the item carries.
    std::int32_t clip_count = 0;
    std::uint32_t clip_mask = 0;
    // Made by a drop: removed after pickup, never respawned.
    bool dropped = false;
    // Taken: not sent, neither picked up nor offered until it respawns.
    bool not_networked = false;
    // Bit 0 the hidden flag, bits 8 to 15 the item index.
    std::uint32_t index_word = 0;
};
using WireRecord = KindState;

// How an entity is bounded and linked; clients have None.
enum class EntityShape : std::uint8_t {
    Box = 0,
    TurretBox = 1,
    BrushEntity = 2,
    BrushModel = 3,
    Model = 4,
    Vehicle = 5,
    None = 255,
};

// A model attached by `attach`, as (model, tag) indexes.
struct Attachment {
    std::uint32_t model = 0;
    std::uint32_t tag = 0;
};

// Where a loose entity's free fall stands; the step passes over an entity
// without physics.
enum class FallState : std::uint8_t { AtRest = 0, Moving = 1, None = 2 };

// The free-fall fields the script-entity step reads and writes of a loose
// entity (dropped items and the like). A fresh entity has no physics.
struct EntityPhysics {
    FallState state = FallState::None;
    // Kind 5 is the gravity trajectory.
    net::Trajectory trajectory;
    // Carried with the trajectory; a landing clears them.
    std::array<std::int32_t, 4> numbers{};
    // Set: the entity has no physics box and always counts as moved.
    bool no_physics = false;
    // Written by the step from `source_flag` (or 1 without a physics box).
    bool mirror = false;
    bool source_flag = false;
    // Set while scripts move the entity.
    bool script_mover = false;
};

// One record of the first slab, or the world. HUD elements are `HudElem`
// records of the table's HUD slab.
struct GameEntity {
    std::vector<gsc::Value> cells;
    std::vector<Attachment> attachments;
    // Present only for client entities.
    std::optional<std::vector<gsc::Value>> client_cells;
    // The inline brush model linked for the entity.
    std::optional<std::uint32_t> collision_model;
    Think think;
    // Level time at which `think` is due; 0 none.
    std::int32_t next_think = 0;
    EntityShape shape = EntityShape::None;
    std::optional<KindState> kind_state;
    // The heap struct holding the script fields outside the field table.
    gsc::StructId script_struct;
    // The entity state's `groundEntityNum`.
    std::uint32_t ground_entity = 0;
    std::array<std::uint8_t, 4> flag_bytes{1, 0, 0, 0};
    // Bit i set: attachment i (i below 8) ignores collision.
    std::uint8_t attachment_no_collision = 0;
    // Content bits and the box relative to the origin; relinking derives the
    // absolute bounds from them.
    std::uint32_t contents = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    // Set while the entity is linked to a parent: the parent moves it, so
    // relinking leaves it alone.
    bool linked_to_parent = false;
    // The angles before the last snap that changed them (CoD2 and CoD4).
    std::optional<math::Vec3> unsnapped_angles;
    // Set by `solid`, cleared by `notsolid`.
    bool solid = false;
    // The mover team: the next member, the master (itself for the master)
    // and whether this entity follows a master.
    std::optional<std::uint32_t> team_chain;
    std::optional<std::uint32_t> team_master;
    bool team_slave = false;
    // A map item spawned but not yet placed on the floor.
    bool pending_placement = false;
    EntityPhysics physics;

    // The network state the entity pass sends beside the kind's fields.
    // Events are in the internal numbering, 0 none.
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 4> event_parms{};
    std::uint8_t event_sequence = 0;
    // How often `event_sequence` went round from 255 to 0.
    std::uint32_t event_wraps = 0;
    std::uint32_t loop_sound = 0;
    std::uint32_t constant_light = 0;
    // Level time until which a sound keeps the entity in CoD2 and CoD4
    // snapshots.
    std::int32_t keep_alive_time = 0;
    // Set by `hide`, cleared by `show`; sent as the profile's hidden eFlags
    // bit.
    bool hidden = false;
    // Set by `showtoplayer`: the one client whose CoD2 snapshots carry the
    // entity; `show` gives it back to every client. 1023 once that client
    // left: no client sees it.
    std::optional<std::uint32_t> shown_only_to;
    // Sent whatever its kind (a sound was played on it, or it is a looped
    // effect).
    bool always_send = false;
    // Deleted by script, its teardown still to come: it gets no state.
    bool deleted = false;
    // Taken out of the world by script (`unlinkfromworld`): no relink puts
    // it back into the area index and it gets no entity state.
    bool world_unlinked = false;
    // CoD1 snapshots send the entity to every client, without the cull, while
    // the flag is set or while the broadcast time (game time) is negative
    // (always) or not yet passed.
    bool broadcast = false;
    std::int32_t broadcast_time = 0;
    // Set when the entity's link to a parent's tag was dropped because the
    // parent's model and attachments no longer hold the tag.
    bool link_tag_lost = false;

    bool is_client() const { return client_cells.has_value(); }
};

enum class Slab : std::uint8_t { Entities, Hud };

// A freed ordinary number waiting for reuse, stamped with the table clock.
struct FreedNumber {
    std::uint32_t number = 0;
    std::int32_t freed_at = 0;
};

// The freed numbers waiting for reuse, oldest first: a ring over one block
// whose room, taken at construction, holds every ordinary number, so queuing
// and taking a number never allocate while entities come and go. A number
// given a record again outside the queue (a slot filled in place) can stand
// in it twice; should the ring ever fill, its room doubles and the order
// stays.
class FreedNumberQueue {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FreedNumber;
        using difference_type = std::ptrdiff_t;
        using pointer = const FreedNumber*;
        using reference = const FreedNumber&;

        Iterator() = default;
        reference operator*() const { return (*queue_)[index_]; }
        pointer operator->() const { return &(*queue_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        friend class FreedNumberQueue;
        Iterator(const FreedNumberQueue* queue, std::size_t index) : queue_(queue), index_(index) {}
        const FreedNumberQueue* queue_ = nullptr;
        std::size_t index_ = 0;
    };

    // Room for every ordinary number, empty.
    FreedNumberQueue();

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // The room the ring holds before it next grows.
    std::size_t capacity() const { return ring_.size(); }
    // The i-th oldest number (0 the front); past the end is an internal
    // error, as are `front` and `back` of an empty queue.
    const FreedNumber& operator[](std::size_t i) const;
    const FreedNumber& front() const { return (*this)[0]; }
    const FreedNumber& back() const { return (*this)[size_ - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

    void push_back(FreedNumber freed);
    // Drops the front; nothing on an empty queue.
    void pop_front();

private:
    std::vector<FreedNumber> ring_;
    // Where the front sits in `ring_`.
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

class EntityTable;
class EntityRecordHooks;

// Work the entity pass still owes an entity. It runs as the last step of
// `free_entity` (and in the frames), after every record of the freed entity is
// gone, and may itself free entities.
struct PendingEntityOp {
    EntityHandle entity;
    std::function<void(EntityTable&, EntityRecordHooks&)> apply;
};

class EntityTable {
public:
    // Both slabs free, generations 0, `next_fresh` 72, no reuse delay,
    // counters 0.
    EntityTable();

    // Set by the host builder from the game's rules profile.
    void set_reuse_delay_ms(std::optional<std::uint32_t> delay) { reuse_delay_ms_ = delay; }
    std::optional<std::uint32_t> reuse_delay_ms() const { return reuse_delay_ms_; }
    // The level time, copied in at the start of every frame's script phase;
    // it stamps freed numbers.
    void set_clock(std::int32_t level_time) { clock_ = level_time; }
    std::int32_t clock() const { return clock_; }

    // Takes the oldest queued number that is free (and old enough under the
    // reuse delay), else the lowest never-used one, and initialises its slot.
    // "entity table full" when neither is left; then nothing changes.
    Result<EntityHandle> spawn_entity(gsc::vm::ScriptCtx& ctx);
    // Fills first-slab slot `number` (below 1024, not 1022) with a fresh
    // record: a new heap struct, 30 Undefined cells with `origin` and `angles`
    // the zero vector. The generation stays; bumps `access_count`.
    EntityHandle init_entity(gsc::vm::ScriptCtx& ctx, std::uint32_t number);
    // Frees a live slot of either slab and bumps its generation; queues
    // numbers 72 to 1021 unless they were queued early. Stale, free, world and
    // out-of-range handles: nothing.
    void release_entity_number(std::uint32_t number, std::uint32_t generation);
    // Queues the number of a live entity 72 to 1021 while it stays live, for a
    // delete whose teardown is deferred; the later release does not queue it
    // again. Anything else: nothing.
    void release_entity_number_early(std::uint32_t number, std::uint32_t generation);
    // Sets up client slot `client`: keeps the script struct of a live client
    // record, resets every cell ("noclass", both session cells "spectator",
    // `spectatorclient` -1, `archivetime` 0.0, a new `pers` array filled from
    // `saved_pers` when given). The generation stays, so handles to a
    // connected client survive a level change. "client slot out of range" for
    // 64 and above.
    Result<EntityHandle> init_client_entity(gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                            const gsc::vm::LiftedTree* saved_pers);
    // Frees client slot `client` and bumps its generation; the number is not
    // queued. 64 and above: nothing (the access count still moves).
    void free_client_slot(std::uint32_t client);
    // Re-creates a first-slab slot in place with `classname` "noclass" and a
    // new generation when it was live (the body queue's cloned players). A
    // number of 1022 or above is an internal error.
    EntityHandle reset_entity_slot(gsc::vm::ScriptCtx& ctx, std::uint32_t number);
    // Builds the world once (`classname` "worldspawn"); (1022, 0) every time.
    EntityHandle spawn_worldspawn(gsc::vm::ScriptCtx& ctx);

    // The record a handle names below 1024 (1022 the world); none for a
    // stale generation, a free slot, a number out of range or a HUD number
    // (those are `hud_elem`s).
    const GameEntity* get(std::uint32_t number, std::uint32_t generation) const;
    // As `get`, for change; counts nothing (the client and plain-field writes
    // of the script host, which the derived lists do not watch).
    GameEntity* get(std::uint32_t number, std::uint32_t generation) {
        return const_cast<GameEntity*>(std::as_const(*this).get(number, generation));
    }
    // The HUD element a handle from 1024 on names, through the HUD slab; none
    // as for `get`. Never counts an access.
    const HudElem* hud_elem(std::uint32_t number, std::uint32_t generation) const;
    HudElem* hud_elem(std::uint32_t number, std::uint32_t generation);
    // Whether a handle names a live entity, the world or a HUD element.
    bool alive(std::uint32_t number, std::uint32_t generation) const;
    // As `get`, for change. Bumps `access_count` for a current generation of a
    // number below 1024 other than 1022, even when the slot proves free.
    GameEntity* entity_by_handle(std::uint32_t number, std::uint32_t generation);
    // As `entity_by_handle`, but an ordinary number's script write to `cell`
    // counts in `field_write_counts` instead of `access_count`.
    GameEntity* entity_for_field_write(std::uint32_t number, std::uint32_t generation, std::size_t cell);
    // The record at a number below 1024 with its current generation, through
    // `entity_by_handle`; HUD numbers give none.
    GameEntity* entity_at_number(std::uint32_t number);
    // The handle of a live entity below 1024 (1022 the world), else none.
    std::optional<EntityHandle> entity_handle_at(std::uint32_t number) const;
    // Replaces `out` with the handles of the slab's live slots in ascending
    // number (HUD slots as 1024 + slot).
    void collect_live_entity_handles(Slab slab, std::vector<EntityHandle>& out) const;
    // The lowest number from `from` on below 1024 that `entity_handle_at`
    // answers for (a live first-slab record, or the world once built); 1024
    // when there is none. A walk of the numbers passes over the free ones
    // with it a word of 64 numbers at a time.
    std::uint32_t next_used_number(std::uint32_t from) const;

    // Runs the entity's due timed action at level time `t` and gives the
    // action its caller must carry out: kind 0 frees the entity, kind 7 runs
    // the spawner drop, any unknown kind passes through. None when nothing is
    // due or the table handled the action itself.
    std::optional<Think> run_due_think(std::uint32_t number, std::uint32_t generation, std::int32_t t);

    // Appends what the table holds for scripts, for the collector: for every
    // live record of the first slab in ascending number, then of the HUD
    // slab, then the world when it is built: its script struct as a Struct
    // value, then every cell, then every client cell.
    void gc_roots(std::vector<gsc::Value>& roots) const;

    // The part of freeing an entity that the table does itself: bumps
    // `access_count` and resets every first-slab `ground_entity`,
    // `kind_state` entity and `shown_only_to` equal to `number` to 1023.
    void reset_references_to(std::uint32_t number);

    // The current generation of a first-slab number or HUD slot.
    std::uint32_t generation(std::uint32_t number) const;
    // Whether `generation` is the current one of `number` (first slab, or
    // HUD slot number - 1024), live or free; false for a stale handle and for
    // a number past both slabs.
    bool current_generation(std::uint32_t number, std::uint32_t generation) const;
    std::uint32_t hud_generation(std::uint32_t slot) const { return hud_->generation(slot); }
    // The HUD slab, for the HUD element code that allocates and fills
    // elements (`alloc_hud_elem`, `release_client_hud_elems`).
    HudSlab& hud_slab() { return *hud_; }
    const HudSlab& hud_slab() const { return *hud_; }

    // Cache keys for readers that keep lists derived from the table.
    std::uint64_t access_count() const { return access_count_; }
    const std::vector<std::uint64_t>& field_write_counts() const { return field_write_counts_; }
    std::uint32_t next_fresh() const { return next_fresh_; }
    const FreedNumberQueue& free_numbers() const { return free_numbers_; }

    std::vector<PendingEntityOp>& pending_entity_ops() { return pending_entity_ops_; }

private:
    struct SlabRecords {
        std::array<std::optional<GameEntity>, SLAB_SIZE> records;
        std::array<std::uint32_t, SLAB_SIZE> generations{};
    };

    std::optional<std::uint32_t> take_number();
    void store(std::uint32_t number, GameEntity entity);
    void free_slot(SlabRecords& slab, std::uint32_t slot);

    void mark_used(std::uint32_t number, bool used);

    std::unique_ptr<SlabRecords> slots_;
    // Bit n % 64 of word n / 64 is set while number n has a record (1022:
    // while the world is built).
    std::array<std::uint64_t, SLAB_SIZE / 64> used_words_{};
    std::unique_ptr<HudSlab> hud_;
    std::optional<GameEntity> world_;
    FreedNumberQueue free_numbers_;
    // Bit n set while ordinary number n stands in the queue ahead of its
    // release.
    std::bitset<SLAB_SIZE> queued_early_;
    std::vector<std::uint64_t> field_write_counts_;
    std::optional<std::uint32_t> reuse_delay_ms_;
    std::uint64_t access_count_ = 0;
    std::uint32_t next_fresh_ = FIRST_ORDINARY;
    std::int32_t clock_ = 0;
    std::vector<PendingEntityOp> pending_entity_ops_;
    // The cell lists of freed entities, for the next spawns to fill again:
    // entities come and go every frame (shots, effects), and each would
    // otherwise allocate its list and free it again. The table is made with
    // the pool full and its room taken, on whichever thread makes it, so a
    // level's frames meet their bursts of spawns from the pool.
    std::vector<std::vector<gsc::Value>> spare_cells_;
};

// The host's per-entity records that later subsystems keep (temp entities,
// spawners, turrets, vehicles, client records, triggers, looped effects, the
// area tree, placed models, movers, links, bodies). `free_entity` calls one
// hook per teardown step, in its order; each removes what names the freed
// entity. Every host answers each step, even where it keeps no such record.
class EntityRecordHooks {
public:
    virtual ~EntityRecordHooks() = default;

    virtual void remove_temp_entities(EntityHandle) = 0;
    // The spawner record, then the turret record (releasing its user).
    virtual void remove_spawner_and_turret(EntityHandle) = 0;
    virtual void remove_vehicle_record(EntityHandle) = 0;
    virtual void clear_client_references(EntityHandle) = 0;
    virtual void remove_cod4_records(EntityHandle) = 0;
    // The trigger record, the looped effect and the take-damage entry.
    virtual void remove_trigger_records(EntityHandle) = 0;
    // Only for a live entity that is not a client.
    virtual void unlink_from_area_tree(EntityHandle) = 0;
    virtual void remove_placed_model(EntityHandle) = 0;
    virtual void remove_mover_and_link(EntityHandle) = 0;
    // The entity numbers the per-client records keep, reset to 1023.
    virtual void reset_client_entity_numbers(std::uint32_t) = 0;
    // `record` is 0 to 7, the body of number 64 + record.
    virtual void clear_body_record(std::uint32_t) = 0;
    // After the pending operations ran: the links whose child or parent is
    // gone.
    virtual void prune_links() = 0;
};

// Tears an entity down: every host record naming it, in a fixed order, then
// its number, then the entity operations still pending. A free handle of the
// current generation passes the steps harmlessly; a stale handle does
// nothing at all, since the number's references now belong to whatever holds
// the number since.
void free_entity(EntityTable& table, EntityRecordHooks& hooks, std::uint32_t number, std::uint32_t generation);

// Runs the pending entity operations, then prunes the links. The list is
// taken out first, so an operation may queue or free (and so run this again)
// without disturbing the walk; what it queues waits for the next run.
void take_pending_entity_ops(EntityTable& table, EntityRecordHooks& hooks);

// (head icon, head icon team masked to its two low bits) of a live client,
// each 0 when its cell holds no integer; (0, 0) for anything else.
std::pair<std::uint32_t, std::uint32_t> client_head_icon(const EntityTable& table, std::uint32_t number);

// Whether a live entity is a brush entity or model placed in `world` rather
// than linked through an inline model. False without a world.
bool has_placed_model(const EntityTable& table, const world::CollisionWorld* world, std::uint32_t number,
                      std::uint32_t generation);

// Enters an entity reference into the heap's referenced-entity set; other
// values are ignored.
void note_entity_value(gsc::vm::ScriptCtx& ctx, const gsc::Value& value);

}  // namespace brov::game::entity

/*
 * Hands out, resolves and frees entity numbers, each paired with a generation that goes up when
 * its slot is freed, so older handles stop resolving. A slab record and its bit in `used_words_`
 * must change together, because lookups and walks trust the bits. Freed ordinary numbers wait in a
 * queue before reuse, while numbers from FIRST_HUD on are passed to the HUD slab. `free_entity`
 * drives a full removal: the hooks run while the handle still resolves, then the number is
 * released, then the put-off operations run.
 */
#include "game/entity/table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "base/internal_error.h"

namespace brov::game::entity {

namespace {

using gsc::Value;

Value zero_vector() { return Value::vector(math::Vec3{0.0f, 0.0f, 0.0f}); }

std::vector<Value> undefined_cells() { return std::vector<Value>(ENTITY_CELL_COUNT); }

// The most cell lists a table keeps for its next spawns.
constexpr std::size_t SPARE_CELLS_CAP = 64;

// Lists of another length are turned away because `reused_undefined_cells` refills a list without
// checking its size. A kept list holds its old values until then, and `gc_roots` does not visit
// it, so nothing may read those values before the refill.
void keep_spare_cells(std::vector<std::vector<Value>>& spare, std::vector<Value>&& cells) {
    if (cells.size() != ENTITY_CELL_COUNT || spare.size() >= SPARE_CELLS_CAP) return;
    spare.push_back(std::move(cells));
}

// Every cell Undefined, as a fresh list is.
std::vector<Value> reused_undefined_cells(std::vector<std::vector<Value>>& spare) {
    if (spare.empty()) return undefined_cells();
    std::vector<Value> cells = std::move(spare.back());
    spare.pop_back();
    // Overwrites what the previous entity left, so no old value shows up in the new one.
    std::fill(cells.begin(), cells.end(), Value());
    return cells;
}

std::vector<Value> cells_with_classname(gsc::vm::ScriptCtx& ctx, std::string_view classname) {
    std::vector<Value> cells = undefined_cells();
    at(cells, CELL_CLASSNAME) = Value::string(ctx.intern_exact(classname));
    return cells;
}

// Integer fields start at 0, float fields at 0.0, the session cells at
// "spectator", `spectatorclient` at -1 and the rest Undefined.
std::vector<Value> fresh_client_cells(gsc::vm::ScriptCtx& ctx, gsc::ArrayId pers) {
    // Starts with every cell Undefined; a field without an assignment below stays that way.
    std::vector<Value> cells(CLIENT_CELL_COUNT);
    const Value spectator = Value::string(ctx.intern_exact("spectator"));
    at(cells, CLIENT_SESSIONTEAM) = spectator;
    at(cells, CLIENT_SESSIONSTATE) = spectator;
    at(cells, CLIENT_MAXHEALTH) = Value::integer(0);
    at(cells, CLIENT_HANDICAP) = Value::integer(0);
    at(cells, CLIENT_SCORE) = Value::integer(0);
    at(cells, CLIENT_DEATHS) = Value::integer(0);
    at(cells, CLIENT_SPECTATORCLIENT) = Value::integer(-1);
    at(cells, CLIENT_ARCHIVETIME) = Value::number(0.0f);
    at(cells, CLIENT_PERS) = Value::array(pers);
    return cells;
}

bool is_ordinary(std::uint32_t number) { return number >= FIRST_ORDINARY && number <= LAST_ORDINARY; }

// A first-slab number whose handle counts as an access: not the world, not a
// HUD element.
bool counts_access(std::uint32_t number) { return number < SLAB_SIZE && number != world::ENTITY_NUM_WORLD; }

}  // namespace

// One place per ordinary number, both ends of the range included, hence the + 1. `push_back`
// enlarges the ring if it fills.
FreedNumberQueue::FreedNumberQueue() : ring_(LAST_ORDINARY - FIRST_ORDINARY + 1) {}

// Index 0 is the oldest entry. One subtraction is enough to wrap, since `head_` and `i` are both
// below the ring's size: with 8 places, head 6 and i 3, the sum 9 becomes place 1.
const FreedNumber& FreedNumberQueue::operator[](std::size_t i) const {
    if (i >= size_) internal_error("a freed number read past the queue");
    const std::size_t slot = head_ + i;
    return ring_[slot < ring_.size() ? slot : slot - ring_.size()];
}

void FreedNumberQueue::push_back(FreedNumber freed) {
    if (size_ == ring_.size()) {
        // Unrolled oldest first into a block twice the size, so the front
        // sits at the start again.
        std::vector<FreedNumber> grown(std::max<std::size_t>(2 * ring_.size(), 1));
        // Reads through operator[], which still needs the old ring and the old `head_`; both are
        // replaced only after the copy.
        for (std::size_t i = 0; i < size_; ++i) grown[i] = (*this)[i];
        ring_ = std::move(grown);
        head_ = 0;
    }
    const std::size_t slot = head_ + size_;
    ring_[slot < ring_.size() ? slot : slot - ring_.size()] = freed;
    ++size_;
}

// The entry stays in the ring but is no longer reachable. On an empty queue nothing happens.
void FreedNumberQueue::pop_front() {
    if (size_ == 0) return;
    if (++head_ == ring_.size()) head_ = 0;
    --size_;
}

EntityTable::EntityTable()
    : slots_(std::make_unique<SlabRecords>()), hud_(std::make_unique<HudSlab>()) {
    // Fills the spare lists up front, so the first 64 entities set up by `init_entity` need no new
    // cell list.
    spare_cells_.reserve(SPARE_CELLS_CAP);
    while (spare_cells_.size() < SPARE_CELLS_CAP) spare_cells_.push_back(undefined_cells());
}

// Prefers the longest-waiting freed number and otherwise takes the next one never handed out. None
// means that neither source can give a number now.
std::optional<std::uint32_t> EntityTable::take_number() {
    const auto fresh = [this]() -> std::optional<std::uint32_t> {
        if (next_fresh_ > LAST_ORDINARY) return std::nullopt;
        return next_fresh_++;
    };
    if (free_numbers_.empty()) return fresh();
    // Only the front is looked at: a number behind a front that is too young or still in use waits
    // as well.
    const FreedNumber front = free_numbers_.front();
    // The delay counts only while `next_fresh_` is below the world's number. After that a freed
    // number goes out whatever its age.
    if (reuse_delay_ms_ && next_fresh_ < world::ENTITY_NUM_WORLD) {
        // The unsigned subtraction keeps the age right when the clock wraps: freed at 2147483600
        // and asked at -2147483596 gives 100. A clock set back gives a negative age, which counts
        // as too young.
        const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_) -
                                                   static_cast<std::uint32_t>(front.freed_at));
        // An age equal to the delay is enough: with a delay of 500, age 499 takes a fresh number
        // and age 500 reuses the front.
        if (static_cast<std::int64_t>(age) < static_cast<std::int64_t>(*reuse_delay_ms_)) return fresh();
    }
    // A number queued early blocks the queue until its entity is freed.
    if (at(slots_->records, front.number).has_value()) return fresh();
    free_numbers_.pop_front();
    return front.number;
}

Result<EntityHandle> EntityTable::spawn_entity(gsc::vm::ScriptCtx& ctx) {
    const std::optional<std::uint32_t> number = take_number();
    if (!number) return Error("entity table full");
    return init_entity(ctx, *number);
}

// Number 130 is bit 2 of word 2. Call it with each change of a record's presence: `get`
// dereferences the record on the strength of this bit.
void EntityTable::mark_used(std::uint32_t number, bool used) {
    std::uint64_t& word = at(used_words_, number / 64);
    const std::uint64_t bit = std::uint64_t{1} << (number % 64);
    word = used ? (word | bit) : (word & ~bit);
}

// The world's record lives in `world_`, so its slab place must stay empty. The generation is not
// touched here: a live slot has to be freed first, or old handles would name the new entity.
void EntityTable::store(std::uint32_t number, GameEntity entity) {
    if (number == world::ENTITY_NUM_WORLD) internal_error("the world stored into the first slab");
    at(slots_->records, number) = std::move(entity);
    mark_used(number, true);
}

// Origin and angles start as zero vectors and the other cells Undefined. The handle takes the
// slot's current generation, which was already raised when the last holder was freed.
EntityHandle EntityTable::init_entity(gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    ++access_count_;
    GameEntity e;
    e.script_struct = ctx.heap().alloc_struct();
    e.cells = reused_undefined_cells(spare_cells_);
    at(e.cells, CELL_ORIGIN) = zero_vector();
    at(e.cells, CELL_ANGLES) = zero_vector();
    store(number, std::move(e));
    return EntityHandle{number, at(slots_->generations, number)};
}

// The cells are moved out before the reset destroys the record. The generation goes up even when
// the slot was empty, so a caller that must not disturb a free slot checks the record first.
void EntityTable::free_slot(SlabRecords& slab, std::uint32_t slot) {
    std::optional<GameEntity>& record = at(slab.records, slot);
    if (record) keep_spare_cells(spare_cells_, std::move(record->cells));
    record.reset();
    mark_used(slot, false);
    ++at(slab.generations, slot);
}

void EntityTable::release_entity_number(std::uint32_t number, std::uint32_t generation) {
    if (number >= FIRST_HUD) {
        hud_->release(number, generation);
        return;
    }
    // A stale handle or an empty slot ends here, so releasing the same handle twice frees and
    // queues the number once.
    if (number == world::ENTITY_NUM_WORLD || at(slots_->generations, number) != generation ||
        !at(slots_->records, number))
        return;
    ++access_count_;
    free_slot(*slots_, number);
    // Numbers below the ordinary range, such as the client slots, are not handed out by
    // `take_number` and so do not join the queue.
    if (number < FIRST_ORDINARY) return;
    // The number is already in the queue, and a second entry could hand it out twice. Its delay
    // keeps running from the early queueing, not from now.
    if (queued_early_.test(number)) {
        queued_early_.reset(number);
        return;
    }
    free_numbers_.push_back(FreedNumber{number, clock_});
}

// Queues the number while its entity is still alive. `take_number` holds it back until the record
// is gone, and the flag makes the later release skip its own push.
void EntityTable::release_entity_number_early(std::uint32_t number, std::uint32_t generation) {
    if (!is_ordinary(number) || at(slots_->generations, number) != generation || !at(slots_->records, number)) return;
    if (queued_early_.test(number)) return;
    queued_early_.set(number);
    free_numbers_.push_back(FreedNumber{number, clock_});
}

Result<EntityHandle> EntityTable::init_client_entity(gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                                     const gsc::vm::LiftedTree* saved_pers) {
    if (client >= CLIENT_SLOT_COUNT) return Error("client slot out of range");
    ++access_count_;
    std::optional<GameEntity>& slot = at(slots_->records, client);
    GameEntity e;
    // A client that stays connected across a level change keeps its script
    // object.
    e.script_struct = slot && slot->is_client() ? slot->script_struct : ctx.heap().alloc_struct();
    // A new `pers` array is made even when the script object is kept; saved values get in only
    // through `saved_pers`.
    const gsc::ArrayId pers = ctx.new_array();
    if (saved_pers) gsc::vm::plant_array(ctx.heap(), ctx.atoms(), pers, *saved_pers);
    e.client_cells = fresh_client_cells(ctx, pers);
    e.cells = cells_with_classname(ctx, "noclass");
    // Replaces the record without freeing the slot, so the generation stays and existing handles
    // of this client resolve to the new record. The old script object had to be read before this.
    slot = std::move(e);
    mark_used(client, true);
    return EntityHandle{client, at(slots_->generations, client)};
}

void EntityTable::free_client_slot(std::uint32_t client) {
    ++access_count_;
    if (client >= CLIENT_SLOT_COUNT) return;
    // A client slot has a fixed number, so it is freed without being queued. An empty slot also
    // moves on by one generation.
    free_slot(*slots_, client);
}

EntityHandle EntityTable::reset_entity_slot(gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    if (number >= world::ENTITY_NUM_WORLD) internal_error("reset_entity_slot outside the entity numbers");
    // Freeing makes older handles stale: a live slot at generation 4 comes back at 5, while an
    // empty one stays at 4.
    if (at(slots_->records, number)) free_slot(*slots_, number);
    const EntityHandle handle = init_entity(ctx, number);
    at(at(slots_->records, number)->cells, CELL_CLASSNAME) = Value::string(ctx.intern_exact("noclass"));
    return handle;
}

// The record is made on the first call; later calls return the same handle and leave it alone. The
// world's used bit is set although its slab record stays empty, so each walk over the bits has to
// allow for that.
EntityHandle EntityTable::spawn_worldspawn(gsc::vm::ScriptCtx& ctx) {
    if (!world_) {
        GameEntity e;
        e.script_struct = ctx.heap().alloc_struct();
        e.cells = cells_with_classname(ctx, "worldspawn");
        world_ = std::move(e);
        mark_used(world::ENTITY_NUM_WORLD, true);
    }
    return EntityHandle{world::ENTITY_NUM_WORLD, at(slots_->generations, world::ENTITY_NUM_WORLD)};
}

const GameEntity* EntityTable::get(std::uint32_t number, std::uint32_t generation) const {
    if (number >= FIRST_HUD) return nullptr;
    if (at(slots_->generations, number) != generation) return nullptr;
    // Must come before the bit test: the world's bit is set but its slab record is empty, and the
    // last line would dereference nothing.
    if (number == world::ENTITY_NUM_WORLD) return world_ ? &*world_ : nullptr;
    // The used bit is set exactly while the record is: asking it spares a
    // cold record the read of its own flag, which sits past its last field,
    // away from what the caller goes on to read.
    if (((used_words_[number / 64] >> (number % 64)) & 1u) == 0) return nullptr;
    return &*slots_->records[number];
}

const HudElem* EntityTable::hud_elem(std::uint32_t number, std::uint32_t generation) const {
    return hud_->get(number, generation);
}

HudElem* EntityTable::hud_elem(std::uint32_t number, std::uint32_t generation) { return hud_->get(number, generation); }

// HUD elements have no GameEntity, so `get` alone would report each of them as dead.
bool EntityTable::alive(std::uint32_t number, std::uint32_t generation) const {
    return number >= FIRST_HUD ? hud_->get(number, generation) != nullptr : get(number, generation) != nullptr;
}

GameEntity* EntityTable::entity_by_handle(std::uint32_t number, std::uint32_t generation) {
    // Counts the access when the generation matches, even if the slot turns out to be free.
    if (counts_access(number) && at(slots_->generations, number) == generation) ++access_count_;
    return const_cast<GameEntity*>(std::as_const(*this).get(number, generation));
}

// A write through a current handle is counted under its cell and not in `access_count_`. The
// world, HUD numbers and stale handles go through `entity_by_handle`, which counts none of them.
GameEntity* EntityTable::entity_for_field_write(std::uint32_t number, std::uint32_t generation, std::size_t cell) {
    if (!counts_access(number) || at(slots_->generations, number) != generation) {
        return entity_by_handle(number, generation);
    }
    // Grows on demand with zeros: a first write to cell 40 makes 41 counters.
    if (cell >= field_write_counts_.size()) field_write_counts_.resize(cell + 1, 0);
    ++field_write_counts_[cell];
    return const_cast<GameEntity*>(std::as_const(*this).get(number, generation));
}

// Uses the slot's current generation, so null means a free slot or a number outside the slab.
// Unlike `entity_handle_at`, it counts an access.
GameEntity* EntityTable::entity_at_number(std::uint32_t number) {
    if (number >= SLAB_SIZE) return nullptr;
    return entity_by_handle(number, at(slots_->generations, number));
}

std::optional<EntityHandle> EntityTable::entity_handle_at(std::uint32_t number) const {
    if (number >= SLAB_SIZE) return std::nullopt;
    const EntityHandle handle{number, at(slots_->generations, number)};
    if (!get(handle.number, handle.generation)) return std::nullopt;
    return handle;
}

std::uint32_t EntityTable::next_used_number(std::uint32_t from) const {
    if (from >= SLAB_SIZE) return SLAB_SIZE;
    std::size_t w = from / 64;
    // Drops the numbers below `from` in its word: for 70 that is word 1 without its lowest 6 bits,
    // 64 to 69. The world's bit is not filtered out, so its number can be the answer.
    std::uint64_t word = used_words_[w] & (~std::uint64_t{0} << (from % 64));
    while (word == 0) {
        if (++w == used_words_.size()) return SLAB_SIZE;
        word = used_words_[w];
    }
    return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

void EntityTable::collect_live_entity_handles(Slab slab, std::vector<EntityHandle>& out) const {
    out.clear();
    if (slab == Slab::Hud) {
        for (gsc::EntId e : hud_->live_handles()) out.push_back(EntityHandle::of(e));
        return;
    }
    // Every frame asks, and most of the slab is empty: the used bits are
    // set for every number with a record (and for the world, which has
    // none in the slab), so only their numbers are looked at, and the
    // records themselves are not.
    for (std::size_t w = 0; w < used_words_.size(); ++w) {
        // Each step clears the lowest set bit, so the handles come out in rising order.
        for (std::uint64_t word = used_words_[w]; word != 0; word &= word - 1) {
            const auto slot =
                static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
            if (slot != world::ENTITY_NUM_WORLD) out.push_back(EntityHandle{slot, at(slots_->generations, slot)});
        }
    }
}

std::optional<Think> EntityTable::run_due_think(std::uint32_t number, std::uint32_t generation, std::int32_t t) {
    // Looks through the const `get` first, so an entity with nothing due adds no access to the
    // count.
    const GameEntity* seen = get(number, generation);
    if (!seen) return std::nullopt;
    const std::uint32_t kind = seen->think.kind;
    // A `next_think` of 0 means nothing is scheduled, and a time equal to `t` is due. Kinds 2 and
    // 3 are left in place and not run here.
    if (kind == THINK_NONE || kind == 2 || kind == 3 || seen->next_think == 0 || seen->next_think > t) {
        return std::nullopt;
    }
    GameEntity* e = entity_by_handle(number, generation);
    const Think action = e->think;
    // Cleared before the kind is handled, so a think runs once unless its case below sets it
    // again.
    e->think = Think{};
    e->next_think = 0;
    switch (action.kind) {
        case 0: return action;
        case 1:
            if (e->kind_state) e->kind_state->client.reset();
            return std::nullopt;
        case 4:
            // The entity goes 100 ms after the first check that finds the
            // time past the value.
            e->think = Think{t > static_cast<std::int32_t>(action.value) ? 0u : 4u, action.value};
            // With value 5000, a check at 4950 looks again at 5050. That one is past the value and
            // switches to kind 0, which is returned to the caller from 5150 on.
            e->next_think = t + 100;
            return std::nullopt;
        case 5: return std::nullopt;
        case 6:
            // Here the value holds the bits of a float. Once `t` is past it the caller gets kind 0
            // at once, without the extra 100 ms of kind 4.
            if (static_cast<float>(t) > std::bit_cast<float>(action.value)) return Think{0, 0};
            e->think = action;
            e->next_think = t + 100;
            return std::nullopt;
        default: return action;
    }
}

// Collects the values the collector must keep: script structs, cells and client cells. Cells added
// to a record later need a line here too, or what they refer to could be collected while in use.
void EntityTable::gc_roots(std::vector<Value>& roots) const {
    const auto add = [&roots](gsc::StructId script_struct, const std::vector<Value>& cells) {
        roots.push_back(Value::structure(script_struct));
        roots.insert(roots.end(), cells.begin(), cells.end());
    };
    for (const std::optional<GameEntity>& r : slots_->records) {
        if (!r) continue;
        add(r->script_struct, r->cells);
        if (r->client_cells) roots.insert(roots.end(), r->client_cells->begin(), r->client_cells->end());
    }
    for (gsc::EntId e : hud_->live_handles()) {
        const HudElem* h = hud_->get(e.number, e.generation);
        add(h->script_struct, h->cells);
    }
    // Added on its own, because the world's place in the slab is empty and the loop above passes
    // over it.
    if (world_) add(world_->script_struct, world_->cells);
}

// Compares numbers alone, since these fields hold no generation. A reference left behind would
// point at the next entity given the number.
void EntityTable::reset_references_to(std::uint32_t number) {
    ++access_count_;
    // Most of the slab is free, and each free record's flag sits on a cache
    // line of its own: the used bits name the records worth looking at (the
    // world's bit has no record in the slab, which the check passes over).
    for (std::size_t w = 0; w < used_words_.size(); ++w) {
        for (std::uint64_t word = used_words_[w]; word != 0; word &= word - 1) {
            std::optional<GameEntity>& r =
                slots_->records[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
            if (!r) continue;
            if (r->ground_entity == number) r->ground_entity = world::ENTITY_NUM_NONE;
            if (r->kind_state && r->kind_state->entity == number) r->kind_state->entity = world::ENTITY_NUM_NONE;
            // The next client of the slot must not inherit what was shown to
            // the one that left: no client has the number 1023.
            if (r->shown_only_to == number) r->shown_only_to = world::ENTITY_NUM_NONE;
        }
    }
}

std::uint32_t EntityTable::generation(std::uint32_t number) const { return at(slots_->generations, number); }

// Also true for a free slot whose generation matches, so unlike `alive` it does not prove that
// there is an entity.
bool EntityTable::current_generation(std::uint32_t number, std::uint32_t generation) const {
    if (number < SLAB_SIZE) return at(slots_->generations, number) == generation;
    // The subtraction is unsigned, so one comparison bounds the slot before the slab is asked.
    if (number - FIRST_HUD < HUD_SLOT_COUNT) return hud_->generation(number - FIRST_HUD) == generation;
    return false;
}

void free_entity(EntityTable& table, EntityRecordHooks& hooks, std::uint32_t number, std::uint32_t generation) {
    // Stops a second removal through an old handle, since the release below raises the generation.
    if (!table.current_generation(number, generation)) return;
    const EntityHandle handle{number, generation};
    hooks.remove_temp_entities(handle);
    hooks.remove_spawner_and_turret(handle);
    hooks.remove_vehicle_record(handle);
    hooks.clear_client_references(handle);
    hooks.remove_cod4_records(handle);
    hooks.remove_trigger_records(handle);
    const GameEntity* e = table.get(number, generation);
    const bool live = table.alive(number, generation);
    // `e` is null for a HUD element, so a live one counts as no client and takes this call too.
    if (live && !(e && e->is_client())) hooks.unlink_from_area_tree(handle);
    hooks.remove_placed_model(handle);
    hooks.remove_mover_and_link(handle);
    // Drops the operations waiting on this entity, so the run at the end does not apply them to a
    // freed handle.
    std::erase_if(table.pending_entity_ops(), [&](const PendingEntityOp& op) { return op.entity == handle; });
    table.reset_references_to(number);
    hooks.reset_client_entity_numbers(number);
    // Only the body queue's numbers have a body record; the queue holds 8.
    if (live && number >= FIRST_BODY && number < FIRST_BODY + BODY_RECORD_COUNT) {
        hooks.clear_body_record(number - FIRST_BODY);
    }
    // From here on the handle is stale, so a step that has to resolve it belongs above this line.
    table.release_entity_number(number, generation);
    take_pending_entity_ops(table, hooks);
}

void take_pending_entity_ops(EntityTable& table, EntityRecordHooks& hooks) {
    // The list is taken out first, because an operation gets the table and may queue more while
    // this loop runs. Those wait for the next call.
    std::vector<PendingEntityOp> ops = std::move(table.pending_entity_ops());
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    table.pending_entity_ops().clear();
    for (PendingEntityOp& op : ops) {
        if (op.apply) op.apply(table, hooks);
    }
    hooks.prune_links();
}

std::pair<std::uint32_t, std::uint32_t> client_head_icon(const EntityTable& table, std::uint32_t number) {
    if (number >= SLAB_SIZE) return {0, 0};
    const GameEntity* e = table.get(number, table.generation(number));
    if (!e || !e->is_client()) return {0, 0};
    const std::vector<Value>& cells = *e->client_cells;
    const Value& icon = at(cells, CLIENT_HEADICON);
    const Value& team = at(cells, CLIENT_HEADICONTEAM);
    // A cell that holds no integer counts as 0. The team keeps only its low two bits, so 5 becomes
    // 1.
    return {icon.is_int() ? static_cast<std::uint32_t>(icon.as_int()) : 0u,
            team.is_int() ? static_cast<std::uint32_t>(team.as_int()) & 3u : 0u};
}

bool has_placed_model(const EntityTable& table, const world::CollisionWorld* world, std::uint32_t number,
                      std::uint32_t generation) {
    const GameEntity* e = table.get(number, generation);
    if (!e || !world) return false;
    const bool brush = e->shape == EntityShape::BrushEntity || e->shape == EntityShape::BrushModel;
    // A brush without a collision model counts like one with model 0. `world` is only tested for
    // being there.
    return brush && e->collision_model.value_or(0) == 0;
}

// Values of other kinds are ignored; an entity value has its number and generation registered with
// the heap.
void note_entity_value(gsc::vm::ScriptCtx& ctx, const gsc::Value& value) {
    if (value.kind() != gsc::ValueKind::Entity) return;
    const gsc::EntId e = value.as_entity();
    ctx.heap().register_entity_ref(e.number, e.generation);
}

}  // namespace brov::game::entity

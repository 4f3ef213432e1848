/*
 * Keeps the mutable side of a collision world: byte flags that threads can read while others store
 * to them, and lists copied under their locks. Changes to flags, owners and contents are counted,
 * so a holder of derived data can tell that its input moved on. Out-of-range indices are tolerated
 * throughout: reads give a fallback and writes store nothing.
 */
#include "world/collision/world.h"

#include "base/internal_error.h"

namespace brov::world {

AtomicBytes::AtomicBytes(std::size_t count, std::uint8_t value)
    : bytes_(std::make_unique<std::atomic<std::uint8_t>[]>(count)), size_(count) {
    for (std::size_t i = 0; i < count; ++i) bytes_[i].store(value, std::memory_order_relaxed);
}

AtomicBytes::AtomicBytes(const AtomicBytes& other)
    : bytes_(std::make_unique<std::atomic<std::uint8_t>[]>(other.size_)), size_(other.size_) {
    for (std::size_t i = 0; i < size_; ++i) bytes_[i].store(other.bytes_[i].load(std::memory_order_acquire));
}

AtomicBytes& AtomicBytes::operator=(const AtomicBytes& other) {
    if (this != &other) {
        // Copying first means a failed allocation throws before this object has changed.
        AtomicBytes copy(other);
        bytes_ = std::move(copy.bytes_);
        size_ = copy.size_;
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    return *this;
}

std::uint8_t AtomicBytes::load(std::size_t i, std::uint8_t past_end) const {
    if (i >= size_) return past_end;
    return bytes_[i].load(std::memory_order_acquire);
}

void AtomicBytes::store(std::size_t i, std::uint8_t value) {
    if (i >= size_) return;
    // A store of the value already held changes nothing a trace reads; the
    // level stores the same flags again on every relink.
    if (bytes_[i].exchange(value, std::memory_order_acq_rel) != value) {
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
}

CollisionWorld::CollisionWorld(const CollisionWorld& other)
    : CollisionWorldData(other), submodel_enabled(other.submodel_enabled), submodel_moved(other.submodel_moved) {
    // All three shared locks are held together, so no writer can alter one list while another is
    // being copied.
    std::shared_lock moved(other.moved_submodels.mutex());
    std::shared_lock placed(other.placed_copies.mutex());
    std::shared_lock models(other.entity_models.mutex());
    moved_submodels.items_locked() = other.moved_submodels.items_locked();
    placed_copies.items_locked() = other.placed_copies.items_locked();
    entity_models.items_locked() = other.entity_models.items_locked();
    // Derived from the copied list, not loaded from the other world's flag, so flag and list agree
    // in the copy.
    has_moved_submodels.store(moved_submodels.items_locked().empty() ? 0 : 1, std::memory_order_release);
    has_placed_copies.store(placed_copies.items_locked().empty() ? 0 : 1, std::memory_order_release);
    has_entity_models.store(entity_models.items_locked().empty() ? 0 : 1, std::memory_order_release);
    // The locks are released in reverse order as the guards leave scope.
}

std::uint64_t CollisionWorld::next_serial() {
    static std::atomic<std::uint64_t> last{0};
    // The first serial is 1. Relaxed order is enough, as only uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CollisionWorld::set_submodel_owner(std::size_t model, std::uint32_t entity) {
    if (model < submodel_owner.size()) submodel_owner[model] = entity;
    // Runs even when the model was out of range and nothing was stored.
    count_change();
}

std::uint32_t CollisionWorld::submodel_owner_at(std::size_t model) const {
    return model < submodel_owner.size() ? submodel_owner[model] : ENTITY_NUM_WORLD;
}

void CollisionWorld::set_submodel_contents(std::size_t model, std::uint64_t contents) {
    if (model < submodel_contents.size()) submodel_contents[model] = contents;
    count_change();
}

}  // namespace brov::world

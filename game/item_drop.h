#pragma once
// Items put into the world after spawning: the weapon or item a player drops
// (a script's `dropitem`, or the weapon given up in a pickup swap) and the
// items `misc_spawner` entities throw out when used. Every such item is a
// fresh entity on a gravity trajectory, kept from its dropper for one
// second, and counted in the game's dropped-weapon slots, so the number of
// dropped weapons in the world stays bounded: a full table gives up the
// first slot, or with capped drops the weapon farthest from every playing
// client. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "game/entity/table.h"
#include "game/game_draws.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game {

inline constexpr std::uint32_t DROPPED_WEAPON_SLOTS = 32;

// The cap of the dropped-weapon slots: `g_maxDroppedWeapons` clamped to 1 to
// 32 (absent or no number: 1) with capped drops, else 32.
std::uint32_t dropped_weapon_cap(host::GameHost& host);

// Where a new dropped weapon goes among the first `cap` slots: the first
// slot that is empty or whose handle no longer counts (`live`), else the
// slot with the largest score (the first on a tie) among those `score`
// gives one (an optional), else slot 0 with `fallback` set. None for a cap
// of 0.
struct DroppedSlotChoice {
    std::uint32_t slot = 0;
    // The slot holds nothing to evict.
    bool free = false;
    // No slot could be scored.
    bool fallback = false;
};
template <typename Live, typename Score>
std::optional<DroppedSlotChoice> choose_dropped_weapon_slot(
    const std::array<std::optional<entity::EntityHandle>, DROPPED_WEAPON_SLOTS>& slots, std::uint32_t cap, Live live,
    Score score) {
    const std::uint32_t n = cap < DROPPED_WEAPON_SLOTS ? cap : DROPPED_WEAPON_SLOTS;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!slots[i] || !live(*slots[i])) return DroppedSlotChoice{i, true, false};
    }
    if (n == 0) return std::nullopt;
    std::optional<DroppedSlotChoice> best;
    std::remove_cvref_t<decltype(*score(*slots[0]))> best_score{};
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto s = score(*slots[i]);
        if (!s) continue;
        if (!best || *s > best_score) {
            best = DroppedSlotChoice{i, false, false};
            best_score = *s;
        }
    }
    if (!best) return DroppedSlotChoice{0, false, true};
    return best;
}

// Stores `entity` in the first free slot of the first `cap`; when all are
// live, in the one with the largest score (the first on a tie), and gives
// the entity it held, to be evicted. `live` says whether a stored handle
// still counts; `score` is asked only when the slots are full.
template <typename Live, typename Score>
std::optional<entity::EntityHandle> dropped_weapon_slot(
    std::array<std::optional<entity::EntityHandle>, DROPPED_WEAPON_SLOTS>& slots, entity::EntityHandle entity,
    std::uint32_t cap, Live live, Score score) {
    const std::optional<DroppedSlotChoice> choice = choose_dropped_weapon_slot(
        slots, cap, live, [&](entity::EntityHandle h) { return std::optional<float>(score(h)); });
    if (!choice) return std::nullopt;
    std::optional<entity::EntityHandle> evicted;
    if (!choice->free) evicted = slots[choice->slot];
    slots[choice->slot] = entity;
    return evicted;
}

// The vector scaled component by component by three signed random values.
math::Vec3 random_spin(ForcedDrawHost& draws, const math::Vec3& v);

// The common spawn of every dropped item of index `index` at `origin`
// moving at `velocity`; `dropper` gets the drop protection. Fails with the
// error of the item registration, the entity table or a field write.
gsc::VmResult<entity::EntityHandle> spawn_dropped_weapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         std::uint32_t index, const math::Vec3& origin,
                                                         const math::Vec3& velocity,
                                                         std::optional<std::uint8_t> dropper);

// The standard launch in front of client `client`: "no such player" when its
// entity is not live.
gsc::VmResult<entity::EntityHandle> drop_weapon_from_player(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                            std::uint32_t client, std::uint32_t index);

// An item's counts and index; -1 counts are empty.
struct DropCounts {
    std::int32_t reserve = -1;
    std::int32_t clip = -1;
    std::uint32_t index = 0;
};

struct DropRequest {
    enum class Mode : std::uint8_t { Launch, Place };
    Mode mode = Mode::Launch;
    // Place: where the item taken in the swap lay, and whether it was itself
    // dropped.
    bool target_was_dropped = false;
    math::Vec3 target_origin{};
    math::Vec3 target_angles{};
    // Launch: the tag of the player the item starts at.
    std::string tag = "tag_weapon_right";
};

// Launches the item, then rests it where the swap's item lay (place) or
// starts it at the player's tag spinning (launch), and gives it its counts.
gsc::VmResult<entity::EntityHandle> drop_item_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     std::uint32_t client, const DropCounts& counts,
                                                     const DropRequest& request);

// Writes the reserve count into `count` and the clip count into the item.
void set_item_counts(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item, std::int32_t reserve,
                     std::int32_t clip);

// "misc_spawner" with a string "spawnitem" joins the spawners; without one
// it warns "misc_spawner {} has no spawnitem". Other classnames: nothing.
void spawn_misc_spawner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                        std::string_view classname);
// `useby` of a spawner: its drop 100 ms later; false when it is none.
bool use_spawner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);
// `useby` of a live map item: it comes back at once.
void use_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);
// A spawner's due drop.
void misc_spawner_drop(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

}  // namespace brov::game

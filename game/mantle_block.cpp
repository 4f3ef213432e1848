/*
 * Opens a timed obstacle backed by a freshly spawned entity, and frees that entity once the level
 * clock reaches the expiry. The buffer cvar is read once, at opening, so changing it later leaves
 * blocks already open as they are.
 */
#include "game/mantle_block.h"

#include <algorithm>

#include "base/log.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"

namespace brov::game {

namespace {

constexpr std::string_view MANTLE_BLOCK_TARGET = "brov_server::game::mantle_block";

math::Vec3 add_f32(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

}  // namespace

std::int32_t mantle_block_buffer_ms(const CvarStore& cvars) {
    const Cvar* cvar = cvar_find(cvars, "g_mantleBlockTimeBuffer");
    if (cvar == nullptr) return MANTLE_BUFFER_DEFAULT_MS;
    // Text outside the 32-bit range fails to parse and takes the default instead of being clamped:
    // 2147483648 gives 500, while 999999 gives 60000.
    const std::optional<std::int32_t> parsed = parse_i32_strict(trim_white_space(cvar->value));
    if (!parsed) return MANTLE_BUFFER_DEFAULT_MS;
    return std::clamp(*parsed, 0, MANTLE_BUFFER_MAX_MS);
}

void update_mantle_block(MantleBlockList& blocks, host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                         std::int32_t level_time, std::int32_t duration_ms, const MantleBlockRequest& block) {
    const std::int32_t buffer = mantle_block_buffer_ms(host.cvars());
    // Spawned before anything is recorded, so a failure leaves the list as it was.
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) {
        log::warn(MANTLE_BLOCK_TARGET, "mantle block dropped: {}", spawned.error().message());
        return;
    }
    MantleBlock record;
    record.entity = *spawned;
    // Wrapping like the level clock itself rather than overflowing.
    record.expiry = static_cast<std::int32_t>(static_cast<std::uint32_t>(level_time) +
                                              static_cast<std::uint32_t>(duration_ms) +
                                              static_cast<std::uint32_t>(buffer));
    record.obstacle.entity_number = spawned->number;
    record.obstacle.client = block.client;
    // Corners are stored as absolute positions: position {10, 20, 30} with offset {-1, -2, -3}
    // gives {9, 18, 27}.
    record.obstacle.first_corner = add_f32(block.position, block.first_offset);
    record.obstacle.second_corner = add_f32(block.position, block.second_offset);
    record.obstacle.flags = MANTLE_BLOCK_FLAGS;
    blocks.push_back(record);
}

void close_expired_mantle_blocks(MantleBlockList& blocks, host::GameHost& host, std::int32_t level_time) {
    // The records leave the list before their entities are freed, so nothing that runs during
    // freeing finds a block whose entity is gone.
    const std::vector<entity::EntityHandle> expired = take_expired_mantle_blocks(blocks, level_time);
    host::WorldRecordHooks hooks(host);
    for (const entity::EntityHandle h : expired) entity::free_entity(host.table(), hooks, h.number, h.generation);
}

}  // namespace brov::game

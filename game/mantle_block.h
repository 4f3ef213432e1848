#pragma once
// CoD2 mantle blocks: while a player mantles, the space it mantles through
// stays blocked for the mantle's length plus the `g_mantleBlockTimeBuffer`
// cvar, so that the other clients' movement treats it as occupied. Each
// block holds a fresh entity of its own; the CoD2 client think opens blocks
// and the CoD2 frame closes the expired ones. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "game/entity/table.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game {

inline constexpr std::uint32_t MANTLE_BLOCK_FLAGS = 0x10000u;
inline constexpr std::int32_t MANTLE_BUFFER_DEFAULT_MS = 500;
inline constexpr std::int32_t MANTLE_BUFFER_MAX_MS = 60000;

// The obstacle the CoD2 player movement sees for one open block.
struct MantleObstacle {
    std::uint32_t entity_number = 0;
    std::uint32_t client = 0;
    math::Vec3 first_corner{};
    math::Vec3 second_corner{};
    std::uint32_t flags = MANTLE_BLOCK_FLAGS;
};

struct MantleBlock {
    entity::EntityHandle entity;
    // Level time at which the block ends.
    std::int32_t expiry = 0;
    MantleObstacle obstacle;
};
using MantleBlockList = std::vector<MantleBlock>;

// What the client think hands over when a mantle began: the client, its
// position and the two corner offsets.
struct MantleBlockRequest {
    std::uint32_t client = 0;
    math::Vec3 position{};
    math::Vec3 first_offset{};
    math::Vec3 second_offset{};
};

// The buffer in milliseconds: the cvar's trimmed text as a decimal i32 with
// an optional sign, clamped to 0..60000; 500 when the cvar is missing or its
// text is no such number.
std::int32_t mantle_block_buffer_ms(const CvarStore& cvars);

// Spawns the block's entity and appends the block, expiring at level time +
// duration + buffer. A full entity table logs "mantle block dropped: {}" at
// warn level and appends nothing.
void update_mantle_block(MantleBlockList& blocks, host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                         std::int32_t level_time, std::int32_t duration_ms, const MantleBlockRequest& block);

// Removes every block whose expiry is not later than `level_time` (the rest
// keep their order) and returns their entities in list order.
template <typename Block>
std::vector<entity::EntityHandle> take_expired_mantle_blocks(std::vector<Block>& blocks, std::int32_t level_time) {
    std::vector<entity::EntityHandle> expired;
    std::erase_if(blocks, [&](const Block& b) {
        if (b.expiry > level_time) return false;
        expired.push_back(b.entity);
        return true;
    });
    return expired;
}

// Removes every block whose expiry is not later than `level_time` (the rest
// keep their order) and frees its entity.
void close_expired_mantle_blocks(MantleBlockList& blocks, host::GameHost& host, std::int32_t level_time);

}  // namespace brov::game

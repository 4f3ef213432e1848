#pragma once
// Handing guard posts to bots: each bot of a list gets one post of a list
// and keeps it in its `GuardPostMemory`, walks to it, holds it for a
// randomised time, and only then, or when the post becomes unusable,
// chooses again. Bots are served in the order given, and every post handed
// out claims room around it against the bots served after. The choice mixes
// the post's score, a per-bot preference drawn by SplitMix64 that stays
// until the bot must choose again, the distance from the bot and, for
// approach posts, a penalty for a route an earlier bot already took.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "bots/posts/posts_common.h"

namespace brov::bots::posts {

struct PickParams {
    // The spacing passes, tried in order; a pass of 0 ignores the claims.
    std::span<const float> spacings;
    std::uint32_t hold_min_ms = 0;
    // The random extra hold lies below this; it must be above 0.
    std::int32_t hold_span_ms = 1;
    // Time allowed to reach a post before choosing again.
    std::uint32_t max_walk_ms = 0;
    // Value lost per unit of distance from the bot.
    float distance_weight = 0.0f;
    // Value lost for a route a post of this call already took.
    float route_penalty = 0.0f;
};

inline constexpr std::array<float, 2> AREA_PICK_SPACINGS{128.0f, 0.0f};
inline constexpr std::array<float, 3> APPROACH_PICK_SPACINGS{400.0f, 200.0f, 0.0f};

inline constexpr PickParams AREA_PICK{AREA_PICK_SPACINGS, 8000, 8000, 20000, 1.0f / 1500.0f, 0.0f};
inline constexpr PickParams APPROACH_PICK{APPROACH_PICK_SPACINGS, 15000, 15000, 30000, 1.0f / 600.0f, 0.5f};

// A bot asking for a post.
struct PostBot {
    std::uint64_t key = 0;
    math::Vec3 position{};
};

// One bot's post for this call.
struct PostAssignment {
    std::uint64_t bot = 0;
    math::Vec3 pos{};
    float score = 0.0f;
    math::Vec3 watch{};
    std::uint8_t route = NO_ROUTE;
    bool covered = false;
    bool operator==(const PostAssignment&) const = default;
};

// True when the bot must not take a post at the position.
using RejectPost = CallbackView<bool(std::uint64_t bot, const math::Vec3& position)>;

// The bot's draw for its `counter`-th choice of a task: the first output
// of SplitMix64 seeded with ((key << 40) + (salt << 8)) XOR counter,
// wrapping in 64 bits.
std::uint64_t post_draw(std::uint64_t key, std::uint32_t salt, std::uint32_t counter);

// One post per bot that gets one, in bot order, and the memory of those
// bots rewritten; a bot that gets nothing keeps its memory entry untouched.
// `now` is level time in ms (differences wrap), `salt` changes every draw.
// An empty candidate list changes nothing. `hold_span_ms` not above 0 is an
// internal error.
std::vector<PostAssignment> choose_post(std::span<const PostCandidate> candidates, const PickParams& params,
                                        const ObjectiveKey& task, std::span<const PostBot> bots,
                                        std::map<std::uint64_t, GuardPostMemory>& memory, std::int32_t now,
                                        std::uint32_t salt, RejectPost reject_post);

}  // namespace brov::bots::posts

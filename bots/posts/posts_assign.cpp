/*
 * Hands posts to bots one after another, each post handed out adding a claim that counts against
 * the bots after it. For each bot the memory entry is read first: a post still valid is kept,
 * otherwise a fresh choice values the candidates once and runs the spacing passes in order over
 * those values. The outcome goes to memory and to the output together, so the two agree. Time
 * differences wrap, and all randomness comes from one hash of bot key, salt and counter.
 */
#include "bots/posts/posts_assign.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "base/hash.h"
#include "base/internal_error.h"

namespace brov::bots::posts {

namespace {

// A post handed out earlier in the call.
struct PostClaim {
    math::Vec3 pos{};
    std::uint8_t route = NO_ROUTE;
};

bool bot_near_post(const math::Vec3& bot, const math::Vec3& post) {
    return horizontal_distance(bot, post) < 32.0f && std::fabs(bot[2] - post[2]) < 96.0f;
}

// now − then as a wrapping 32-bit difference, read signed.
std::int32_t post_elapsed(std::int32_t now, std::int32_t then) {
    // Subtracting as unsigned lets level time wrap without signed overflow: from 2147483647 to
    // -2147483648 counts as 1 ms.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(then));
}

bool claim_closer_than(const std::vector<PostClaim>& claims, const math::Vec3& p, float spacing) {
    // The comparison is strict, so a spacing of 0 matches no claim, not even one on the same spot.
    return std::any_of(claims.begin(), claims.end(),
                       [&](const PostClaim& c) { return distance_3d(c.pos, p) < spacing; });
}

// One bot's turn: what it may not take and where it stands.
struct PostTurn {
    const PostBot& bot;
    // Null when the bot has no memory yet; both flags below are then false, so code behind them
    // may dereference it.
    const GuardPostMemory* entry;
    bool avoid_in_force;
    bool has_current;
    std::uint32_t counter;
};

// The memory of a new assignment of `post` with the draw's hold; the avoid
// fields stay as the old entry has them.
GuardPostMemory new_assignment(const PostTurn& turn, const PostCandidate& post, const PickParams& params,
                               const ObjectiveKey& task, std::int32_t now, std::uint64_t draw, float spacing) {
    GuardPostMemory m = turn.entry ? *turn.entry : GuardPostMemory{};
    m.state = bot_near_post(turn.bot.position, post.pos) ? 1 : 0;
    m.held_since = now;
    m.assigned_at = now;
    m.hold_ms = static_cast<std::int32_t>(params.hold_min_ms +
                                          draw % static_cast<std::uint64_t>(params.hold_span_ms));
    m.counter = turn.counter;
    m.task = task;
    // Kept so that a later call tests crowding with the distance this post was won at; a post from
    // a 0 pass is never crowded out.
    m.spacing = spacing;
    m.post = post.pos;
    m.score = post.score;
    m.watch = post.watch;
    m.route = post.route;
    m.covered = post.covered;
    return m;
}

std::optional<GuardPostMemory> choose_afresh(std::span<const PostCandidate> candidates, const PickParams& params,
                                             const ObjectiveKey& task, const PostTurn& turn,
                                             const std::vector<PostClaim>& claims, std::int32_t now,
                                             std::uint32_t salt, RejectPost reject_post) {
    const std::uint64_t draw = post_draw(turn.bot.key, salt, turn.counter);
    const math::Vec3* current = turn.has_current ? &turn.entry->post : nullptr;
    const math::Vec3* avoid = turn.avoid_in_force ? &turn.entry->avoid_point : nullptr;
    // What does not depend on the spacing pass, once per candidate.
    std::vector<bool> usable(candidates.size());
    std::vector<std::int32_t> value_keys(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const PostCandidate& c = candidates[i];
        usable[i] = (!current || distance_3d(c.pos, *current) >= 64.0f) &&
                    (!avoid || distance_3d(c.pos, *avoid) >= 256.0f) && !reject_post(turn.bot.key, c.pos);
        // Each index reads 16 bits from its own rotation of the one draw: candidate 10 rotates by
        // 70 mod 64 = 6. The preference spans 0 to 0.35 and follows the candidate's place in the
        // list.
        const auto n = static_cast<std::uint16_t>(std::rotl(draw, static_cast<int>((7 * i) % 64)));
        float value = c.score + static_cast<float>(n) / 65535.0f * 0.35f;
        value = value - params.distance_weight * distance_3d(c.pos, turn.bot.position);
        if (params.route_penalty > 0.0f && !claims.empty() && c.route != NO_ROUTE &&
            std::any_of(claims.begin(), claims.end(), [&](const PostClaim& k) { return k.route == c.route; })) {
            value = value - params.route_penalty;
        }
        value_keys[i] = nav::float_order_key(value);
    }
    // The first pass with a usable candidate decides, so a lower value far from the claims beats a
    // higher one close to them.
    for (const float spacing : params.spacings) {
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!usable[i]) continue;
            if (spacing > 0.0f && claim_closer_than(claims, candidates[i].pos, spacing)) continue;
            // At equal values the later candidate wins.
            if (!pick || value_keys[i] >= value_keys[*pick]) pick = i;
        }
        if (pick) return new_assignment(turn, candidates[*pick], params, task, now, draw, spacing);
    }
    // Nothing is left but the old post, which may be held again despite the 64 units, the avoid
    // radius or a claim, as long as it is not rejected.
    if (!current || reject_post(turn.bot.key, *current)) return std::nullopt;
    const GuardPostMemory& old = *turn.entry;
    // Built from memory because the old post need not be in the candidate list any more.
    const PostCandidate again{old.post, old.score, old.watch, old.route, old.covered};
    return new_assignment(turn, again, params, task, now, draw, 0.0f);
}

}  // namespace

std::uint64_t post_draw(std::uint64_t key, std::uint32_t salt, std::uint32_t counter) {
    return splitmix64(((key << 40) + (std::uint64_t{salt} << 8)) ^ counter);
}

std::vector<PostAssignment> choose_post(std::span<const PostCandidate> candidates, const PickParams& params,
                                        const ObjectiveKey& task, std::span<const PostBot> bots,
                                        std::map<std::uint64_t, GuardPostMemory>& memory, std::int32_t now,
                                        std::uint32_t salt, RejectPost reject_post) {
    if (params.hold_span_ms <= 0) internal_error("a post pick's hold span is not above 0");
    std::vector<PostAssignment> out;
    if (candidates.empty()) return out;
    std::vector<PostClaim> claims;
    for (const PostBot& bot : bots) {
        const auto found = memory.find(bot.key);
        const GuardPostMemory* entry = found != memory.end() ? &found->second : nullptr;
        PostTurn turn{bot, entry, entry && entry->avoid_active && post_elapsed(now, entry->avoid_until) < 0,
                      entry && entry->state != 2 && entry->task == task, 0};
        std::optional<GuardPostMemory> written;
        if (turn.has_current) {
            // A walking bot is timed from its assignment, a holding one from when its hold began.
            // Widening to 64 bits keeps a negative difference from turning into a huge unsigned
            // one.
            bool keep = entry->state == 0
                            ? std::int64_t{post_elapsed(now, entry->assigned_at)} < std::int64_t{params.max_walk_ms}
                            : post_elapsed(now, entry->held_since) < entry->hold_ms;
            keep = keep && !reject_post(bot.key, entry->post) && !claim_closer_than(claims, entry->post, entry->spacing);
            if (keep) {
                written = *entry;
                if (written->state == 0 && bot_near_post(bot.position, written->post)) {
                    written->state = 1;
                    written->held_since = now;
                }
            } else {
                // A new counter seeds a new draw for the preferences and the hold length.
                turn.counter = entry->counter + 1;
            }
        }
        if (!written) written = choose_afresh(candidates, params, task, turn, claims, now, salt, reject_post);
        if (!written) continue;
        if (!turn.avoid_in_force) written->avoid_active = false;
        // Kept posts claim room too, so a conflict moves the bot served later and not the earlier
        // one.
        claims.push_back({written->post, written->route});
        out.push_back({bot.key, written->post, written->score, written->watch, written->route, written->covered});
        memory[bot.key] = *written;
    }
    return out;
}

}  // namespace brov::bots::posts

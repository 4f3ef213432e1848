#pragma once
// Duck-and-pop cover for a bot that sees an enemy: a navigation node near
// the bot where its crouching body is hidden from the enemy's eye while,
// standing, its head sees the enemy again; and whether leaning to one side
// there shows the enemy. Pure over its input, read-only on the graph and
// the world, so the sense section runs it on the bots' workers.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bots/record.h"
#include "math/vec3.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// The traces of one evaluation: `visible` is a point trace reaching
// fraction 1, `box_fraction` the fraction of a 16-unit box trace with
// `box_mask`. E is the enemy's eye, T where the enemy was seen.
struct CoverProbe {
    const world::CollisionWorld& world;
    std::uint32_t box_mask = COVER_BOX_MASK;
    math::Vec3 enemy_eye{};
    math::Vec3 seen_point{};

    bool visible(const math::Vec3& from, const math::Vec3& to) const;
    float box_fraction(const math::Vec3& from, const math::Vec3& to) const;
};

// The offset of the side points: 10 units across the horizontal line from
// the spot to the eye; zero when the eye stands right above the spot.
std::array<float, 2> peek_side_offset(const math::Vec3& spot, const math::Vec3& eye);

// 0 when the spot is good peek cover (E sees a standing point, no crouching
// point, and the standing head sees T), else 2.
CoverSpotState peek_cover_test(const CoverProbe& probe, const math::Vec3& spot);

// The lean amount for a free fraction `f` of the full lean: the amount
// whose eased value is `f`, capped at half a lean.
float lean_amount(float free_fraction);

// (`lean_kind`, `lean_side`): `Shows` and the first side (+1, then −1) whose
// lean from 40 units above the spot sees T; else `None` and −1.
std::pair<CoverLean, std::int8_t> lean_option(const CoverProbe& probe, const math::Vec3& spot);

// A node with its horizontal distance from the bot.
struct CoverCandidate {
    std::uint32_t node = 0;
    float distance = 0.0f;
};

// The nodes a five-level breadth-first walk from the bot's nearest node
// reaches over edges without flags 0 and 3, steps of at most 18 units in
// height and within 128 horizontal units of `origin`, start included, in
// visiting order with their distances. Empty without a nearest node.
std::vector<CoverCandidate> cover_candidates(const nav::NavGraph& graph, const math::Vec3& origin);

// The nearest candidate that is peek cover, an alternate at least 48
// units from it, and its lean; `state` 2 without a candidate.
CoverChoice find_cover_spot(const nav::NavGraph& graph, const math::Vec3& origin, const CoverProbe& probe);

// The cover of one request: none for an enemy nearer than 300 units, the
// held spot while it is still peek cover, else a new search.
CoverChoice choose_cover_action(const CoverInput& input, const nav::NavGraph& graph,
                                const world::CollisionWorld& world);

// The CoD1/UO sense section: the cover of every input in input order on
// the calling thread's bot threads; an input with request byte 255 gives no
// cover without an evaluation.
std::vector<CoverChoice> par_sense_cod1(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world);

// The CoD2 and CoD4 copies of the section, over their hosts' inputs.
std::vector<CoverChoice> par_sense_cod2(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world);
std::vector<CoverChoice> par_sense_cod4(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world);

}  // namespace brov::bots

#pragma once
// Test support: a stand-in for the script host's traces of the combat code,
// where entities are their bounds and hit rigs are boxes with fixed parts.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/cod1/combat.h"

namespace brov::game::cod1 {

// A body part of a stand-in hit rig: an axial box.
struct StandInPart {
    math::Vec3 mins;
    math::Vec3 maxs;
    combat::HitLocation location;
};

// The script host's traces for tests: entities are their bounds, bodies are
// boxes with fixed parts, chosen by priority and then by nearness.
struct StandInTraces : CombatTraces {
    std::map<std::uint32_t, std::uint32_t> entity_surface;
    std::map<std::int32_t, std::vector<StandInPart>> parts;
    int narrow_calls = 0;
    std::uint32_t last_mask = 0;

    std::optional<EntitySurfaceHit> trace_against_entity(const EntityCandidate& c, const math::Vec3& start,
                                                         const math::Vec3& end, std::uint32_t mask,
                                                         float best) override {
        last_mask = mask;
        const auto f = segment_box_entry(start, end, c.absmin, c.absmax);
        if (!f || *f >= best) return std::nullopt;
        math::Vec3 p{};
        for (int i = 0; i < 3; ++i) p[i] = start[i] + *f * (end[i] - start[i]);
        return EntitySurfaceHit{*f, nearest_box_face_normal(p, c.absmin, c.absmax),
                                entity_surface[c.entity_num]};
    }

    std::optional<BodyPartHit> entity_field_value(const math::Vec3& start, const math::Vec3& end,
                                                  std::span<const CandidateBody> bodies,
                                                  const combat::LocationPriority& priority) override {
        ++narrow_calls;
        std::optional<BodyPartHit> best;
        int best_priority = -1;
        for (const CandidateBody& b : bodies) {
            for (const StandInPart& part : parts[b.client_key]) {
                const auto f = segment_box_entry(start, end, part.mins, part.maxs);
                if (!f) continue;
                const int pr = priority[static_cast<std::size_t>(part.location)];
                if (pr > best_priority || (pr == best_priority && *f < best->fraction)) {
                    best_priority = pr;
                    best = BodyPartHit{b.client_key, *f,
                                       std::string(combat::hit_location_name(part.location)), part.location};
                }
            }
        }
        return best;
    }
};

}  // namespace brov::game::cod1

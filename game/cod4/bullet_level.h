#pragma once
// A CoD4 bullet on a running level, end to end: `fire_bullet_cod4` traces
// each segment of its ray through the level's hit search (`bullet_hit_cod4`
// over the world gathered from the level at that segment, so that a player
// killed by an earlier segment is seen as he now is), whose player stage
// runs the posed hit boxes (`player_hit_test_cod4`) and whose entity stages
// run the model collision of each trace body (`trace_entities_cod4`).
//
// A trace body carries only its placement and an opaque geometry; its
// posed collision bodies come from the caller's lookup. A level that keeps
// no model collision passes none, and its entity stages hit nothing. Main
// thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "game/cod4/antilag.h"
#include "game/cod4/bullet.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/hit_boxes.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The posed collision bodies of a trace body; none for a body without
// model collision.
using TraceBodyCollisionFnCod4 = std::function<std::optional<EntityCollisionCod4>(const host::TraceBody&)>;

// A trace body's model collision: its origin and axis with `bodies`.
EntityCollisionCod4 trace_body_collision_cod4(const host::TraceBody& body, std::vector<EntityHitBodyCod4> bodies);

// The player test's answer as the search reads it: none unless the hit
// boxes were hit; the start-solid flag is the bone trace's "inside a box".
std::optional<BulletPlayerHitCod4> bullet_player_hit_cod4(const PlayerShotHit& hit);

// The search's two tests over a level: the players' posed hit boxes of
// `hit_boxes`, and each trace body's collision from `collision` (an empty
// lookup hits no entity).
BulletHitTestsCod4 level_bullet_hit_tests_cod4(HitBoxHostCod4& hit_boxes, TraceBodyCollisionFnCod4 collision = {});

// The search's arguments for one segment of a ray: the skipped entity as
// the shooter, the rifle flag choosing the ranked priorities, the fallback
// surface type, the antilag table as the position overrides and the
// advance flag.
BulletTrace bullet_trace_of_ray_cod4(const BulletRayCod4& ray);

// The ray's view of a hit. An entity hit names the entity (the client for
// a player); a player is never a scripted entity, so his hit keeps no
// handle and his damage goes to the player damage.
BulletImpactCod4 bullet_impact_of_hit_cod4(const BulletHit& hit);

// The segment trace of a running level: each call gathers the level's
// search world anew and runs the search with `tests`.
BulletTraceFnCod4 level_bullet_trace_cod4(script::Level& level, BulletHitTestsCod4 tests);

// `fire_bullet_cod4` on a running level: its services, the level's
// segment trace over the hit boxes of `hit_boxes`, and the trace bodies'
// collision from `collision`.
void fire_level_bullet_cod4(script::Level& level, LevelFrameStepsCod4& steps, HitBoxHostCod4& hit_boxes,
                            const TraceBodyCollisionFnCod4& collision, std::uint32_t attacker,
                            std::uint32_t attacker_client, const BulletWeaponCod4& weapon, const math::Vec3& start,
                            const math::Vec3& end, std::int32_t shot_time, const AntilagTableCod4& antilag);

}  // namespace brov::game::cod4

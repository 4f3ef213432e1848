/*
 * Works out the parts of a bot's own view from plain facts about its body, weapon, orders and
 * surroundings. The fill functions write into a view the caller owns, and the others answer single
 * questions about the graph, the per-client lists, the cvars or nearby projectiles. Angle
 * differences are wrapped before they are compared, so that crossing 180 degrees does not look
 * like a large turn.
 */
#include "bots/self_view.h"

#include <algorithm>
#include <cmath>

#include "math/math.h"
#include "math/x87.h"
#include "nav/entry.h"
#include "world/collision/query.h"

namespace brov::bots {

bool BotObjective::operator==(const BotObjective& other) const {
    if (tag != other.tag) return false;
    // List goals compare by content: two separate but equal goals match, and a null one matches
    // only another null.
    if (list_goal != other.list_goal) {
        if (list_goal == nullptr || other.list_goal == nullptr || !(*list_goal == *other.list_goal))
            return false;
    }
    return point_value == other.point_value && copied_value == other.copied_value &&
           team_ordinal == other.team_ordinal && objective_point == other.objective_point &&
           goal_radius == other.goal_radius && arrive_radius == other.arrive_radius &&
           answer_point == other.answer_point && own_point == other.own_point;
}

math::Vec3 lean_offset(float yaw_radians, float lean) {
    if (lean == 0.0f) return {0, 0, 0};
    const double a = lean;
    // Eases the lean out and keeps its sign: 0.5 gives 0.75, so a 12 degree roll and a 15 unit
    // shift, while a full 1 gives 16 degrees and 20 units.
    const double b = (2.0 - std::fabs(a)) * a;
    const float roll = math::deg_to_rad_x87(static_cast<float>(16.0 * b));
    const math::Axis axis = math::radians_to_axis(0.0f, yaw_radians, roll);
    const double scale = 20.0 * b;
    return {static_cast<float>(scale * axis[1][0]), static_cast<float>(scale * axis[1][1]),
            static_cast<float>(scale * axis[1][2])};
}

bool bot_is_stranded(const nav::NavGraph* graph, const math::Vec3& origin,
                     std::span<const math::Vec3> seed_points) {
    if (graph == nullptr) return false;
    // A nearest node without edges settles it at once. With edges, or with no node found, the
    // point test against the seed points decides.
    if (const auto node = nav::nearest_node(*graph, origin)) {
        if (graph->edges.at(*node).empty()) return true;
    }
    return nav::point_is_stranded(*graph, origin, seed_points);
}

std::optional<std::array<float, 2>> bot_ladder_foot(const nav::NavGraph* graph, const math::Vec3& origin,
                                                    bool on_ladder) {
    if (!on_ladder || graph == nullptr) return std::nullopt;
    return nav::box_region_at(*graph, origin);
}

BotOrder BotSelfViewWorld::order_for(std::uint64_t client) const {
    // An order pending for another client is not handed out; this one gets a default order
    // instead.
    if (pending_order && pending_order->client == client) return pending_order->order;
    return BotOrder{};
}

const CommandedView* BotSelfViewWorld::commanded_view(std::uint64_t client) const {
    for (const CommandedView& view : commanded_views)
        if (view.client == client) return &view;
    return nullptr;
}

bool BotSelfViewWorld::has_grenade_entry(std::uint64_t client) const {
    for (const std::uint64_t c : grenade_clients)
        if (c == client) return true;
    return false;
}

std::array<float, 2> wrapped_view_drift(const std::array<float, 2>& stored,
                                        const std::array<float, 2>& commanded) {
    std::array<float, 2> drift{};
    for (std::size_t i = 0; i < 2; ++i) {
        // Wraps the difference into [-180, 180): stored 179 against commanded -179 gives 538, then
        // 178, then -2 rather than 358. `fmod` keeps the sign of its input, hence the added turn
        // for negatives.
        float d = std::fmod(stored[i] - commanded[i] + 180.0f, 360.0f);
        if (d < 0.0f) d += 360.0f;
        drift[i] = d - 180.0f;
        // One axis more than 15 degrees off drops the drift of both; exactly 15 is kept.
        if (std::fabs(drift[i]) > 15.0f) return {0.0f, 0.0f};
    }
    return drift;
}

void fill_weapon_fields(BotSelfView& view, const std::optional<BotWeaponFacts>& current,
                        std::optional<std::uint16_t> current_clip,
                        const std::optional<BotWeaponFacts>& pistol) {
    // Without a current weapon these fields keep what the view held before.
    if (current) {
        // Clamped before narrowing, so -1 becomes 0 instead of 65535. An unknown clip count reads
        // as 0xFFFF, apart from an empty clip's 0.
        view.clip_size = static_cast<std::uint16_t>(std::clamp(current->clip_size, 0, 32767));
        view.clip_ammo = current_clip.value_or(0xFFFF);
        view.shot_interval = current->fire_time + (current->rechamber_counts ? current->rechamber_time : 0);
        view.move_speed_scale = current->move_speed_scale > 0.0f ? current->move_speed_scale : 1.0f;
        // A segmented reload counts its start plus one `reload_time`. Others take the empty-clip
        // time, or the plain one where that is below 1.
        if (current->segmented_reload)
            view.reload_time = current->reload_start_time + current->reload_time;
        else
            view.reload_time =
                current->reload_empty_time < 1 ? current->reload_time : current->reload_empty_time;
        view.full_auto = current->full_auto;
        view.aims_down_sight = current->aims_down_sight;
        view.scoped = current->scoped;
    }
    // Switching costs the pistol's raise plus the drop of the weapon in hand, which is 0 when
    // there is none.
    if (pistol) view.pistol_switch_time = pistol->raise_time + (current ? current->drop_time : 0);
}

void fill_body_fields(BotSelfView& view, const BotBodyFacts& body, const BotGameState& game) {
    view.health = game.health;
    view.max_health = std::max(game.max_health, 1);
    view.origin = body.origin;
    view.view_height = body.view_height;
    view.lean_eye_offset = lean_offset(body.view_angles[1] * 0.017453292f, body.lean);
    view.view_angles = body.view_angles;
    view.busy = body.busy;
    view.ads_frac = body.ads_frac;
    view.unnamed_scalar = body.unnamed_scalar;
    // Speed across the ground only: a velocity of (3, 4, 100) gives 5.
    view.speed = std::sqrt(body.velocity[0] * body.velocity[0] + body.velocity[1] * body.velocity[1]);
    view.velocity = body.velocity;
    view.unnamed_vector = body.unnamed_vector;
    // Settled needs exact equality, so any height between two stances reads as unsettled.
    view.view_height_settled = static_cast<float>(body.target_view_height) == body.view_height;
    view.on_ground = body.ground_entity != 1023;
}

bool gametype_is_sd(const CvarStore& cvars) {
    const Cvar* gametype = cvar_find(cvars, "g_gametype");
    return gametype != nullptr && gametype->value == "sd";
}

namespace {

// Degrees the direction to `to` lies off `view_yaw`, wrapped into [-180, 180).
float yaw_off_view(const math::Vec3& from, const math::Vec3& to, float view_yaw) {
    const float dir = static_cast<float>(math::atan2(to[1] - from[1], to[0] - from[0])) * 57.29578f;
    float off = std::fmod(dir - view_yaw + 180.0f, 360.0f);
    if (off < 0.0f) off += 360.0f;
    return off - 180.0f;
}

float distance3(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Picks the explosive projectile nearest to `origin` among those the bot can notice. Sight is
// judged from `eye`, but range and nearness from `origin`. On equal distances the earlier entry
// stays.
std::optional<math::Vec3> nearest_visible_projectile(const math::Vec3& eye, const math::Vec3& origin,
                                                     float view_yaw, const world::CollisionWorld* world,
                                                     std::span<const ProjectileSighting> projectiles) {
    std::optional<math::Vec3> best;
    float best_distance = 0.0f;
    for (const ProjectileSighting& p : projectiles) {
        if (p.skip || !p.explosive) continue;
        // The bot's own projectiles need neither view nor a clear line, though the range test
        // below still applies to them.
        if (!p.own) {
            // Noticed within 60 degrees to either side of the view, or in any direction when
            // closer than 150 units.
            const bool in_view = std::fabs(yaw_off_view(eye, p.position, view_yaw)) < 60.0f ||
                                 distance3(eye, p.position) < 150.0f;
            // With no world to trace in, no line can be shown clear, so only own projectiles can
            // be picked.
            if (!in_view || world == nullptr) continue;
            if (!(world::trace_point_world(*world, eye, p.position).fraction >= 1.0f)) continue;
        }
        const float dx = p.position[0] - origin[0];
        const float dy = p.position[1] - origin[1];
        // The range is an upright cylinder: under 160 units up or down and under 400 across.
        if (!(std::fabs(p.position[2] - origin[2]) < 160.0f) || !(std::sqrt(dx * dx + dy * dy) < 400.0f))
            continue;
        const float d = distance3(p.position, origin);
        if (!best || d < best_distance) {
            best = p.position;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace brov::bots

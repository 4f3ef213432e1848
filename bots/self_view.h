#pragma once
// One bot's view of itself for one tick, as its game host fills it and the
// followers write their outputs into it: where it is, how it stands and
// looks, what it carries and can fire, whether it is cut off from the
// level's walk graph, where its target's eyes are and the nearest live
// explosive it can see. The game's builders (bots/cod2, bots/cod4) fill it;
// this module holds the record and the game-neutral pieces they share.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "math/vec3.h"
#include "nav/bot_nav_state.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// The caller's target (tag 1: a client, named by `client`); tag 2 means no
// view this tick. The follower reads the tag's low byte as its
// no-bot-checks flag.
struct BotTargetRecord {
    std::uint64_t tag = 2;
    std::uint64_t client = 0;
    std::array<std::uint8_t, 24> payload{};
    bool operator==(const BotTargetRecord&) const = default;
};

// An order waiting for a bot (tag 0: none for this bot).
struct BotOrder {
    std::uint64_t tag = 0;
    std::array<std::uint8_t, 24> payload{};
    bool operator==(const BotOrder&) const = default;
};

inline constexpr std::uint8_t NO_WEAPON_CHOICE = 64;
inline constexpr std::uint64_t PLAN_NONE = 2;

// A box of an objective with where on the graph it is reached.
struct GoalBox {
    bool present = false;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 answer{};
    bool operator==(const GoalBox&) const = default;
};

// Who holds an objective (tag 1: the client `client`).
struct ObjectiveHolder {
    std::uint64_t tag = 0;
    std::uint64_t client = 0;
    bool operator==(const ObjectiveHolder&) const = default;
};

// An objective-list bot's own and enemy objective, made anew each tick.
struct ObjectiveGoalRecord {
    ObjectiveHolder own_holder;
    GoalBox own_first;
    GoalBox own_second;
    GoalBox own_main;
    std::uint8_t own_holder_tag_low = 0;
    ObjectiveHolder enemy_holder;
    GoalBox enemy_first;
    GoalBox enemy_second;
    GoalBox enemy_main;
    // The enemy objective is held by another client in play, standing here.
    bool holder_seen = false;
    math::Vec3 holder_origin{};
    std::uint64_t team_ordinal = 0;
    bool held_by_self = false;
    bool alone_in_team = false;
    bool operator==(const ObjectiveGoalRecord&) const = default;
};

inline constexpr std::uint64_t OBJECTIVE_GOAL = 0x8000000000000000ULL;
inline constexpr std::uint64_t OBJECTIVE_POINT_GOAL = 0x8000000000000002ULL;
inline constexpr std::uint64_t OBJECTIVE_NONE = 0xFFFFFFFFFFFFFFFFULL;

// Whose the answer point is: another team's, the bot's team's, or there is
// no point.
enum class PointSide : std::uint8_t { Other = 0, Own = 1, None = 2 };

struct BotObjective {
    std::uint64_t tag = OBJECTIVE_NONE;
    // An objective goal's record; for a point goal `point_value` instead.
    std::shared_ptr<const ObjectiveGoalRecord> list_goal;
    std::uint64_t point_value = 0;
    std::uint64_t copied_value = 0;
    std::uint64_t team_ordinal = 0;
    math::Vec3 objective_point{};
    float goal_radius = 0.0f;
    float arrive_radius = 72.0f;
    math::Vec3 answer_point{};
    PointSide own_point = PointSide::None;
    // Goal records compare by what they hold, not where.
    bool operator==(const BotObjective& other) const;
};

// A team-objectives bot's plan.
struct TeamObjectivesPlan {
    std::vector<GoalBox> boxes;
    bool has_mate = false;
    math::Vec3 mate_point{};
    std::uint64_t team_ordinal = 0;
    bool has_area = false;
    math::Vec3 area_centre{};
    math::Vec3 area_point{};
    std::uint8_t plan_tag = 2;
    bool second_team = false;
    bool nearest_to_area = false;
    bool operator==(const TeamObjectivesPlan&) const = default;
};

inline constexpr std::uint64_t PLAN_TEAM_OBJECTIVES = 0;

// The fields in their record order; the brain's own fields are its
// driver's and are not here.
struct BotSelfView {
    BotTargetRecord target;
    BotOrder pending_order;
    std::uint64_t plan_kind = PLAN_NONE;
    // Filled by the CoD2 team goals with `plan_kind` 0.
    std::optional<TeamObjectivesPlan> team_plan;
    std::optional<BotObjective> objective;
    std::optional<math::Vec3> delta_angles_deg;
    std::optional<math::Vec3> projectile_point;
    std::optional<math::Vec3> steer_point;
    std::optional<std::array<float, 3>> ladder_descent;
    bool want_straight_run = false;
    std::optional<float> ladder_jump;
    std::optional<float> unstick;
    // When present, the bot's origin for the follower.
    std::optional<math::Vec3> origin_override;
    std::array<float, 2> view_drift{};
    std::uint64_t owned_weapons = 0;
    std::uint64_t usable_weapons = 0;
    std::optional<std::array<float, 2>> ladder_foot;
    std::optional<math::Vec3> target_eye;
    std::int32_t health = 0;
    std::int32_t max_health = 1;
    std::uint16_t clip_size = 0;
    math::Vec3 origin{};
    float view_height = 0.0f;
    math::Vec3 lean_eye_offset{};
    std::array<std::int32_t, 3> delta_angles{};
    math::Vec3 view_angles{};
    std::int32_t shot_interval = 0;
    std::int32_t busy = 0;
    float ads_frac = 0.0f;
    float unnamed_scalar = 0.0f;
    float speed = 0.0f;
    math::Vec3 velocity{};
    math::Vec3 unnamed_vector{};
    float move_speed_scale = 1.0f;
    float straight_run = 0.0f;
    std::int32_t reload_time = 0;
    std::int32_t pistol_switch_time = 0;
    bool has_frag = false;
    std::uint8_t frag_weapon = NO_WEAPON_CHOICE;
    bool has_pistol = false;
    std::uint8_t pistol_weapon = NO_WEAPON_CHOICE;
    bool has_primary = false;
    std::uint8_t primary_weapon = NO_WEAPON_CHOICE;
    std::uint16_t clip_ammo = 0xFFFF;
    bool view_height_settled = false;
    bool full_auto = false;
    bool aims_down_sight = false;
    bool scoped = false;
    bool dead = false;
    bool alive_and_moving = false;
    bool frag_cook_hold = false;
    bool holding_offhand = false;
    bool stand_clear = true;
    bool pm_normal_linked = false;
    bool stranded = false;
    bool on_ladder = false;
    bool on_ground = false;
    // The player is in play (not dead, not spectating), and the movement
    // flag sent as pm_flags bit 0x10 is set.
    bool alive_playing = false;
    bool flag_b10 = false;
    bool on_jump_edge = false;
    bool on_lip_edge = false;
    bool step_airborne = false;
    bool jump_edge_flag2 = false;
    bool careful_step = false;
    bool special_edge_walk = false;
    std::uint8_t teammate_ahead = 0;
    bool drop_ahead_ok = false;
    bool drop_ahead_unsafe = false;
    bool climb_hold_flag = false;
    bool on_mantle_edge = false;
    // CoD4: pm_flags bit 0x4; 0 elsewhere.
    bool pm_flag_4 = false;
    bool detour_made = false;
    bool gametype_sd = false;
    std::uint8_t spread_team_routes = 0;
    std::uint8_t select_weapon = 0;
    bool operator==(const BotSelfView&) const = default;
};

// The game state of one client the builders read.
struct BotGameState {
    std::int32_t health = 0;
    std::int32_t max_health = 0;
    // Bit 0: the client counts as dead.
    std::uint32_t flags = 0;
};

// What the builders read of the bots' world besides its navigation state:
// the order waiting for one client, the commanded views by client and the
// clients with a grenade entry.
struct BotPendingOrder {
    std::uint64_t client = 0;
    BotOrder order;
};
struct CommandedView {
    std::uint64_t client = 0;
    std::array<float, 2> angles{};
};
struct BotSelfViewWorld {
    const brov::nav::BotNavState& nav;
    std::optional<BotPendingOrder> pending_order;
    std::span<const CommandedView> commanded_views;
    std::span<const std::uint64_t> grenade_clients;

    // The pending order when it names `client`, else tag 0.
    BotOrder order_for(std::uint64_t client) const;
    const CommandedView* commanded_view(std::uint64_t client) const;
    bool has_grenade_entry(std::uint64_t client) const;
};

// Each component of `stored` − `commanded` wrapped into [−180, 180); the
// pair when neither exceeds 15 degrees in size, else (0, 0).
std::array<float, 2> wrapped_view_drift(const std::array<float, 2>& stored,
                                        const std::array<float, 2>& commanded);

// The facts of one weapon the view takes, in the game's own units.
struct BotWeaponFacts {
    std::int32_t clip_size = 0;
    std::int32_t fire_time = 0;
    // Counted in the shot interval only when the game's bolt test holds.
    std::int32_t rechamber_time = 0;
    bool rechamber_counts = false;
    std::int32_t reload_time = 0;
    std::int32_t reload_empty_time = 0;
    std::int32_t reload_start_time = 0;
    bool segmented_reload = false;
    std::int32_t drop_time = 0;
    std::int32_t raise_time = 0;
    float move_speed_scale = 1.0f;
    bool full_auto = false;
    bool aims_down_sight = false;
    bool scoped = false;
};

// Fills the current weapon's fields (clip size at most 32767, shot interval,
// reload time, speed scale when above 0, fire mode, sights) and the pistol
// switch time (the pistol's raise plus the current weapon's drop, 0 without
// a pistol). Without a current weapon those fields keep their empty values.
void fill_weapon_fields(BotSelfView& view, const std::optional<BotWeaponFacts>& current,
                        std::optional<std::uint16_t> current_clip,
                        const std::optional<BotWeaponFacts>& pistol);

// A client's body as both games keep it.
struct BotBodyFacts {
    math::Vec3 origin{};
    math::Vec3 velocity{};
    math::Vec3 view_angles{};
    float view_height = 0.0f;
    std::int32_t target_view_height = 0;
    float lean = 0.0f;
    std::int32_t busy = 0;
    float ads_frac = 0.0f;
    float unnamed_scalar = 0.0f;
    math::Vec3 unnamed_vector{};
    std::int32_t ground_entity = 0;
};

// Fills the body's fields, the health (the maximum at least 1), the lean
// eye offset at the view yaw and `on_ground` (ground entity not 1023).
void fill_body_fields(BotSelfView& view, const BotBodyFacts& body, const BotGameState& game);

// The record that means no view this tick: target tag 2, all else empty.
inline BotSelfView no_bot_self_view() { return BotSelfView{}; }

// The eye's sideways shift for a lean amount `lean` at the view yaw
// (radians): (0, 0, 0) for no lean, else 20·b along the sideways row of the
// axis of (0, yaw, 16·b degrees of roll), b = (2 − |lean|)·lean, with the
// x87's degree-to-radian rounding.
math::Vec3 lean_offset(float yaw_radians, float lean);

// Without a graph false; a bot whose nearest node has no edges is stranded
// without more; else `point_is_stranded` against the level's seed points.
bool bot_is_stranded(const nav::NavGraph* graph, const math::Vec3& origin,
                     std::span<const math::Vec3> seed_points);

// While on a ladder and with a graph, the climb point of the ladder region
// at the origin; else none.
std::optional<std::array<float, 2>> bot_ladder_foot(const nav::NavGraph* graph, const math::Vec3& origin,
                                                    bool on_ladder);

// Whether "g_gametype" (found ignoring case) is exactly "sd".
bool gametype_is_sd(const CvarStore& cvars);

// One projectile as the search sees it, the game's own tests already made:
// `skip` for either of its skip flags, `explosive` for the game's explosive
// test, `own` when it belongs to the searching bot.
struct ProjectileSighting {
    math::Vec3 position{};
    bool skip = false;
    bool explosive = false;
    bool own = false;
};

// The explosive nearest the origin (earlier on ties) that is not skipped,
// within 160 units of the origin's height and below 400 horizontally, and
// either the bot's own or in view (less than 60 degrees off the view yaw,
// degrees, or below 150 from the eye) with a clear point trace from the eye
// through `world`; without a world no other's projectile is seen.
std::optional<math::Vec3> nearest_visible_projectile(const math::Vec3& eye, const math::Vec3& origin,
                                                     float view_yaw, const world::CollisionWorld* world,
                                                     std::span<const ProjectileSighting> projectiles);

}  // namespace brov::bots

#pragma once
// The bot record and the short-lived records of the bots' frame.
//
// `BotRecord` is what the bot code keeps for one bot from its addition until
// its client leaves; the bot map (`BotManager::records`, bots/console.h)
// holds one per bot slot in ascending slot order. Every default member value
// is the value a new record starts with; fields the table of creation values
// does not name belong to the combat behaviours and start as 0, empty or
// absent. `BotView` is one bot's view of a frame: the host's survey builds
// it, the frame's later steps fill in their decisions, nothing of it
// survives the frame. The other records here cross between the frame, the
// host and the worker pool in bot order.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/act_state.h"
#include "bots/fight_state.h"
#include "bots/fight_step_state.h"
#include "bots/objective_views.h"
#include "bots/route_flags.h"
#include "bots/self_view.h"
#include "bots/walk_state.h"
#include "math/vec3.h"

namespace brov::bots {

// The 22 tuning values of a bot, here with the level 1 preset that a new
// record carries until the add code gives it its own level.
struct SkillProfile {
    std::uint32_t cooldown_extra_base = 0;
    std::uint32_t cooldown_extra_span = 0;
    std::uint32_t reaction_base = 4;
    std::uint32_t reaction_span = 4;
    std::uint32_t memory_ticks = 20;
    float turn_step = 15.0f;
    float cone_start = 36.0f;
    float cone_floor = 4.0f;
    float cone_decay = 0.85f;
    float error_range = 1000.0f;
    float move_error_factor = 1.75f;
    float lag_seconds = 0.06f;
    float motor_error = 0.1f;
    float kick_compensation = 0.7f;
    std::uint32_t kick_delay = 3;
    float strafe_chance = 0.45f;
    float ads_distance = 400.0f;
    std::uint32_t sighting_memory_steps = 100;
    std::uint32_t noise_memory_steps = 200;
    float hearing_scale = 1.0f;
    float view_cone = 120.0f;
    float run_yaw_limit = 24.0f;
};

// A place a bot keeps away from, and the word stored with it.
struct AvoidedSpot {
    math::Vec3 point{};
    std::uint32_t word = 0;
};

// The client a bot engages and the countdown that ends the engagement.
struct EngagedTarget {
    std::uint64_t slot = 0;
    std::uint32_t countdown = 0;
};

// The retreat planner's mode. The goal choice tries a priority retreat before
// the objective; any other value is a retreat of no particular kind.
enum class RetreatMode : std::uint8_t { Fallback = 0, Priority = 2 };

// A flee request of the combat behaviours: the point fled from and the
// distances the flee search keeps.
struct RetreatPlan {
    math::Vec3 point{};
    float min_distance = 0.0f;
    float max_distance = 0.0f;
    RetreatMode mode = RetreatMode::Fallback;
    bool operator==(const RetreatPlan&) const = default;
};

// Whether a cover spot holds: `Found` when it does, `None` when there is no
// spot.
enum class CoverSpotState : std::uint8_t { Found = 0, None = 2 };
// Whether leaning at a cover spot shows the enemy.
enum class CoverLean : std::uint8_t { Shows = 1, None = 2 };
// The tag kept with a bot's held cover; `None` when there is none.
enum class CoverTag : std::uint8_t { None = 2 };

// The cover a bot takes or holds: its spot (`state`), an alternate spot at
// least 48 units away (`alt_state`), and whether leaning to `lean_side` (+1
// or −1) at the spot shows the enemy (`lean_kind`).
struct CoverChoice {
    math::Vec3 alt_spot{};
    CoverSpotState alt_state = CoverSpotState::None;
    math::Vec3 spot{};
    CoverLean lean_kind = CoverLean::None;
    std::int8_t lean_side = -1;
    CoverSpotState state = CoverSpotState::None;
    std::uint8_t extra = 0;
    bool operator==(const CoverChoice&) const = default;
};

// A weapon a weapon menu offers: the menu's answer and the cvar that allows
// it.
struct WeaponChoice {
    std::string_view response;
    std::string_view allow_cvar;
};

// One nation of a bot's weapon-menu table.
struct NationWeapons {
    std::string_view nation;
    std::span<const WeaponChoice> weapons;
};

// A vehicle a bot could board, as the boarding step sees it: the id, the
// pose, the box in the vehicle's own frame (x forward, y left), whether it
// is the objective's vehicle, and three bytes carried with it for its
// source.
struct VehicleBox {
    std::uint32_t id = 0;
    math::Vec3 origin{};
    float yaw = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool objective = false;
    std::array<std::uint8_t, 3> extra{};
    bool operator==(const VehicleBox&) const = default;
};

// How quickly a seated bot reacts to a fire target and how far its aim is
// off: renewed whenever the target id changes.
struct CrewReaction {
    bool active = false;
    float jitter_sine = 0.0f;
    float jitter_cosine = 1.0f;
    std::uint64_t target_id = 0;
    std::uint32_t delay_ticks = 0;
    float aim_error = 0.0f;
    std::uint32_t jitter_ticks = 0;
    std::uint32_t lost_ticks = 0;
    bool operator==(const CrewReaction&) const = default;
};

// A driver's backing-off manoeuvre and the tests that start one: the
// 30-tick drive window, the turn test on the spot and the blocked count.
struct CrewUnstick {
    std::uint32_t ticks_left = 0;
    std::int32_t stored_still_ms = 0;
    math::Vec3 start{};
    std::int8_t steer = 0;
    std::int8_t throttle = 0;
    std::uint32_t manoeuvres = 0;
    std::uint32_t turn_ticks = 0;
    float turn_yaw = 0.0f;
    bool stalled = false;
    std::uint32_t window_ticks = 0;
    std::uint32_t blocked_ticks = 0;
    bool operator==(const CrewUnstick&) const = default;
};

// What a bot keeps about boarding vehicles and sitting in one. The
// boarding target's id is the record's `chosen_vehicle`; `boarding_box` is
// the copy of its box.
struct VehicleCrewState {
    std::optional<VehicleBox> boarding_box;
    std::uint32_t approach_ticks = 0;
    std::uint32_t press_ticks = 0;
    std::uint32_t boarding_cooldown = 0;
    std::uint32_t seated_ticks = 0;
    std::uint32_t entries = 0;
    std::uint64_t seat_seen = 0;
    std::uint32_t seat_presses = 0;
    CrewReaction reaction;
    std::uint32_t target_lost_ticks = 0;
    std::uint32_t idle_ticks = 0;
    // The 300-unit stuck test's anchor with its count, and the unstick
    // window's start.
    math::Vec3 stuck_anchor{};
    std::uint32_t stuck_ticks = 0;
    math::Vec3 unstick_anchor{};
    CrewUnstick unstick;
    bool leave_request = false;
    bool use_toggle = false;
    // How long the bot's vehicle has stood still, for hosts that do not
    // report it themselves (ms).
    std::int32_t still_ms = 0;
    bool operator==(const VehicleCrewState&) const = default;
};

struct BotRecord {
    std::optional<std::uint64_t> preferred_flag;
    std::optional<math::Vec3> held_point;
    std::optional<math::Vec3> marked_point;
    std::uint32_t spread_index = 0;
    std::uint32_t use_frames = 0;
    std::int32_t use_counter = 0;
    bool keep_goto = false;
    bool carrier_side = false;
    std::optional<EngagedTarget> engaged_target;
    std::vector<std::uint32_t> life_list_a;
    std::string name;
    std::string requested_team;
    std::string life_text;
    std::vector<std::uint32_t> life_list_b;
    std::vector<AvoidedSpot> avoided_spots;
    std::optional<std::string> last_weapon_menu;
    std::optional<std::string> last_weapon_choice;
    // The game's table, chosen when the bot is added; empty answers no
    // weapon menu.
    std::span<const NationWeapons> bot_weapon_table;
    std::optional<math::Vec3> retreat_point;
    bool route_done = false;
    math::Vec3 route_done_point{};
    float life_timer_a = 0.0f;
    float life_timer_b = 0.0f;
    // The boarding target's id.
    std::optional<std::uint32_t> chosen_vehicle;
    VehicleCrewState crew;
    bool seat_change_request = false;
    std::optional<RetreatPlan> retreat_plan;
    std::optional<std::uint64_t> current_enemy;
    SkillProfile skill;
    std::uint64_t rng = 1;
    BotFightState fight;
    CoverState cover_state;
    ObjectiveBooks objective_books;
    UnstuckState unstuck;
    WeaponHandling weapons;
    FightStepBooks fight_step;
    WalkState walk;
    PickupVisit visit;
    CoverChoice held_cover;
    std::optional<CoverTag> held_cover_tag;
    bool wants_cover = true;
    math::Vec3 hunt_target_point{};
    std::uint32_t hunt_delay = 0;
    MemoryKind hunt_mode = MemoryKind::None;
    bool life_mode = false;
    math::Vec3 step_anchor{};
    float step_radius_sq = 0.0f;
    std::int32_t step_kind = 0;
    std::uint32_t probe_hold = 0;
    std::uint32_t throw_phase = 200;
    std::uint32_t rotation_seed = 0;
    std::uint32_t think_counter = 0;
    std::uint64_t life_stamp = 0;
    std::uint32_t seen_server_sequence = 0;
    std::uint32_t command_seq = 1;
    std::optional<std::uint8_t> noted_number;
    bool shoot = true;
    // The creation switches: nothing changes them after creation.
    bool plan_flag_a = true;
    bool plan_flag_b = true;
    bool plan_flag_c = true;
    bool preferred_zone_on = true;
    bool zone_gate_on = true;
    // A byte, not a flag: the objective queries tell "exactly 1" from "set".
    std::uint8_t use_mode_on = 1;
    bool use_mode_two_on = true;
    bool plan_gate_1 = true;
    bool ctf_hold_on = true;
    bool plan_gate_2 = false;
    bool home_guard_mode = false;
    bool enemy_memory = true;
    std::uint8_t held_cover_valid = 1;
    bool route_reached = false;
    bool kill_request = false;
    bool just_spawned = true;
    bool route_reset = false;
    bool retreat = true;
    // 255 is no choice.
    std::uint8_t quick_chat_choice = 255;
    // A goal another part of the server sets for the bot; the goal choice
    // goes there before anything else the bot wants.
    std::optional<math::Vec3> assigned_goal;
    // The creation switches the goal choice reads.
    bool approach_role = true;
    bool escort_role_a = true;
    bool escort_role_b = true;
};

// The reset of a new life: on re-applied userinfo, the map-restart notices
// and the bots' world rebuilt at a level start.
void reset_bot_life(BotRecord& record);

// What the sight pass answers for one bot: the enemy it sees, where, how
// it moves, and the enemy's entity.
struct Sighting {
    bool seen = false;
    std::uint64_t slot = 0;
    math::Vec3 point{};
    math::Vec3 velocity{};
    std::uint64_t entity = 0;
    bool operator==(const Sighting&) const = default;
};

// The target record a CoD2 or CoD4 host builds the bot's self view with:
// tag 1 naming the enemy the bot sees, else tag 0. A bot with an enemy in
// sight makes no bot checks on its route (the tag's low byte), one without
// makes them.
inline BotTargetRecord target_record_of(const Sighting& sighting) {
    BotTargetRecord target;
    target.tag = sighting.seen ? 1 : 0;
    if (sighting.seen) target.client = sighting.slot;
    return target;
}

// The sense step's hint to the survey: whether the sight names a target the
// bot does not engage yet, and that target.
struct SenseHint {
    bool new_target = false;
    std::uint64_t slot = 0;
    math::Vec3 point{};
    math::Vec3 velocity{};
    std::uint64_t entity = 0;
};

// A flag with a point, the shape of several answers in the view.
struct FoundPoint {
    bool found = false;
    math::Vec3 point{};
    bool operator==(const FoundPoint&) const = default;
};

// The spot survey's answer: a clear-shot spot and whether a teammate stands
// in the line of fire.
struct ClearShotSpot {
    bool found = false;
    math::Vec3 point{};
    bool blocked = false;
    bool operator==(const ClearShotSpot&) const = default;
};

// The grenade lob planner's answer: the launch pitch and yaw in degrees
// (negative pitch looks up), when a throw was found.
struct LobPlan {
    bool found = false;
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool operator==(const LobPlan&) const = default;
};

// A wall probe's answer around the bot.
struct ProbeHit {
    bool found = false;
    float depth = 0.0f;
    bool operator==(const ProbeHit&) const = default;
};

// The driven turret of a driver's vehicle: where its shot leaves and along
// which unit direction, its projectile speed, and the world position of the
// vehicle model's chase-cam tag.
struct TurretTags {
    math::Vec3 muzzle{};
    math::Vec3 direction{};
    float projectile_speed = 0.0f;
    math::Vec3 chasecam{};
    bool operator==(const TurretTags&) const = default;
};

// The seat a bot holds in a vehicle (1 the driver's, 2 the gunner's, up to
// 6), its turret and the vehicle around it. The blocker, capture and
// turret-tag fields are a driver's only.
struct VehicleSeatState {
    std::uint64_t seat = 1;
    // The seat works a turret.
    bool has_turret = false;
    // The turret's world yaw in degrees; all bits set without a turret.
    float turret_yaw = 0.0f;
    std::optional<TurretTags> turret_tags;
    math::Vec3 vehicle_origin{};
    float vehicle_yaw = 0.0f;
    float vehicle_speed = 0.0f;
    // Of the seat turret's weapon when it fires projectiles, else 0.
    float projectile_speed = 0.0f;
    // How long the vehicle's contact has lasted while it is fresh (ms).
    std::int32_t event_age = 0;
    std::int32_t now = 0;
    bool driver_turret = false;
    std::uint8_t status = 0;
    // Another bot has chosen this vehicle.
    bool shared = false;
    bool blocked_ahead = false;
    bool blocked_behind = false;
    bool crowded = false;
    bool turret_record = false;
    bool capturing = false;
    // The drive route ends far from its target; the drive step writes it.
    bool route_short = false;
    bool vehicles_off = false;
    bool operator==(const VehicleSeatState&) const = default;
};

// A vehicle near the bot (or the one it chose) that it may enter now.
struct BoardableVehicle {
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    float yaw = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool driver_turret = false;
    bool operator==(const BoardableVehicle&) const = default;
};

// Whether there is a vehicle target, and whether the driven turret's shot
// would reach it.
enum class VehicleTargetState : std::uint8_t { Missed = 0, Clear = 1, None = 2 };

namespace cod1 {

// An occupied enemy vehicle to shoot at with a carried launcher or the
// driven turret, as the CoD1/UO deal finds it (the fight's own vehicle
// target is `bots::VehicleTarget`); the other fields mean nothing while
// `state` is `None`.
struct VehicleTarget {
    std::uint64_t occupant_mask = 0;
    std::uint32_t entity = 0;
    // The world centre of its box.
    math::Vec3 centre{};
    math::Vec3 velocity{};
    float projectile_speed = 0.0f;
    bool spot_ok = false;
    bool launch_clear = false;
    VehicleTargetState state = VehicleTargetState::None;
    bool operator==(const VehicleTarget&) const = default;
};

}  // namespace cod1

// The points of a frame the goal choice reads beyond the other blocks:
// a goal the level's scripts or a host hook set, where to approach and roam the
// objective, the vehicle to board, and the wander list's hold flag and
// own point.
struct GoalInputs {
    std::optional<math::Vec3> scripted_goal;
    // The scripted goal is a route's point, as the route follower set it; a
    // host hook that sets the goal itself clears it.
    bool scripted_goal_from_route = false;
    std::optional<math::Vec3> approach_point;
    std::optional<math::Vec3> roam_point;
    std::optional<math::Vec3> board_vehicle;
    bool wander_hold = false;
    std::optional<math::Vec3> wander_own_point;
    bool operator==(const GoalInputs&) const = default;
};

// The post the team deal hands a bot: where to stand, what to watch, the
// approach route it lies on (255 none), whether it is covered, and where to
// meet first.
struct DealtPost {
    math::Vec3 point{};
    float score = 0.0f;
    math::Vec3 watch{};
    std::uint8_t route = 255;
    bool covered = false;
    std::optional<math::Vec3> meeting_point;
    bool operator==(const DealtPost&) const = default;
};

// The part the count deal gives a bot of its team: none, one of the first
// drawn or one of the last drawn.
enum class TeamRole : std::uint8_t { None = 0, FirstDrawn = 1, LastDrawn = 2 };

// One bot's view of a frame. The state of the bot's own player (where it
// is, how it stands, what it carries, its health and state flags) is
// `self`; the other blocks are the frame's.
struct BotView {
    Sighting sight;
    bool attacker_known = false;
    std::uint64_t attacker_slot = 0;
    std::int32_t attacker_age = 0;
    math::Vec3 attacker_point{};
    std::vector<math::Vec3> vehicle_points;
    std::vector<math::Vec3> team_event_points;
    FoundPoint spot;
    std::uint32_t hunt_kind = 0;
    math::Vec3 hunt_point{};
    FoundPoint explosive;
    bool give_way = false;
    math::Vec3 give_way_point{};
    FoundPoint spread_goal;
    std::optional<DealtPost> post;
    bool exposure_known = false;
    float exposure = 0.0f;
    std::array<ProbeHit, 8> wall_probes{};
    bool noise_heard = false;
    math::Vec3 noise_point{};
    std::array<std::uint8_t, 8> hazard{};
    std::array<std::uint8_t, 8> blocked_directions{};
    std::array<SectorProbe, 8> sectors{};
    // Present with `objective_act.spot`.
    std::optional<ObjectiveSpotLook> spot_look;
    PickupOffer pickup;
    CoverChoice cover;
    FoundPoint retreat_result;
    FoundPoint flee_result;
    bool shot_blocked = false;
    bool standing_clear = true;
    bool objective_game = false;
    // The objective blocks the deal phase fills.
    SdObjectiveView sd_objective;
    std::optional<RetrievalObjectiveView> retrieval_objective;
    GametypeObjectiveView gametype_objective;
    std::optional<BelObjectiveView> bel_objective;
    // The player state's flag sent as pm_flags bit 0x20, while it counts.
    bool flag_b20 = false;
    TeamRole team_role = TeamRole::None;
    std::optional<VehicleSeatState> vehicle_seat;
    // In the order of the level's vehicle handles.
    std::vector<BoardableVehicle> boardable_vehicles;
    cod1::VehicleTarget vehicle_target;
    // The bot carries a grenade it may throw.
    bool has_grenade = false;
    // Where to throw it, as the lob probe planned.
    LobPlan lob_plan;
    // CoD1/UO: the rocket launchers owned, the loaded one to fire
    // (`launcher_weapon` 64 without one) and, while the movement flag sent
    // as pm_flags bit 0x10 is set, the graph's region answer at the origin.
    std::uint64_t launchers_owned = 0;
    bool has_launcher = false;
    std::uint8_t launcher_weapon = bots::NO_WEAPON_CHOICE;
    std::optional<std::array<float, 2>> region;
    bots::BotSelfView self;
    // The follower's outputs in `self` by the roles the behaviours read;
    // filled after the route step.
    RouteFlags route;
    FightInputs fight;
    ObjectiveActionInputs objective_act;
    FightStepInputs fight_step;
    GoalInputs goal;
    bool operator==(const BotView&) const = default;
};

// What the bot code may read of any client: none when the slot holds no
// player. `alive` is in use, not spectating and not dead; `move_flag` the
// movement flag sent as pm_flags bit 0x10; `on_ladder` whether the game's
// player state has the player on a ladder, which sorts the bodies of the
// frame's route survey.
struct PlayerView {
    math::Vec3 origin{};
    math::Vec3 velocity{};
    bool alive = false;
    bool on_ground = false;
    bool move_flag = false;
    bool on_ladder = false;
};

// A noise bots may hear: its source slot (−1 none), where, and how far it
// carries.
struct NoiseEvent {
    std::int64_t source = -1;
    math::Vec3 point{};
    float radius = 0.0f;
    bool operator==(const NoiseEvent&) const = default;
};

// A client in play on team 1 or 2.
struct TeamMember {
    std::uint64_t slot = 0;
    std::int32_t team = 0;
    math::Vec3 origin{};
    bool operator==(const TeamMember&) const = default;
};

// A cover request: the `state` of the bot's current choice, or `Cached` for
// a reuse of it, which then holds the cached choice.
enum class CoverRequest : std::uint8_t { Found = 0, None = 2, Cached = 255 };
inline constexpr CoverRequest cover_request_for(CoverSpotState state) {
    return static_cast<CoverRequest>(static_cast<std::uint8_t>(state));
}

// One cover request of a frame: the bot's slot, the request, the bot's
// current choice, the enemy it sees (where it was seen and how it moves, and
// its eye point), the bot's origin and the content mask of the small-box
// traces.
inline constexpr std::uint32_t COVER_BOX_MASK = 0x2810011u;
struct CoverInput {
    std::uint64_t slot = 0;
    CoverRequest request = CoverRequest::None;
    CoverChoice previous;
    std::uint64_t enemy = 0;
    math::Vec3 seen_point{};
    math::Vec3 seen_velocity{};
    math::Vec3 origin{};
    math::Vec3 enemy_eye{};
    std::uint32_t box_mask = COVER_BOX_MASK;
};

// What a plan computed for the inputs it saw: the precomputed route step,
// the flee and hunt answers with the inputs they were made
// for, and the cover choice.
struct PlanFlee {
    math::Vec3 bot_position{};
    RetreatPlan plan;
    FoundPoint answer;
};
struct PlanHunt {
    math::Vec3 target_point{};
    math::Vec3 bot_position{};
    std::uint32_t kind = 0;
    math::Vec3 point{};
};
struct PrecomputedRouteStep;
struct PlanResult {
    // None when the plan made no route step.
    std::shared_ptr<const PrecomputedRouteStep> route;
    std::optional<PlanFlee> flee;
    std::optional<PlanHunt> hunt;
    CoverChoice cover;
};

// One bot's usercmd of the frame, with the flag that makes the landing
// spread several copies over the frame.
template <class UserCmd>
struct BotMove {
    std::uint64_t slot = 0;
    UserCmd usercmd{};
    bool multi_command = false;
};

}  // namespace brov::bots

namespace brov::bots {

// A bot slot in its frame's view list.
struct BotViewRow {
    std::uint64_t slot = 0;
    BotView view;
};

// A reliable client command to run for a bot.
struct BotCommand {
    std::uint64_t slot = 0;
    std::string text;
    bool operator==(const BotCommand&) const = default;
};

// A bot's request to use a quick chat menu: choice 0 a quick command, 1 to
// 3 a quick statement.
struct QuickChatRequest {
    std::uint64_t slot = 0;
    std::uint8_t choice = 0;
    bool operator==(const QuickChatRequest&) const = default;
};

// The host's answer for one bot at the start of a frame: nothing, re-apply
// its userinfo, or hold it idle with one empty usercmd.
enum class BotInputAnswer : std::uint8_t { Nothing = 0, ApplyUserinfo = 1, HoldIdle = 2 };

// The level's objective inputs of a frame; with a level, its health pickup
// points.
struct BotObjectiveInputs {
    std::vector<math::Vec3> health_pickups;
};

// Who last hurt a client, and at what level time.
struct LastAttack {
    std::uint64_t slot = 0;
    std::int32_t time = 0;
};

// The goal brain's answer: kind 0 stays, kind 2 goes to `point`.
inline constexpr std::uint32_t GOAL_STAY = 0;
inline constexpr std::uint32_t GOAL_GO_TO = 2;
struct ReactionGoal {
    std::uint32_t kind = GOAL_STAY;
    math::Vec3 point{};
};

}  // namespace brov::bots

/*
 * Takes one usercmd of a client through a fixed order of steps: follow controls, weapon record
 * into the player state, correction of the command, location selection, the move, then the
 * write-back, weapon fire, touches and the use key. The inventory record and the player state take
 * turns as the source: the record is copied in before the move and refreshed after it. Button
 * edges come from the last buttons kept per client. The move, fire and use steps go through a
 * services interface, so a caller can put others in their place. The inactivity check is separate
 * and only reports what is due.
 */
#include "game/cod4/client_think.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "base/kept_by_revision.h"
#include "base/text.h"
#include "game/cod4/client_move.h"
#include "game/cod4/client_record.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/use_key.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/view_geometry.h"
#include "game/cod4/weapon_fire.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::Cod4UserCmd;
using brov::cod4::PlayerStateSlots;

constexpr std::uint32_t BUTTON_NEXT_COD4 = 0x1;
constexpr std::uint32_t BUTTON_PREVIOUS_COD4 = 0x800;
constexpr std::uint32_t BUTTON_FREE_LOOK_TOGGLE_COD4 = 0x4;
// Either bit counts as the use key, so pressing the second while the first is held is not a new
// press.
constexpr std::uint32_t BUTTONS_USE_COD4 = 0x8 | 0x20;
constexpr std::uint32_t BUTTON_CONFIRM_LOCATION_COD4 = 0x10000;
constexpr std::uint32_t BUTTON_CANCEL_LOCATION_COD4 = 0x20000;
// What is left of the buttons while a location is being selected. The attack, use, confirm and
// cancel bits are all outside this mask.
constexpr std::uint32_t BUTTONS_KEPT_SELECTING_COD4 = 0x1300;
constexpr std::uint32_t BUTTONS_ACTIVE_COD4 = 0x401;
// A bit of the same mask whose low three bits forbid teams; when it is set, the free look toggle
// is ignored.
constexpr std::uint8_t SPECTATE_FREE_LOOK_THINK_COD4 = 0x10;
constexpr std::uint8_t ACTIVITY_ATTACK_COD4 = 0x1;
constexpr std::uint8_t ACTIVITY_USE_COD4 = 0x40;
constexpr std::uint32_t OTHER_FLAG_FOLLOWS_COD4 = 0x2;
constexpr std::uint32_t WEAPF_OFFHAND_COD4 = 0x2;
constexpr std::uint32_t EF_TURRET_COD4 = 0x300;
constexpr std::uint32_t PMF_NO_USE_COD4 = 0x8004;
constexpr std::uint32_t CT4_NO_HINT_ENTITY_COD4 = world::ENTITY_NUM_NONE;
constexpr std::uint32_t CAMERA_MASK_COD4 = 0x810011;
constexpr std::size_t CS_COMPASS_NORTH_COD4 = 822;
constexpr std::size_t CS_COMPASS_EXTENTS_COD4 = 823;

// Weapon ownership is a bit set of four 32-bit words, which gives the 128 weapon numbers that
// `owns_weapon` accepts. The slot places are looked up by name at compile time.
constexpr std::array<std::size_t, 4> PS_WEAPONS_AT{ps_slot_cod4("weapons[0]"), ps_slot_cod4("weapons[1]"),
                                                    ps_slot_cod4("weapons[2]"), ps_slot_cod4("weapons[3]")};
constexpr std::array<std::size_t, 4> PS_WEAPONOLD_AT{ps_slot_cod4("weaponold[0]"), ps_slot_cod4("weaponold[1]"),
                                                     ps_slot_cod4("weaponold[2]"), ps_slot_cod4("weaponold[3]")};
constexpr std::array<std::size_t, 4> PS_SLOT_TYPE_AT{ps_slot_cod4("actionSlotType[0]"), ps_slot_cod4("actionSlotType[1]"),
                                                     ps_slot_cod4("actionSlotType[2]"), ps_slot_cod4("actionSlotType[3]")};
constexpr std::array<std::size_t, 4> PS_SLOT_PARAM_AT{
    ps_slot_cod4("actionSlotParam[0]"), ps_slot_cod4("actionSlotParam[1]"), ps_slot_cod4("actionSlotParam[2]"),
    ps_slot_cod4("actionSlotParam[3]")};
constexpr std::size_t PS_WEAPON = ps_slot_cod4("weapon");
constexpr std::size_t PS_OFFHAND = ps_slot_cod4("offHandIndex");
constexpr std::size_t PS_OFFHAND_SECONDARY = ps_slot_cod4("offhandSecondary");
constexpr std::size_t PS_SLOT_WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t PS_SLOT_WEAPONSTATE = ps_slot_cod4("weaponstate");
constexpr std::size_t PS_CURSOR_HINT = ps_slot_cod4("cursorHint");
constexpr std::size_t PS_CURSOR_HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");
constexpr std::size_t PS_LOCATION_SELECTION = ps_slot_cod4("locationSelectionInfo");
constexpr std::size_t PS_GRENADE_TIME_LEFT = ps_slot_cod4("grenadeTimeLeft");
constexpr std::size_t PS_SLOT_CLIENT_NUM = ps_slot_cod4("clientNum");
constexpr std::size_t PS_VIEWLOCKED = ps_slot_cod4("viewlocked");
constexpr std::size_t PS_WEAPON_POS_FRAC = ps_slot_cod4("fWeaponPosFrac");
constexpr std::size_t PS_SHELLSHOCK_INDEX = ps_slot_cod4("shellshockIndex");
constexpr std::size_t PS_SHELLSHOCK_TIME_THINK = ps_slot_cod4("shellshockTime");
constexpr std::size_t PS_SHELLSHOCK_DURATION_THINK = ps_slot_cod4("shellshockDuration");

// Forwards to the level's real routines and holds no state, so the one global instance serves
// every level and client.
class LevelClientThinkServicesCod4 final : public ClientThinkServicesCod4 {
  public:
    std::optional<ClientMoveResultCod4> client_move(script::Level& level, std::uint32_t client,
                                                    brov::cod4::Cod4UserCmd& cmd) override {
        return client_move_cod4(level, client, cmd);
    }
    void fire_weapon(script::Level& level, std::uint32_t client, std::int32_t old_event_sequence,
                     std::int32_t server_time) override {
        fire_weapon_cod4(level, client, old_event_sequence, server_time);
    }
    void use_key(script::Level& level, std::uint32_t client, entity::EntityHandle entity) override {
        use_key_cod4(level, client, entity);
    }
};

LevelClientThinkServicesCod4 g_default_think_services;

host::ClientSessionState session_of_client(script::Level& level, std::uint32_t client) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::read_client_session_state(*level.state, scratch.ctx, client);
}

// Weapon 70, for example, is bit 6 of word 2 (70 >> 5 and 70 & 31). The bound comes first because
// a larger number would index past the four words.
bool owns_weapon(const PlayerStateSlots& slots, std::uint32_t weapon) {
    if (weapon >= 128) return false;
    return (slots[PS_WEAPONS_AT[weapon >> 5]] & (1u << (weapon & 31))) != 0;
}

// Presses add up in `pressed_buttons` until something clears them, while `last_buttons` holds just
// the newest state. Going from 0x1 to 0x9 adds 0x8. A second call with the same buttons adds
// nothing, which matters because a spectator's command can come through here twice.
void keep_buttons(HostState& cod4, std::uint32_t client, std::uint32_t buttons) {
    const std::uint32_t old = cod4.last_buttons[client];
    cod4.last_buttons[client] = buttons;
    cod4.pressed_buttons[client] |= buttons & ~old;
}

// A set bit forbids the team: mask 0x2 turns away team 1 and lets team 2 through. Team numbers
// above 2 have no bit here and are allowed.
bool team_allowed(std::uint8_t mask, std::uint8_t team) { return team > 2 || (mask & (1u << team)) == 0; }

// Moves a spectator's follow target to the next or previous slot that may be watched, or drops it.
// `old` must be the buttons from before this command, because the kept ones have already been
// overwritten when this runs.
void follow_controls(script::Level& level, std::uint32_t client, const Cod4UserCmd& cmd, std::uint32_t old) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = cod4.client_records[client];
    const std::uint8_t mask = state.clients.records[client].spectate_forbidden;
    // The exclusive or makes this fire on a change in either direction, on release as well as on
    // press. The next and previous buttons below react to a press alone.
    if ((mask & SPECTATE_FREE_LOOK_THINK_COD4) == 0 && record.follow_target >= 0 &&
        ((cmd.buttons ^ old) & BUTTON_FREE_LOOK_TOGGLE_COD4) != 0) {
        stop_following_cod4(level, client, cmd);
    }
    const std::uint32_t pressed = cmd.buttons & ~old;
    std::int32_t dir = 0;
    // When both are pressed in one command, next wins.
    if ((pressed & BUTTON_NEXT_COD4) != 0) {
        dir = 1;
    } else if ((pressed & BUTTON_PREVIOUS_COD4) != 0) {
        dir = -1;
    }
    if (dir == 0) return;
    const auto count = static_cast<std::int32_t>(cod4.client_records.size());
    if (count == 0) return;
    const std::int32_t start = record.follow_target > 0 && record.follow_target < count ? record.follow_target : 0;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    // Walks round the slots from the current target and wraps at both ends. With 4 records and
    // target 3, next tries 0, 1 and 2, then meets 3 again and returns with the target unchanged.
    for (std::int32_t i = start + dir;; i += dir) {
        if (i >= count) i = 0;
        if (i < 0) i = count - 1;
        if (i == start) return;
        const auto other = static_cast<std::uint32_t>(i);
        // The client's own slot and slots without a player state are passed over before the script
        // fields are read.
        if (other == client || !cod4.client_records[other].player) continue;
        if (host::read_client_session_state(state, scratch.ctx, other).state != entity::SessionState::Playing) continue;
        if (!team_allowed(mask, host::read_client_session_team(state, scratch.ctx, other))) continue;
        record.follow_target = i;
        return;
    }
}

// Step 12: what the move left in the player state goes back to the records.
void write_back_player_state(HostState& cod4, std::uint32_t client, const brov::cod4::PlayerStateWireCod4& wire) {
    const PlayerStateSlots& slots = wire.ps;
    ClientInventoryCod4& inv = cod4.motion.inventory[client];
    // `apply_weapon_record_cod4` copies these fields back before the next move, so a field left
    // out here would undo what the move did to it.
    inv.weapon = slots[PS_WEAPON];
    inv.offHandIndex = slots[PS_OFFHAND];
    for (std::size_t i = 0; i < 4; ++i) {
        inv.weapons[i] = slots[PS_WEAPONS_AT[i]];
        inv.weaponold[i] = slots[PS_WEAPONOLD_AT[i]];
    }
    const PlayerStateCod4 ps = read_ps_slots_cod4(wire);
    // The reserve pools past the player state's stay as the record holds them.
    std::copy(ps.ammo.begin(), ps.ammo.end(), inv.ammo.begin());
    inv.ammoclip = ps.ammoclip;
    cod4.last_pm_flags[client] = static_cast<std::uint32_t>(ps.pm_flags);
    cod4.frame.player_view[client] = ps;
    const auto grenade = static_cast<std::int32_t>(slots[PS_GRENADE_TIME_LEFT]);
    inv.grenade_live = grenade != 0 ? 1 : 0;
    // While the offhand flag is set the item in use is the offhand one, otherwise the held weapon.
    inv.active_item = (slots[PS_SLOT_WEAP_FLAGS] & WEAPF_OFFHAND_COD4) != 0 ? slots[PS_OFFHAND] : slots[PS_WEAPON];
    inv.grenade_time_left = grenade;
}

// Works in two stages. A new press remembers the hinted entity and the time, and a later command
// with the key still down uses it once the hold time has passed. With a hold time of 250, a press
// at 1000 takes effect on the first command at 1250 or later; with 0 it does so in the same
// command. A release does not clear the state, but the next press starts it afresh.
void think_use_key(script::Level& level, std::uint32_t client, const Cod4UserCmd& cmd, std::uint32_t old,
                 ClientThinkServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player || state.clients.records[client].dead) return;
    const std::int32_t hold_time =
        kept_by_revision(state.cvars(), [](const CvarStore& c) { return cvar_int_cod4(c, "g_useholdtime"); });
    const std::int32_t now = state.level_clock.time;
    const PlayerStateSlots& slots = record.player->ps;
    if ((cmd.buttons & BUTTONS_USE_COD4) != 0 && (old & BUTTONS_USE_COD4) == 0) {
        record.use.state = 0;
        // A press while on a turret is spent on getting off it and starts no hold on an entity. If
        // the turret flags are already gone from the player state, there is nothing to leave and
        // the record is just cleared.
        if (record.turret != ClientTurretCod4::None) {
            record.turret = (slots[PS_SLOT_E_FLAGS] & EF_TURRET_COD4) != 0 ? ClientTurretCod4::Leaving
                                                                              : ClientTurretCod4::None;
        } else {
            const auto weaponstate = static_cast<std::int32_t>(slots[PS_SLOT_WEAPONSTATE]);
            const std::uint32_t hint_entity = slots[PS_CURSOR_HINT_ENTITY];
            if ((slots[PS_SLOT_PM_FLAGS] & PMF_NO_USE_COD4) == 0 && !(weaponstate >= 15 && weaponstate <= 20) &&
                slots[PS_CURSOR_HINT] != 0 && hint_entity != CT4_NO_HINT_ENTITY_COD4) {
                // The generation is kept with the number, so the handle passed on later names the
                // entity hinted at the press, even if the hint or the holder of that number has
                // changed since.
                if (const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(hint_entity)) {
                    record.use = UseStateCod4{1, h->number, h->generation, now};
                }
            }
        }
    }
    // The subtraction is done in 64 bits so that two far-apart times cannot overflow.
    if ((cmd.buttons & BUTTONS_USE_COD4) != 0 && record.use.state == 1 &&
        static_cast<std::int64_t>(now) - record.use.start_time >= hold_time) {
        // Cleared before the call, so one hold gives one use however long the key stays down.
        record.use.state = 0;
        services.use_key(level, client, entity::EntityHandle{record.use.entity, record.use.generation});
    }
}

}  // namespace

ClientThinkServicesCod4& default_client_think_services_cod4() { return g_default_think_services; }

// Each blank ends a piece, so two in a row give an empty piece between them, and an empty text
// gives one empty piece. The result therefore has at least one element.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', from);
        if (blank == std::string_view::npos) {
            pieces.emplace_back(text.substr(from));
            return pieces;
        }
        pieces.emplace_back(text.substr(from, blank - from));
        from = blank + 1;
    }
}

std::optional<CompassExtentsCod4> read_compass_extents_cod4(script::Level& level) {
    const std::vector<std::string>& table = level.state->configstrings().table;
    // The extents have the higher index of the two, so this one check covers the north entry as
    // well.
    if (table.size() <= CS_COMPASS_EXTENTS_COD4) return std::nullopt;
    const std::vector<std::string> pieces = split_words(table[CS_COMPASS_EXTENTS_COD4]);
    // Five pieces are required although four are read. Four numbers with a blank after the last
    // one also pass, since that blank adds an empty fifth piece.
    if (pieces.size() < 5) return std::nullopt;
    CompassExtentsCod4 extents;
    extents.north = static_cast<float>(parse_float_lenient(table[CS_COMPASS_NORTH_COD4]));
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<float> v = parse_float_strict(pieces[i]);
        if (!v) return std::nullopt;
        extents.p[i] = *v;
    }
    return extents;
}

// Maps two bytes to a point on the compass map, turned by the north angle. With north at 0 the
// sums reduce to x = p[3] + v × (p[1] − p[3]) and y = p[2] + u × (p[0] − p[2]), so u and v run
// from one corner to the opposite one. Without extents the result is the zero point.
math::Vec3 selected_location_cod4(const std::optional<CompassExtentsCod4>& extents, std::uint8_t u_byte,
                                  std::uint8_t v_byte) {
    if (!extents) return {};
    const float rad = extents->north * 0.017453292f;
    const float c = math::cosf(rad);
    const float s = math::sinf(rad);
    const std::array<float, 4>& p = extents->p;
    const float e1 = s * (p[1] - p[3]) - c * (p[0] - p[2]);
    const float e2 = -c * (p[1] - p[3]) - s * (p[0] - p[2]);
    // The byte is read as signed and then shifted: 0x80 gives 0, 0x7F gives 1, and 0 gives 128 /
    // 255, about the middle.
    const float u = static_cast<float>(static_cast<std::int8_t>(u_byte) + 128) / 255.0f;
    const float v = static_cast<float>(static_cast<std::int8_t>(v_byte) + 128) / 255.0f;
    const float x = p[3] + e1 * u * s - e2 * v * c;
    const float y = p[2] - e1 * u * c - e2 * v * s;
    return {x, y, 0.0f};
}

// Puts the notify in the pending list rather than running script here, so the think goes on
// undisturbed. If no entity has that number, nothing is queued.
void notify_client_entity(script::Level& level, std::uint32_t entity_number, std::string event,
                          std::optional<gsc::Value> argument) {
    level::LevelState& state = *level.state;
    const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(entity_number);
    if (!h) return;
    std::vector<gsc::Value> args;
    if (argument) args.push_back(*argument);
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), *h, std::move(args)});
}

// The opposite direction of `write_back_player_state`. The action slots and `offhandSecondary` go
// only this way, so for them the inventory record is the one to change.
void apply_weapon_record_cod4(brov::cod4::PlayerStateWireCod4& player, const ClientInventoryCod4& inv) {
    PlayerStateSlots& slots = player.ps;
    for (std::size_t i = 0; i < 4; ++i) {
        slots[PS_WEAPONS_AT[i]] = inv.weapons[i];
        slots[PS_WEAPONOLD_AT[i]] = inv.weaponold[i];
        slots[PS_SLOT_TYPE_AT[i]] = inv.actionSlotType[i];
        slots[PS_SLOT_PARAM_AT[i]] = inv.actionSlotParam[i];
    }
    slots[PS_WEAPON] = static_cast<std::uint32_t>(inv.weapon);
    slots[PS_OFFHAND] = static_cast<std::uint32_t>(inv.offHandIndex);
    slots[PS_OFFHAND_SECONDARY] = inv.offhandSecondary;
    // A read, the inventory's rounds put in, and a write back, without the
    // decoded record between.
    settle_ps_slots_cod4(player);
    copy_words_cod4(inv.ammo, player.ps_array_a);
    copy_words_cod4(inv.ammoclip, player.ps_array_b);
}

void stop_following_cod4(script::Level& level, std::uint32_t client, const Cod4UserCmd& cmd) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = cod4.client_records.at(client);
    // Cleared ahead of the early returns, so the choice of target is dropped even when there is no
    // player state or it does not show a followed player.
    record.follow_target = -1;
    if (!record.player) return;
    PlayerStateSlots& slots = record.player->ps;
    if ((slots[PS_SLOT_OTHER_FLAGS] & OTHER_FLAG_FOLLOWS_COD4) == 0) return;
    // The view is taken before the flags and view lock below are reset, because the camera is to
    // start from what the client was seeing.
    const ViewFieldsCod4 view = view_fields_from_slots_cod4(slots);
    const math::Vec3 eye = player_eye_point_cod4(view, state.level_clock.time);
    const math::Axis axis = math::angles_deg_to_axis(view.viewangles[0], view.viewangles[1], view.viewangles[2]);
    math::Vec3 camera{};
    // Places the camera 40 units behind the eye and 10 above it, along the view's own axes.
    for (std::size_t i = 0; i < 3; ++i) camera[i] = eye[i] - 40.0f * axis[0][i] + 10.0f * axis[2][i];
    if (cod4.trace_world) {
        const host::Cod4TraceContext context{*cod4.trace_world, {}, {}};
        // Sweeps a 16-unit box from the eye to the camera point, so the camera stops short of a
        // wall. A fraction of 0.25 leaves it 10 units back and 2.5 up. Without a trace world the
        // full distance stands.
        const host::Cod4TraceResult t = host::cod4_trace(context, eye, camera, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f},
                                                         world::ENTITY_NUM_NONE, CAMERA_MASK_COD4);
        for (std::size_t i = 0; i < 3; ++i) camera[i] = eye[i] + t.fraction * (camera[i] - eye[i]);
    }
    slots[PS_SLOT_CLIENT_NUM] = client;
    slots[PS_SLOT_E_FLAGS] &= ~EF_TURRET_COD4;
    slots[PS_SLOT_PM_FLAGS] &= ~0x10010u;
    slots[PS_SLOT_WEAP_FLAGS] &= ~0x40u;
    slots[PS_SLOT_OTHER_FLAGS] &= ~OTHER_FLAG_FOLLOWS_COD4;
    slots[PS_VIEWLOCKED] = 0;
    slots[PS_SLOT_VIEWLOCKED_ENTNUM] = CT4_NO_HINT_ENTITY_COD4;
    slots[PS_WEAPON_POS_FRAC] = std::bit_cast<std::uint32_t>(0.0f);
    slots[PS_SHELLSHOCK_INDEX] = 0;
    slots[PS_SHELLSHOCK_TIME_THINK] = 0;
    slots[PS_SHELLSHOCK_DURATION_THINK] = 0;
    const math::Vec3 angles{view.viewangles[0] + 15.0f, view.viewangles[1], view.viewangles[2]};
    // The usercmd is passed so that `delta_angles` makes up for its angles; the same command
    // angles then keep giving this view, tilted 15 degrees further down.
    set_client_view_angles_cod4(slots, camera, angles, &cmd);
}

// Keeps the deadline and the warned mark, and leaves the warning or the drop itself to the caller.
// With 30 seconds set and the last activity at 5000, the deadline is 35000: a warning comes once
// the time is past 25000, and a drop once it is past 35000. Under 10 seconds the warning is due on
// the first idle command after the clock has moved.
InactivityCod4 inactivity_check_cod4(script::Level& level, std::uint32_t client, const Cod4UserCmd& cmd) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size()) return InactivityCod4::Nothing;
    const entity::SessionState session = session_of_client(level, client).state;
    if (session != entity::SessionState::Playing && session != entity::SessionState::Dead) return InactivityCod4::Nothing;
    ClientRecordCod4& record = cod4.client_records[client];
    const std::int32_t seconds =
        kept_by_revision(state.cvars(), [](const CvarStore& c) { return cvar_int_cod4(c, "g_inactivity"); });
    const std::int64_t now = state.level_clock.time;
    const auto deadline_at = [&](std::int64_t ms) {
        // Added in 64 bits and narrowed through an unsigned type, so a clock near the 32-bit limit
        // wraps instead of overflowing.
        record.inactivity_deadline = static_cast<std::int32_t>(static_cast<std::uint32_t>(now + ms));
        record.inactivity_warned = 0;
    };
    if (seconds == 0) {
        // With the check off the deadline still moves ahead, so switching it on later does not
        // find an old deadline and drop an idle client at once.
        deadline_at(60000);
        return InactivityCod4::Nothing;
    }
    if (cmd.forward_move != 0 || cmd.right_move != 0 || (cmd.buttons & BUTTONS_ACTIVE_COD4) != 0) {
        deadline_at(static_cast<std::int64_t>(seconds) * 1000);
        return InactivityCod4::Nothing;
    }
    if (record.inactivity_deadline < now) return InactivityCod4::Drop;
    if (static_cast<std::int64_t>(record.inactivity_deadline) - 10000 < now && record.inactivity_warned == 0) {
        // Gives one warning per idle spell; the mark is cleared when the deadline is next set.
        record.inactivity_warned = 1;
        return InactivityCod4::Warn;
    }
    return InactivityCod4::Nothing;
}

void client_think_cod4(script::Level& level, std::uint32_t client, const Cod4UserCmd& cmd,
                       ClientThinkServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // 1, 2.
    if (client >= cod4.client_records.size() || client >= state.clients.records.size() ||
        client >= MOTION_CLIENTS_COD4) {
        return;
    }
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player) return;
    const entity::SessionState session = session_of_client(level, client).state;
    // Read before `keep_buttons` overwrites it. The follow controls and the use key both need the
    // earlier buttons to see a press.
    const std::uint32_t old_buttons = cod4.last_buttons[client];

    // 3. A spectator's follow controls, unless the scripts pick the target.
    if (session == entity::SessionState::Spectator) {
        keep_buttons(cod4, client, cmd.buttons);
        const host::ClientSessionState again = session_of_client(level, client);
        if (again.state == entity::SessionState::None || again.spectator_client < 0) {
            follow_controls(level, client, cmd, old_buttons);
        }
    }

    // 4. The weapon builtins change the inventory record, which the last
    // move's write-back left in step with the player state.
    const bool playing = session == entity::SessionState::Playing || session == entity::SessionState::Dead;
    if (playing) apply_weapon_record_cod4(*record.player, cod4.motion.inventory[client]);
    // 5, 6. The usercmd is corrected and recorded.
    Cod4UserCmd move = cmd;
    // These are cleared in the move's copy alone; the location selection below still reads them
    // from `cmd`.
    move.field7 = 0;
    move.field8 = 0;
    move.last = 0;
    Cod4UserCmd recorded = cmd;
    if (record.player) {
        const PlayerStateSlots& slots = record.player->ps;
        // A weapon the player does not own is replaced by the one the player state holds, so
        // neither the move nor the recorded command carries it.
        if (!owns_weapon(slots, cmd.field5)) recorded.field5 = static_cast<std::uint8_t>(slots[PS_WEAPON]);
        if (!owns_weapon(slots, cmd.field6)) recorded.field6 = static_cast<std::uint8_t>(slots[PS_OFFHAND]);
    } else {
        if (cmd.field5 >= 128) recorded.field5 = 0;
        if (cmd.field6 >= 128) recorded.field6 = 0;
    }
    move.field5 = recorded.field5;
    move.field6 = recorded.field6;
    // Recorded ahead of the follow check below, so the last usercmd stays current even for a
    // client whose think ends there.
    record.last_usercmd = recorded;

    // 7.
    if (record.player && (record.player->ps[PS_SLOT_OTHER_FLAGS] & OTHER_FLAG_FOLLOWS_COD4) != 0) return;

    // 8, 9.
    std::uint8_t& activity = cod4.motion.activity[client];
    // Just the attack and use bits are rebuilt from this command; other activity bits stay as they
    // were.
    activity = static_cast<std::uint8_t>(activity & ~(ACTIVITY_ATTACK_COD4 | ACTIVITY_USE_COD4));
    if ((cmd.buttons & BUTTON_NEXT_COD4) != 0) activity |= ACTIVITY_ATTACK_COD4;
    if ((cmd.buttons & BUTTONS_USE_COD4) != 0) activity |= ACTIVITY_USE_COD4;
    keep_buttons(cod4, client, cmd.buttons);

    // 10. Selecting a location.
    if (playing && record.player && record.player->ps[PS_LOCATION_SELECTION] != 0) {
        const std::uint32_t pressed = cod4.pressed_buttons[client];
        if ((pressed & BUTTON_CONFIRM_LOCATION_COD4) != 0) {
            const math::Vec3 point = selected_location_cod4(read_compass_extents_cod4(level), cmd.field7, cmd.field8);
            notify_client_entity(level, client, "confirm_location", gsc::Value::vector(point));
        } else if ((pressed & BUTTON_CANCEL_LOCATION_COD4) != 0) {
            notify_client_entity(level, client, "cancel_location");
        }
        // Taken out of the kept buttons as well as the move. The use step below works from `move`,
        // so a use key held during the selection does nothing there either.
        cod4.last_buttons[client] &= BUTTONS_KEPT_SELECTING_COD4;
        cod4.pressed_buttons[client] &= BUTTONS_KEPT_SELECTING_COD4;
        move.buttons &= BUTTONS_KEPT_SELECTING_COD4;
    }

    // 11. The move.
    std::optional<ClientMoveResultCod4> moved = services.client_move(level, client, move);
    // Without a result the think ends here: no write-back, no firing, no touches and no use key.
    if (!moved) return;

    // 12, 13.
    if (record.player) write_back_player_state(cod4, client, *record.player);
    services.fire_weapon(level, client, moved->old_event_sequence, moved->server_time);
    state.dispatch_touch(client, moved->touches);

    // 14.
    think_use_key(level, client, move, old_buttons, services);
}

}  // namespace brov::game::cod4

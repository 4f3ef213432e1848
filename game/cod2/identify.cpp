#include "game/cod2/identify.h"

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/cod2/seams.h"
#include "game/cod2/view_axis.h"
#include "game/cod2/weapon_files.h"
#include "game/host/client_fields.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/movement/lean.h"
#include "game/traces/shapes.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "world/collision/query.h"

namespace brov::game::cod2 {

namespace {

constexpr float LOOK_AT_RANGE = 15000.0f;
constexpr float IDENTIFY_RANGE = 8192.0f;
constexpr float FRIENDLY_RANGE_SQUARED = 65536.0f;

const Cod2CombatSeams& seams_of(const Cod2GameView& game) {
    return game.seams != nullptr ? *game.seams : default_combat_seams();
}

math::Vec3 along(const math::Vec3& from, const math::Vec3& direction, float length) {
    return {from[0] + length * direction[0], from[1] + length * direction[1], from[2] + length * direction[2]};
}

// Whether `client_field_text` of the client's "sessionstate" would be
// "playing", without copying the text out: a string is compared where the
// atom table holds it.
bool session_is_playing(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = host::live_client_handle(state, number);
    if (!client) return false;
    thread_local host::FieldNameAtom sessionstate("sessionstate");
    const std::optional<gsc::Value> v =
        state.read_field(ctx, client->number, client->generation, sessionstate.get(ctx));
    if (!v) return false;
    if (v->kind() == gsc::ValueKind::String || v->kind() == gsc::ValueKind::Localized)
        return ctx.atoms().text_view(v->as_atom()) == "playing";
    const std::optional<std::string> text = ctx.value_to_string(*v);
    return text && *text == "playing";
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::int32_t>> identify_nearest_client(const math::Vec3& start,
                                                                             const math::Vec3& end, float fraction,
                                                                             const IdentifyViewer& viewer,
                                                                             std::span<const IdentifyCandidate> candidates) {
    const IdentifyCandidate* best = nullptr;
    float nearest = fraction;
    const world::RaySlabs ray(start, end);
    for (const IdentifyCandidate& c : candidates) {
        if (c.client == viewer.client) continue;
        // Later candidates replace the choice only when strictly nearer.
        const std::optional<float> f = ray.enter_before(c.mins, c.maxs, nearest);
        if (!f) continue;
        nearest = *f;
        best = &c;
    }
    if (best == nullptr) return std::nullopt;
    if (viewer.playing && best->team != viewer.team) return std::nullopt;
    return std::pair<std::uint8_t, std::int32_t>{static_cast<std::uint8_t>(best->client), best->health};
}

std::optional<std::uint64_t> first_player_on_line(std::span<const std::optional<Cod2ClientRecord>> records,
                                                  const math::Vec3& start, const math::Vec3& end,
                                                  std::uint64_t pass, float world_fraction) {
    std::optional<std::uint64_t> best;
    float nearest = world_fraction;
    const world::RaySlabs ray(start, end);
    for (std::uint64_t slot = 0; slot < records.size(); ++slot) {
        const std::optional<Cod2ClientRecord>& rec = records[slot];
        if (slot == pass || !rec || rec->ps.pm_type > PM_UFO) continue;
        // Later slots replace the choice only when strictly nearer.
        const std::optional<float> f =
            ray.enter_about_before(rec->ps.origin, rec->ps.mins, rec->ps.maxs, nearest);
        if (!f) continue;
        nearest = *f;
        best = slot;
    }
    return best;
}

// The kept axis of the angles: the move of the same think and the crosshair
// test ask for the same one.
math::Vec3 view_forward_cod2(const brov::cod2::Cod2PlayerState& ps) {
    return view_axis_cod2(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2])[0];
}

math::Vec3 client_eye_cod2(const Cod2GameView& game, const brov::cod2::Cod2PlayerState& ps) {
    math::Vec3 eye = seams_of(game).view_origin(ps, game.level_time);
    eye = movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
    const float floor = ps.origin[2] + 8.0f;
    if (eye[2] < floor) eye[2] = floor;
    return eye;
}

void look_at_cod2(const Cod2GameView& game, std::uint64_t client) {
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    if (ps.pm_type == PM_SPECTATOR || ps.pm_type == PM_INTERMISSION) return;
    ps.pm_flags &= ~(PMF_FRIEND_IN_CROSSHAIR | PMF_ENEMY_IN_CROSSHAIR);
    // The weapon in hand is the move's working copy; the player state's
    // weapon field is only filled in the snapshot copies.
    const auto weapon_index = static_cast<std::uint32_t>(rec->weapons.weapon & 0xFF);
    const Cod2WeaponTraits weapon =
        game.weapon_files ? game.weapon_files->traits_by_index(cod2_host_state(game.state()), weapon_index)
                          : Cod2WeaponTraits{};
    const bool rifle = weapon.def != nullptr && weapon_index != 0 && weapon.rifle_bullet;
    const math::Vec3 eye = client_eye_cod2(game, ps);
    const math::Vec3 end = along(eye, view_forward_cod2(ps), LOOK_AT_RANGE);
    const std::optional<std::uint64_t> hit = seams_of(game).look_at_client(game, eye, end, client, rifle);
    if (!hit) return;
    const Cod2ClientRecord* target = game.record(*hit);
    if (target == nullptr) return;
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    const std::uint8_t mine = host::read_client_session_team(game.state(), scratch.ctx, static_cast<std::uint32_t>(client));
    const std::uint8_t theirs = host::read_client_session_team(game.state(), scratch.ctx, static_cast<std::uint32_t>(*hit));
    std::int32_t bit = PMF_ENEMY_IN_CROSSHAIR;
    float range_squared = 0.0f;
    if ((mine == 1 || mine == 2) && mine == theirs) {
        bit = PMF_FRIEND_IN_CROSSHAIR;
        range_squared = FRIENDLY_RANGE_SQUARED;
        const Cvar* cvar = game.state().server.cvars ? cvar_find(*game.state().server.cvars, "g_friendlyfireDist") : nullptr;
        if (cvar != nullptr && !cvar->value.empty()) {
            const auto range = static_cast<float>(parse_float_lenient(cvar->value));
            range_squared = range * range;
        }
    } else if (weapon.def != nullptr) {
        const float range = weapon.enemy_crosshair_range;
        range_squared = range * range;
    }
    const brov::cod2::Cod2PlayerState& other = target->ps;
    const float dx = other.origin[0] - eye[0];
    const float dy = other.origin[1] - eye[1];
    const float dz = other.origin[2] - eye[2];
    if (range_squared > dx * dx + dy * dy + dz * dz) ps.pm_flags |= bit;
}

void identify_clients_cod2(const Cod2GameView& game) {
    level::LevelState& state = game.state();
    cod2::Cod2HostState& host_state = cod2_host_state(state);
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    // Refilled every frame; the list keeps its room on the thread between
    // frames.
    thread_local std::vector<IdentifyCandidate> candidates;
    candidates.clear();
    // A candidate's team is the same read as its viewer's: nothing between
    // the two passes writes a field, so each slot's is read once.
    constexpr std::uint32_t TEAM_UNREAD = 0xFFFFFFFFu;
    thread_local std::vector<std::uint32_t> teams;
    teams.assign(game.records.size(), TEAM_UNREAD);
    for (std::uint64_t slot = 0; slot < game.records.size(); ++slot) {
        const Cod2ClientRecord* rec = game.record(slot);
        if (rec == nullptr || rec->ps.pm_type > PM_UFO) continue;
        const brov::cod2::Cod2PlayerState& ps = rec->ps;
        IdentifyCandidate& c = candidates.emplace_back();
        c.client = slot;
        c.mins = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
        c.maxs = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + ps.maxs[2]};
        c.team = host::read_client_session_team(state, scratch.ctx, static_cast<std::uint32_t>(slot));
        teams[slot] = c.team;
        const host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        c.health = client ? client->health : 0;
    }
    for (std::uint64_t slot = 0; slot < game.records.size(); ++slot) {
        const Cod2ClientRecord* rec = game.record(slot);
        if (rec == nullptr || (rec->ps.pm_flags & PMF_FOLLOWING) != 0) continue;
        const auto number = static_cast<std::uint32_t>(slot);
        IdentifyViewer viewer;
        viewer.client = slot;
        viewer.playing = session_is_playing(state, scratch.ctx, number);
        viewer.team = teams[slot] != TEAM_UNREAD ? teams[slot]
                                                 : host::read_client_session_team(state, scratch.ctx, number);
        std::optional<std::pair<std::uint8_t, std::int32_t>> result;
        if (viewer.team != 0 || !viewer.playing) {
            const brov::cod2::Cod2PlayerState& ps = rec->ps;
            math::Vec3 eye = client_eye_cod2(game, ps);
            if (!viewer.playing && ps.viewHeightCurrent < 8.0f) eye[2] += 8.0f - ps.viewHeightCurrent;
            const math::Vec3 end = along(eye, view_forward_cod2(ps), IDENTIFY_RANGE);
            const float fraction = game.collision ? world::trace_line_world(*game.collision, eye, end, 1, 0).fraction : 1.0f;
            result = identify_nearest_client(eye, end, fraction, viewer, candidates);
        }
        cod2::Cod2ClientEntry::Identify& out = brov::at(host_state.client_entries, static_cast<std::size_t>(slot)).identify;
        out.present = result.has_value();
        out.client = result ? result->first : 0;
        out.health = result ? result->second : 0;
    }
}

}  // namespace brov::game::cod2

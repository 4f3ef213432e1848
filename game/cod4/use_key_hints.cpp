#include "game/cod4/use_key_hints.h"

#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "game/cod4/pmove_wire.h"
#include "game/stable_merge_sort.h"

namespace brov::game::cod4 {
namespace {

constexpr math::Vec3 UH_GRENADE_BOX{192.0f, 192.0f, 96.0f};
constexpr float UH_HIDDEN_PENALTY = 10000.0f;
constexpr std::uint32_t UH_NO_ENTITY = 1023;
constexpr std::size_t UH_THROWBACK_TIME = ps_slot_cod4("throwBackGrenadeTimeLeft");
constexpr std::size_t UH_HINT = ps_slot_cod4("cursorHint");
constexpr std::size_t UH_HINT_STRING = ps_slot_cod4("cursorHintString");
constexpr std::size_t UH_HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");

float uh_cvar_float(const CvarStore& cvars, std::string_view name, float fallback) {
    const Cvar* c = cvar_find(cvars, name);
    if (c == nullptr) return fallback;
    return parse_float_strict(trim_white_space(c->value)).value_or(fallback);
}

bool uh_within_box(const math::Vec3& p, const math::Vec3& centre) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(p[i] - centre[i]) > UH_GRENADE_BOX[i]) return false;
    }
    return true;
}

void uh_sort(std::vector<UseCandidateCod4>& candidates) {
    stable_merge_sort(candidates,
                      [](const UseCandidateCod4& a, const UseCandidateCod4& b) { return compare_scores(a.score, b.score); });
}

}  // namespace

UseHintRadiiCod4 use_hint_radii_cod4(const CvarStore& cvars) {
    const UseHintRadiiCod4 defaults;
    UseHintRadiiCod4 r;
    r.throwback_outer = uh_cvar_float(cvars, "player_throwbackOuterRadius", defaults.throwback_outer);
    r.throwback_inner = uh_cvar_float(cvars, "player_throwbackInnerRadius", defaults.throwback_inner);
    r.mg_use = uh_cvar_float(cvars, "player_MGUseRadius", defaults.mg_use);
    r.max_grenade_speed = uh_cvar_float(cvars, "bg_maxGrenadeIndicatorSpeed", defaults.max_grenade_speed);
    return r;
}

std::vector<ThrowbackGrenadeCod4> collect_throwback_grenades(std::span<const MissileRecordCod4> missiles,
                                                            const math::Vec3& eye, const math::Vec3& origin,
                                                            std::uint32_t hint_entity,
                                                            const UseHintRadiiCod4& radii) {
    std::vector<ThrowbackGrenadeCod4> out;
    const float inner_sq = radii.throwback_inner * radii.throwback_inner;
    const float speed_sq = radii.max_grenade_speed * radii.max_grenade_speed;
    for (const MissileRecordCod4& m : missiles) {
        if (!m.grenade || m.state != 0 || !uh_within_box(m.origin, eye)) continue;
        const float dx = m.origin[0] - origin[0];
        const float dy = m.origin[1] - origin[1];
        if (m.entity.number != hint_entity && dx * dx + dy * dy > inner_sq) continue;
        const math::Vec3& v = m.velocity;
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > speed_sq) continue;
        out.push_back({m.entity, m.weapon, m.explosion_time, m.origin});
    }
    return out;
}

void filter_use_candidates_cod4(std::vector<UseCandidateCod4>& candidates, std::size_t unusable,
                                const SightTraceCod4* sight, const math::Vec3& eye) {
    uh_sort(candidates);
    if (candidates.size() >= unusable) candidates.resize(candidates.size() - unusable);
    std::size_t hidden = 0;
    if (sight != nullptr) {
        for (UseCandidateCod4& c : candidates) {
            if (!c.needs_sight || !((*sight)(eye, c.point) < 1.0f)) continue;
            c.score += UH_HIDDEN_PENALTY;
            ++hidden;
        }
    }
    uh_sort(candidates);
    if (candidates.size() >= hidden) candidates.resize(candidates.size() - hidden);
}

void write_use_hint_cod4(std::span<ClientRecordCod4> records, std::uint32_t client,
                         const UseHintResultCod4& result) {
    if (client >= records.size() || !records[client].player) return;
    brov::cod4::PlayerStateSlots& ps = records[client].player->ps;
    if (result.kind == UseHintKindCod4::Throwback) {
        ps[UH_THROWBACK_TIME] = static_cast<std::uint32_t>(result.throwback_time_left);
    }
    if (result.kind != UseHintKindCod4::None && result.hint != 0) {
        ps[UH_HINT_ENTITY] = result.entity.number;
        ps[UH_HINT] = static_cast<std::uint32_t>(result.hint);
        ps[UH_HINT_STRING] = static_cast<std::uint32_t>(result.hint_string);
        return;
    }
    ps[UH_HINT_ENTITY] = UH_NO_ENTITY;
}

}  // namespace brov::game::cod4

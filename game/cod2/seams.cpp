/*
 * Answers the view, look-at and turret questions from the game view and the turret record alone,
 * keeping no state between calls. Both turret answers build an axis from the turret's angles and
 * its aim and carry a tag offset through it with through(). The look-at passes its world trace on
 * as a callable, so the player search decides whether to pay for it.
 */
#include "game/cod2/seams.h"

#include "base/internal_error.h"
#include "game/cod2/game_view.h"
#include "game/cod2/identify.h"
#include "game/traces/shapes.h"
#include "game/turret.h"
#include "world/collision/query.h"

namespace brov::game::cod2 {

namespace {

constexpr std::uint32_t BULLET_LINE_MASK = 0x22802801;
// Positions in a turret record's tag_positions.
constexpr std::size_t TAG_PLAYER = 1;
constexpr std::size_t TAG_FLASH = 2;

// Turns a model-space offset into a world point, one axis row per offset component. With a first
// row of {0, 1, 0}, the offset {10, 0, 0} from {100, 0, 0} gives {100, 10, 0}.
math::Vec3 through(const math::Vec3& origin, const math::Axis& axis, const math::Vec3& offset) {
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k)
        out[k] = origin[k] + axis[0][k] * offset[0] + axis[1][k] * offset[1] + axis[2][k] * offset[2];
    return out;
}

}  // namespace

math::Vec3 Cod2LevelSeams::view_origin(const brov::cod2::Cod2PlayerState& ps, std::int32_t) const {
    return {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
}

std::optional<std::uint64_t> Cod2LevelSeams::look_at_client(const Cod2GameView& game, const math::Vec3& start,
                                                            const math::Vec3& end, std::uint64_t pass, bool) const {
    // The world is traced only for a line that some player's box lies on.
    const auto world_fraction = [&] {
        // Without a collision world the fraction is 1, the whole line, so nothing but players can
        // stop it.
        return game.collision ? world::trace_line_world(*game.collision, start, end, BULLET_LINE_MASK, 0).fraction
                              : 1.0f;
    };
    if (game.line_boxes == nullptr)
        return first_player_before_world(game.records, start, end, pass, world_fraction);
    // Boxes and records are matched by index, so a differing count would credit a hit to the wrong
    // client.
    if (game.line_boxes->size() != game.records.size()) internal_error("CoD2 line boxes not one per record");
    return first_player_box_before_world(*game.line_boxes, start, end, pass, world_fraction);
}

std::optional<GunnerPlacement> Cod2LevelSeams::place_gunner(const Cod2GameView&, const TurretRecord& record,
                                                            const math::Vec3& origin, const math::Vec3& angles) const {
    if (!record.tag_positions) return std::nullopt;
    // Pitch and roll are left out, so the gunner stays upright on a tilted turret. A turret yaw of
    // 30 with an aim yaw of 15 places and faces him at 45.
    const float yaw = angles[1] + record.aim_yaw;
    const math::Axis axis = math::angles_to_entity_axis(0.0f, yaw, 0.0f);
    return GunnerPlacement{through(origin, axis, (*record.tag_positions)[TAG_PLAYER]), yaw};
}

math::Vec3 Cod2LevelSeams::muzzle_point(const Cod2GameView&, const TurretRecord& record, const math::Vec3& origin,
                                        const math::Vec3& angles, const math::Axis&) const {
    if (!record.tag_positions) return origin;
    // Unlike the gunner's place, the muzzle follows pitch and roll too; the axis passed in is not
    // used.
    const math::Axis axis =
        math::angles_to_entity_axis(angles[0] + record.aim_pitch, angles[1] + record.aim_yaw, angles[2]);
    return through(origin, axis, (*record.tag_positions)[TAG_FLASH]);
}

const Cod2CombatSeams& seams_of_view(const Cod2GameView& game) {
    if (game.seams == nullptr) internal_error("CoD2 game view without combat seams");
    return *game.seams;
}

}  // namespace brov::game::cod2

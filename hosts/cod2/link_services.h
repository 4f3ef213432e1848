#pragma once
// What a served CoD2 level lends the shared game code besides the defaults:
// the trace of a zero box through the level's clip map, which the sight and
// physics traces of the scripts and the blasts' sight test stop at; and,
// while the level loads, the bullet trace through the level's world. The
// level load installs both before the level's scripts run; the level's
// rules keep the link services as long as the level lives and take over the
// builtin services themselves. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "game/builtins/cod2_combat.h"
#include "game/link_services.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::hosts::cod2 {

class LinkServicesCod2 final : public game::LinkServices {
  public:
    // `clip_map` may be null: a level without one traces through nothing.
    explicit LinkServicesCod2(std::shared_ptr<const world::ClipWorld> clip_map) : clip_map_(std::move(clip_map)) {}

    // The fraction of the clip map's trace under `mask`; none without a clip
    // map.
    std::optional<float> cod2_clip_trace(const math::Vec3& start, const math::Vec3& end, std::uint32_t mask) override;
    // CoD2 keeps every weapon in a file: no turret definition besides.
    std::optional<game::TurretInfo> stored_turret_info(game::host::GameHost&, std::string_view) override {
        return std::nullopt;
    }

  private:
    std::shared_ptr<const world::ClipWorld> clip_map_;
};

// Whether a bullet from `start` reaches `end` through the level's world; a
// level without one lets every bullet through.
bool bullet_path_clear_cod2(const world::CollisionWorld* collision, const math::Vec3& start, const math::Vec3& end);

// The builtin services of a loading level, until its rules take over: the
// level's map `main()` and game type start may already ask whether a bullet
// gets through. `collision` may be null and must outlive the services.
class LoadBuiltinServicesCod2 final : public game::builtins::Cod2BuiltinServices {
  public:
    explicit LoadBuiltinServicesCod2(const world::CollisionWorld* collision) : collision_(collision) {}

    bool bullet_trace_cod1(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                           const math::Vec3& end, bool with_bodies,
                           std::optional<game::entity::EntityHandle> pass) override;

  private:
    const world::CollisionWorld* collision_;
};

}  // namespace brov::hosts::cod2

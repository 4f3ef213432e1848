#pragma once
// The entity pass of the CoD2 script phase: after the script passes, every
// live entity runs its per-entity step once, in number order, an entity's
// parent (the entity it is linked to) before it, the body queue settled by
// its own update and the HUD slab last. A step may ask for work it cannot do
// itself: a level entity spawn, a turret crush check or a turret frame; the
// pass carries each out before it goes on. The turret work needs the level's
// shared handle and is skipped without one. The pass ends early once the
// game holds a pending game error. Main thread only.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "game/entity/table.h"
#include "game/link.h"
#include "game/turret.h"

namespace brov::game::cod2 {

// Kind 0: spawn one level entity.
struct Cod2SpawnRequest {};
// Kind 1: the crush damage of a turret's movement over what it touched.
struct Cod2TurretCrushRequest {
    entity::EntityHandle turret{};
    std::vector<std::uint32_t> touched;
};
// Kind 2: a turret's frame.
struct Cod2TurretFrameRequest {
    entity::EntityHandle turret{};
};
// Kind 3: nothing more to do.
struct Cod2NoRequest {};
struct Cod2PassDone {};

using Cod2EntityPassRequest = std::variant<Cod2PassDone, Cod2SpawnRequest, Cod2TurretCrushRequest,
                                           Cod2TurretFrameRequest, Cod2NoRequest>;

// The turret work of the pass, reached through the level's shared handle.
class Cod2TurretSteps {
  public:
    virtual ~Cod2TurretSteps() = default;
    virtual void turret_crush_check(const Cod2TurretCrushRequest& crush) = 0;
    virtual void run_turret_frame(const Cod2TurretFrameRequest& frame) = 0;
};

// What the pass runs; each game answers it in its own file.
class Cod2EntityPassSteps {
  public:
    virtual ~Cod2EntityPassSteps() = default;
    // One entity's step: the request it yields, or none. `parent_ran` when
    // the entity is linked to a parent this pass already ran.
    virtual std::optional<Cod2EntityPassRequest> run_entity(entity::EntityHandle entity, bool parent_ran) = 0;
    // The body-queue corpse numbered `number` (64 to 71) settles.
    virtual void update_body(std::uint32_t number) = 0;
    virtual void spawn_level_entity_step() = 0;
    // True once a step left a game error that ends the pass.
    virtual bool game_error_pending() const = 0;
};

inline constexpr std::uint32_t COD2_FIRST_BODY_NUMBER = 64;
inline constexpr std::uint32_t COD2_LAST_BODY_NUMBER = 71;
// Every number the pass visits: the ordinary slab, then the HUD slab.
inline constexpr std::uint32_t COD2_ENTITY_PASS_END = entity::FIRST_HUD + entity::SLAB_SIZE;

// Where a pass stands and the handles it has run, answered as a set of whole
// handles would answer. Each number of the two slabs holds in place the
// generation it was first marked with, behind its bit in `held_`; a second
// generation of one number in the same pass, or a number beyond the slabs,
// goes to a short side list. A generation is read only where its bit is
// set, so a new cursor clears the bits alone and leaves the generations
// unwritten: a pass starts without clearing the whole record. The cursor is
// not copied for that reason.
struct Cod2EntityPassCursor {
    std::uint32_t next = 0;

    // User-provided, so that no form of initialising a cursor clears the
    // generations.
    Cod2EntityPassCursor() {}
    Cod2EntityPassCursor(const Cod2EntityPassCursor&) = delete;
    Cod2EntityPassCursor& operator=(const Cod2EntityPassCursor&) = delete;

    // Whether `h` ran in this pass.
    bool visited(entity::EntityHandle h) const {
        if (h.number < COD2_ENTITY_PASS_END && held_[h.number] && generation_[h.number] == h.generation) return true;
        for (const entity::EntityHandle& other : others_) {
            if (other == h) return true;
        }
        return false;
    }

    // Marks `h` as run in this pass; false when it already was.
    bool mark_visited(entity::EntityHandle h) {
        if (h.number < COD2_ENTITY_PASS_END) {
            if (!held_[h.number]) {
                held_[h.number] = true;
                generation_[h.number] = h.generation;
                return true;
            }
            if (generation_[h.number] == h.generation) return false;
        }
        for (const entity::EntityHandle& other : others_) {
            if (other == h) return false;
        }
        others_.push_back(h);
        return true;
    }

  private:
    std::array<std::uint32_t, COD2_ENTITY_PASS_END> generation_;
    std::bitset<COD2_ENTITY_PASS_END> held_;
    std::vector<entity::EntityHandle> others_;
};

// Runs entities from the cursor until one yields a request or the pass is
// done. The entity count is read afresh at every number, so an entity
// spawned beyond the cursor runs in the same pass.
Cod2EntityPassRequest run_entity_think_cod2(const entity::EntityTable& table, const LinkMap& links,
                                            Cod2EntityPassCursor& cursor, Cod2EntityPassSteps& steps);

// The whole pass: each request carried out as it comes; the turret requests
// only through `turrets`, the shared handle, when there is one.
void run_entity_pass_cod2(const entity::EntityTable& table, const LinkMap& links, Cod2EntityPassSteps& steps,
                          std::shared_ptr<Cod2TurretSteps> turrets);

}  // namespace brov::game::cod2

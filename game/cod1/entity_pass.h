#pragma once
// The entity pass of the CoD1/UO game frame: every live entity runs its
// per-entity step once per frame in number order, an entity's parent (the
// entity it is linked to) before it, and a linked player's parent or
// vehicle before the player follows it.
//
// What an entity's step cannot finish without the client slots (an
// explosion, a mover's push, a player following its link) it hands back as
// an `EntityPassRequest`; the pass stops there, the frame carries the
// request out and calls `run_entity_think` again, which resumes with the
// next entity. An entity that yielded is already in the visited set, so a
// resumed pass never runs it twice.
//
// Main thread only. The cursor lives for one pass.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "game/cod1/missile_explosion.h"
#include "game/cod1/player_slot.h"
#include "game/entity/table.h"
#include "game/entity/visited_handles.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link.h"
#include "game/mover/mover_step.h"
#include "game/turret.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

// A player in the world that follows an entity this frame: linked to it, or
// riding it as a UO vehicle.
struct ClientLinkEntry {
    std::uint64_t slot = 0;
    game::entity::EntityHandle entity{};
    friend bool operator==(const ClientLinkEntry&, const ClientLinkEntry&) = default;
};

// What a player follows: the stored handle of its entity link while the
// link flag is set, else the live vehicle it rides, else none.
std::optional<game::entity::EntityHandle> client_link_of(const PlayerCod1& player,
                                                         const game::entity::EntityTable& table);

// One entry per player in the world that follows something, in slot order.
std::vector<ClientLinkEntry> collect_client_links(ConstPlayerSlotsCod1 slots,
                                                  const game::entity::EntityTable& table);

// The players in the world, by slot number.
std::vector<std::pair<std::uint64_t, PlayerCod1*>> collect_live_clients(PlayerSlotsCod1 slots);

// The requests of the pass.
struct ExplodeRequest {
    ExplosionRecordCod1 record;
};
// A mover's push: its frame step's plan, with the entities its swept box
// touched.
struct MoverPushRequest {
    game::mover::MoverPushPlan plan;
};
// A team captain's step: the team (its captain's number) moves as one; the
// captain's own plan is where the team driver starts.
struct MoverTeamRequest {
    std::uint32_t team = 0;
    game::mover::MoverPushPlan plan;
};
struct ClientLinkRequest {
    std::uint64_t slot = 0;
    friend bool operator==(const ClientLinkRequest&, const ClientLinkRequest&) = default;
};
struct PassDone {};

using EntityPassRequest =
    std::variant<PassDone, ExplodeRequest, MoverPushRequest, MoverTeamRequest, ClientLinkRequest>;

// Every number the pass visits: the ordinary slab, then the HUD slab.
inline constexpr std::uint32_t ENTITY_PASS_END = game::entity::FIRST_HUD + game::entity::SLAB_SIZE;

using game::entity::VisitedHandles;

struct EntityPassCursor {
    std::uint32_t next = 0;
    VisitedHandles visited;
    std::vector<ClientLinkEntry> client_links;
};

// The per-entity work the pass drives (`run_entity_cod1`) and the body-queue
// step of the corpse numbers; the frame's own steps implement it, tests
// stand in doubles (entity_pass_testing.h).
class EntityPassSteps {
  public:
    virtual ~EntityPassSteps() = default;
    // One entity's step: the request it yields, or none.
    virtual std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor&,
                                                             game::entity::EntityHandle) = 0;
    // The body-queue corpse numbered `number` (64 to 71) settles.
    virtual void update_body_flags(std::uint32_t number) = 0;
    // Whether the step of a HUD element is anything but a visit that does
    // nothing. Steps that answer false let the pass go past the HUD numbers
    // at once when no link or client link names one of them, since nothing
    // there would run.
    virtual bool runs_hud_elements() const = 0;
};

// The body-queue numbers, which the pass settles instead of running.
inline constexpr std::uint32_t FIRST_BODY_NUMBER = 64;
inline constexpr std::uint32_t LAST_BODY_NUMBER = 71;
// The live handle of number `e` with its current generation: ordinary
// slots, the world, and HUD elements from 1024; none for a free slot.
std::optional<game::entity::EntityHandle> pass_handle_at(const game::entity::EntityTable& table,
                                                         std::uint32_t e);

// Runs entities from the cursor until one yields a request or the pass is
// done; `fatal` ends the pass at once (checked before every number).
EntityPassRequest run_entity_think(const game::entity::EntityTable& table, const game::LinkMap& links,
                                   EntityPassCursor& cursor, EntityPassSteps& steps,
                                   const std::optional<std::string>& fatal);

// Drops the links whose child is gone, then those whose parent is gone
// (their turrets marked detached); one code with `free_entity`'s pruning.
void prune_entity_links(game::host::GameHost& host);

}  // namespace brov::game::cod1

#pragma once
// Making and dropping links: `link_entity_to` for the linkTo method, the
// removal of one child's link, and the pruning of links whose child or
// parent died, which the frames and `free_entity` run with the pending
// entity operations.
//
// Main thread only.

#include <optional>
#include <string_view>
#include <utility>

#include "base/outcome.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game {

// Origin offset, then angles offset.
using LinkOffsets = std::pair<math::Vec3, math::Vec3>;

// Links `child` to `parent` at `tag` (none or empty: the parent itself).
// With `offsets` the child sits at them in the tag's frame; without, it keeps
// its current placement relative to the tag. The child's earlier link is
// gone whatever the outcome; on success its script move is cancelled too.
// The caller has checked that the child may be linked.
Outcome<void, LinkFailure> link_entity_to(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle child,
                                          entity::EntityHandle parent, std::optional<std::string_view> tag,
                                          const std::optional<LinkOffsets>& offsets);

// Drops the child's link, setting its turret record's link-changed flag
// when it had one; false when there was no link.
bool remove_entity_link(host::GameHost& host, entity::EntityHandle child);

// Drops every link whose child is no longer alive, then removes every link
// whose parent is no longer alive, setting those children's turret
// link-changed flag. Direct parents only: a dead grandparent's grandchildren
// keep their links until their own parent goes.
void prune_links(host::GameHost& host);

}  // namespace brov::game

#pragma once
// The models scripts attach to CoD1/UO entities, as the small numbers the
// clients receive: each attachment's model and tag as its position (from 1)
// in the model and tag configstring ranges. Models may be registered on the
// way where the protocol lets them be; tags never are. Main thread only;
// nothing here fails (a refused registration gives 0).

#include <cstdint>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod1 {

// At most this many attachments are sent per entity.
inline constexpr std::size_t ATTACHMENTS_SENT_COD1 = 6;

// The (model, tag) indexes of the attachments of entity `number`, in order,
// at most six; 0 for an empty name or one not registered. New models are
// registered under protocols 6 and 22, and under 1 only for a client that
// plays or lies dead. A number naming no live entity gives none.
std::vector<game::entity::Attachment> attachment_config_indices(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                std::uint32_t number, std::int32_t protocol);

}  // namespace brov::game::cod1

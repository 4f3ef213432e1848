#pragma once
// The CoD1/UO move loop: a client's command runs as slices of the player
// move from the time its previous move reached up to the command's time, and
// a collecting run finds what a move touches. The loop sees the player move
// only through `PlayerMoveCod1`, so the think, the spawn placement, the
// navigation probe and tests each give it their own move.

#include <array>
#include <cstdint>
#include <vector>

#include "cod1/net/usercmd.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {

// One client's CoD1 player move.
class PlayerMoveCod1 {
  public:
    virtual ~PlayerMoveCod1() = default;
    // Runs one move slice of the client's player state with the command copy,
    // tracing only through `context`.
    virtual void pmove_cod1(const brov::cod1::UserCmdCod1& command, float frame_time,
                            world::TraceContext& context) = 0;
    // The player state's jump-held flag, as the last slice left it.
    virtual bool jump_held() const = 0;
};

// The fields of the CoD1 game's client record that a touch collection reads:
// the session (in intermission no move is run; touches count only when the
// client still plays after the move), the no-move flag and the three floats
// the move may change but must not keep.
struct ClientRecordCod1 {
    brov::cod1::LifeState state = brov::cod1::LifeState::Playing;
    bool no_move = false;
    std::array<float, 3> kept{};
};

// Slices of at most 66 ms from `start_time` to the command's time, at most
// the last second of it. A start at or after the command's time runs
// nothing.
void run_move_slices_cod1(std::int32_t start_time, const brov::cod1::UserCmdCod1& command, PlayerMoveCod1& client,
                          const world::TraceContext& context);
// Runs the last 100 ms before the command's time with a fresh touch list and
// returns what the move touched, in the order added; empty when the client
// runs no move or its state byte is no longer 0 afterwards. The client's
// kept field is put back.
std::vector<std::uint32_t> move_collect_touches_cod1(ClientRecordCod1& record, PlayerMoveCod1& client,
                                                     const world::TraceContext& context,
                                                     const brov::cod1::UserCmdCod1& command);

}  // namespace brov::game::cod1

#pragma once
// The client slot state the game side reads, copied into the game's client
// records: whether and whom each slot's player follows, its ping, its
// connection and bot flags and its name. The server side owns the slots and
// the game side its records, so the copy runs wherever server code changed
// slot state before game code reads it: at the start and end of every game
// frame, in the client think and the kill command, and when a client is
// dropped. Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "game/cod1/client_views.h"
#include "game/cod1/frame.h"
#include "game/cod1/server_view.h"
#include "game/cod1/think.h"
#include "game/host_types/game_host_fwd.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// The server's slot table and the engine's client and channel tables beside
// it, lent to one game frame: the rules' view of them and the test clients
// the frame installs in them. The tables must outlive the frame and keep
// their sizes during it.
class SlotsLentCod1 final : public SlotServicesCod1 {
public:
    SlotsLentCod1(std::span<std::optional<ClientSlotCod1>> slots, std::span<engine::ClientConn> clients,
                  std::span<engine::ClientNet> nets)
        : slots_(slots), clients_(clients), nets_(nets) {}
    // Sets the frame inputs' slot view and services to this table.
    void lend_to(FrameInputsCod1& inputs);
    void install_test_client(std::size_t slot, std::uint16_t number, std::string_view name, std::int32_t protocol,
                             std::int32_t time) override;

private:
    std::span<std::optional<ClientSlotCod1>> slots_;
    std::span<engine::ClientConn> clients_;
    std::span<engine::ClientNet> nets_;
};

// The frame driver's hook: the client think's pass at the frame's game
// time, its results replacing the record's.
void cod1_hook_client_commands(ServerStateCod1& server, ThinkStepsCod1& steps = default_think_steps());

// The frame's steps over the players: the game records synced from the
// slots at the frame's start and end, each player synced from the game and
// given its settings after the queues drain.
FrameStepsCod1& player_frame_steps_cod1();

}  // namespace brov::hosts::cod1

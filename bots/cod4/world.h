#pragma once
// What the CoD4 bots read and write of the game, in one interface that the
// CoD4 host implements once over its server record: the administration's
// answers (the shared `BotGameSide`: settings, cvars, free slots, the bot
// connect with its userinfo, kicks and team moves), the engine's client
// table, the running level (its clients' bodies, entities, objectives and
// weapons are read through it by the bot behaviour), the bots' own state,
// the level's map, entity text and collision, and the writes of a tick:
// the hand-over of each bot's reliable server commands, its client
// commands, its usercmds through the client think and the flush of what
// the game queued. The behaviour in bots/cod4/ holds a `BotWorld&` instead
// of the server record, so it is tested over a double
// (bots/cod4/world_testing.h). Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod4/state.h"
#include "bots/engage.h"
#include "bots/frame.h"
#include "bots/host_state.h"
#include "bots/record.h"
#include "cod4/net/usercmd.h"

namespace brov::cod4::collision {
class CollisionWorldCod4;
}  // namespace brov::cod4::collision

namespace brov::game::script {
struct Level;
}  // namespace brov::game::script

namespace brov::bots::cod4 {

class BotWorld : public BotGameSide {
  public:
    // The size of the engine's client table.
    virtual std::size_t client_table_size() const = 0;
    // The slot holds a client; false past the table.
    virtual bool slot_in_use(std::uint64_t slot) const = 0;
    // The slot's client left: past the table, free or dropped.
    virtual bool slot_left(std::uint64_t slot) const = 0;

    // The running level while it has its state; null between levels.
    virtual game::script::Level* level() = 0;
    // The bots' state; null before the first bot.
    virtual BotHostStateCod4* bot_state() = 0;
    // The server id of the running level.
    virtual std::uint32_t server_id() const = 0;
    // The map the level was started on and its entity text.
    virtual std::string_view map_name() const = 0;
    virtual std::string_view entity_text() const = 0;
    // The collision of the level's set-up; null without one.
    virtual std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> level_collision() const = 0;

    // "bots/manage": activates the connecting bots once the level has
    // settled, hands each active bot its new reliable server commands and
    // purges the bots that left.
    virtual void manage_bots() = 0;
    // Runs `text` unrestricted as the client's next reliable command; a
    // free slot runs nothing, a slot past the table is an internal error.
    virtual void run_client_command(std::uint64_t slot, std::string_view text) = 0;
    // Runs the bot's usercmds in order: a slot past the client table is an
    // internal error; a free slot ends the list; only an active client's
    // usercmd later than its last command time runs, becoming that time and,
    // with a level, going through the client think at once.
    virtual void land_usercmds(std::uint64_t slot, std::span<const brov::cod4::Cod4UserCmd> usercmds) = 0;
    // Sends what the game queued for the clients.
    virtual void flush_game_commands() = 0;
};

// The brain adapter's places in the tick: the bot's menu answers and
// orders in "bots/commands and inputs", the tick's noises before
// "bots/manage", the attacker note before each bot's sight, and the fight
// step's usercmd made into the bot's CoD4 usercmds in "bots/think". A
// served tick runs `Cod4BrainAdapter` (bots/cod4/brain_adapter.h).
class Cod4BotAdapter {
  public:
    virtual ~Cod4BotAdapter() = default;
    // Appends the bot's client commands to `commands`; `menus` are the menu
    // configstrings in order, an empty text where one is unset.
    virtual void bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot,
                                  std::span<const std::string> menus, std::uint32_t server_id,
                                  std::vector<BotCommand>& commands) = 0;
    // Called once the tick's client views are in.
    virtual std::vector<NoiseEvent> gather_noises_cod4(BotHostStateCod4& state, game::script::Level& level) = 0;
    virtual void note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot) = 0;
    // `inputs` is the bot's view as the tick made it; none lands nothing.
    virtual std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(
        BotWorld& world, std::uint64_t slot, const BotUsercmd& fight, const BotView& inputs) = 0;
};

// The parts of one tick beside the world: the frame's seams and the
// adapter.
using Cod4TickSeams = BotTickSeams<BotUsercmd, Cod4BotAdapter>;

}  // namespace brov::bots::cod4

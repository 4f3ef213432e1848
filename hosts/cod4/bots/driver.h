#pragma once
// The CoD4 bots' tick: its entry under a graph's walk context, and the tick
// itself in its profiled phases over the CoD4 host: the tick's views and
// the damage memory first (unprofiled), "bots/manage", and with bots the
// navigation step, the bots' menu inputs and team list, the landing of
// their client commands as the next reliable command of each bot and of
// their usercmds through the client think, the end-of-tick clearing and the
// flush of what the game queued. Also the CoD4 readers the shared bot code
// asks for a client's summary, the line between two clients and the plans'
// per-bot move rows. Main thread only, inside the frame's containment.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/driver.h"
#include "bots/driver_host.h"
#include "bots/engage.h"
#include "bots/frame.h"
#include "bots/plan_input.h"
#include "bots/record.h"
#include "cod4/net/usercmd.h"
#include "game/script/load.h"
#include "hosts/cod4/bots/admin.h"
#include "nav/follower_drivers.h"
#include "nav/graph.h"

namespace brov::hosts::cod4 {

// The brain adapter's places in the tick: the bot's menu answers and
// orders in "bots/commands and inputs", the tick's noises before
// "bots/manage", the attacker note before each bot's sight, and the fight
// step's usercmd made into the bot's CoD4 usercmds in "bots/think". The
// default answers no menu, hears nothing, notes no attacker and makes no
// usercmd, so its bots land nothing.
class Cod4BotAdapter {
  public:
    virtual ~Cod4BotAdapter() = default;
    // Appends the bot's client commands to `commands`; `menus` are the menu
    // configstrings in order, an empty text where one is unset.
    virtual void bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot, std::span<const std::string> menus,
                                  std::uint32_t server_id, std::vector<bots::BotCommand>& commands);
    // Called once the tick's client views are in.
    virtual std::vector<bots::NoiseEvent> gather_noises_cod4(BotHostStateCod4& state, game::script::Level& level);
    virtual void note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot);
    // `inputs` is the bot's view as the tick made it; none lands nothing.
    virtual std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(
        Cod4Host& host, std::uint64_t slot, const bots::BotUsercmd& fight, const bots::BotView& inputs);
};

// One tick of the CoD4 bots. With no bots only the views step, "bots/manage"
// and the flush run. A missing bot host state after "bots/manage" is the
// internal error "the bots' driver runs with bots". Spans go to `profiler`
// (the tick profiler when null).
void bot_tick_cod4(Cod4Host& host, bots::BotProfiler* profiler = nullptr);

// Runs `tick` (the driver's when empty) under `graph`'s walk context: world
// kind `kind`, the graph's falls and move simulator; the thread's own are
// back afterwards.
void run_bot_tick_cod4(std::uint8_t kind, const nav::NavGraph& graph, Cod4Host& host,
                       const BotTickCod4& tick = {});

// "bots/nav tick": with a bot host state and a level, starts the level's
// navigation job once over the level's collision, map entities and script
// brush models, polls it, and hands the bots the collision handles once the
// graph is in.
void start_nav_job_cod4_hook(Cod4Host& host);

// The menu texts the brain adapter answers from: configstrings 1970 to
// 2001, empty past the table or without a level. The per-bot hook always
// tells the generic steps "nothing further".
bots::BotInputAnswer nav_tick_cod4_hook(Cod4Host& host, std::uint64_t slot, std::uint32_t server_id,
                                        std::vector<bots::BotCommand>& commands);
std::vector<std::string> bot_menu_texts_cod4(const Cod4Host& host);

// The session team of every game client slot (0 none, 1 axis, 2 allies,
// 3 other); empty without a level.
std::vector<std::int32_t> team_list_cod4(Cod4Host& host);

// The bot's requests after its fight step, taken out of its record: a
// suicide request always sends "kill", a seat change "prevvehslot" after
// it; a quick chat request is dropped.
void take_bot_requests_cod4(bots::BotRecord& record, std::uint64_t slot,
                            std::vector<bots::BotCommand>& commands);

// "bots/sense": each bot's sight from the sight cache while it is less than
// 100 ms of level time old, else made anew (nothing seen when none is made)
// and stamped with the level time.
void sense_bot_sights_cod4(Cod4Host& host, game::script::Level& level, std::span<const std::uint64_t> slots,
                           std::span<const std::int32_t> teams);

// "bots/land": the in-play flags of the team list's slots, the purge of the
// records whose client left, then each command of a bot still connected run
// unrestricted as its next reliable command; the others are dropped.
void land_bot_commands_cod4(Cod4Host& host, std::size_t team_slots,
                            std::span<const bots::BotCommand> commands);

// The bot's walls probe and blocked directions through the probe memo: on
// a spot that is not probe-worthy (no level or view, in the air, crouching,
// no clip map) the empty answer, and nothing is remembered; else the memo's
// answer for the spot's exact bits, or `probe`'s, then remembered.
bots::WallProbes walls_probe_cod4(Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                                  const std::function<bots::WallProbes()>& probe);
std::array<std::uint8_t, 8> blocked_probe_cod4(Cod4BotHostState& part, game::script::Level* level,
                                               std::uint64_t slot,
                                               const std::function<std::array<std::uint8_t, 8>()>& probe);

// A client's summary as the shared bot code asks for it, through one
// host's reader; no view past what the source holds.
using BotViewSource = std::function<std::optional<bots::PlayerView>(std::uint64_t slot)>;
// The CoD4 reader; without a level no view; without a bot host state the
// internal error "the bots' driver runs with bots".
BotViewSource bot_view_source_cod4(Cod4Host& host);
// A prepared list of views by slot.
BotViewSource bot_view_source_list(std::vector<std::optional<bots::PlayerView>> views);

// The summary of every client slot below `count` (no view for every slot
// without a level), the body rows of the plans.
std::vector<std::optional<bots::PlayerView>> bot_body_rows_cod4(Cod4Host& host, std::size_t count);

// The line the cover choice asks for between two clients: from a's origin
// to b's eye (origin raised by its view height), mask 0x2810011; none
// unless both have a view.
struct SightLine {
    math::Vec3 start{};
    math::Vec3 end{};
    std::uint32_t mask = 0x2810011u;
    bool operator==(const SightLine&) const = default;
};
std::optional<SightLine> sight_line_cod4(const Cod4BotHostState& part, std::uint64_t a, std::uint64_t b);

// The bot's cover row for the cover choice at level time `now` (0 without a
// level): none, and its cover memory forgotten, without a sighting or a
// record that wants cover; the remembered choice again while it is less
// than 250 ms old and the held cover agrees; else a new request, made only
// with `sight_line_cod4`'s line to the enemy, the graph and the collision
// handles (otherwise none).
bots::CoverInput cover_input_cod4(BotHostStateCod4& state, std::int32_t now, std::uint64_t slot,
                                  const bots::Sighting& sighting);

// One bot's row of the plans: its slot, its random state (1 without a
// record), the five record flag bytes (0 without a record), whether the
// level exists, its fall allowance, its simulated move, its summary from the
// tick's body rows, the server id and its crouch-on flag.
struct BotMoveView {
    std::uint64_t slot = 0;
    bool game_present = false;
    float fall_allowance = 0.0f;
    std::optional<nav::FollowerMoveState> move_state;
    std::uint64_t random_state = 1;
    std::uint64_t reserved = 0;
    std::optional<bots::PlayerView> view;
    std::uint32_t server_id = 0;
    std::array<std::uint8_t, 5> record_flags{};
    bool crouch_on = false;
};
// A row per slot of `slots`, in order; a slot past `body_rows` is an
// internal error.
std::vector<BotMoveView> bot_move_views_cod4(Cod4Host& host, std::span<const std::uint64_t> slots,
                                             std::span<const std::optional<bots::PlayerView>> body_rows);

}  // namespace brov::hosts::cod4

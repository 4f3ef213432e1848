#pragma once
// The CoD2 game state as the host sees it: the level's own cvars,
// configstrings and queues, the frame counter the host carries across
// levels, and the game operations the host's steps call (the frame, the
// scripted test clients, the client records, the client commands that
// belong to the game). The game rules fill the operations; the defaults
// here do nothing, which is what the host runs with until they exist, and
// what tests derive recorders from. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_commands.h"
#include "base/text.h"
#include "cod1/net/entity_bounds.h"
#include "cod2/net/delta.h"
#include "cod2/net/usercmd.h"
#include "cod2/player_state.h"
#include "engine/configstrings.h"
#include "engine/flush.h"
#include "engine/game_log.h"
#include "game/commands/menu_response.h"
#include "game/level/entity_view.h"

namespace brov::hosts::cod2 {

// The configstring table length of CoD2.
inline constexpr std::size_t CONFIGSTRINGS_COD2 = 2048;

// A point and a view: the intermission view of a map, where a new client
// waits before the game gives it a player.
struct ViewPoint {
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
};

// A scripted test client the game queued: the slot it asks for, the tag
// its address carries and its name; an empty name ends the queue.
struct QueuedTestClient {
    std::uint64_t slot = 0;
    std::uint16_t tag = 0;
    std::string name;
};

// What a game command of the game's own table gives back: lines to log at
// info level and server commands to queue.
struct GameCommandReply {
    std::vector<std::string> log_lines;
    ServerCommandQueue commands;
};

// How one entity is sent to one viewer, by the game's rule for it.
enum class SendRuleCod2 : std::uint8_t { Everyone = 0, NotToClient = 2, OnlyToClient = 3, Nobody = 4 };

struct EntitySendRuleCod2 {
    std::uint32_t entity = 0;
    SendRuleCod2 kind = SendRuleCod2::Everyone;
    std::uint32_t client = 0;
};

// The game's entities of one frame as the snapshots take them.
struct FrameSnapshotCod2 {
    // Ascending by number.
    std::vector<brov::cod2::EntityState> entities;
    // Entities marked as having no position: never culled by sight.
    std::vector<std::uint32_t> without_position;
    std::vector<EntitySendRuleCod2> send_rules;
};

// A frame the game keeps for the killcam: its entities, client entries and
// the game time it was taken at.
struct ArchivedFrameCod2 {
    FrameSnapshotCod2 snapshot;
    std::vector<brov::cod2::ClientState> clients;
    std::int32_t time = 0;
};

// An entity of a snapshot as the cull sees it: its place (none for an
// entity marked as having no position, which sight never hides), its number
// and its state.
struct EntityCoreCod2 {
    std::optional<brov::cod1::EntityCore> position;
    brov::cod2::EntityState entity;
};

// A client's "sessionstate" and "sessionteam" fields as the script left
// them (empty when unset).
struct SessionFieldsCod2 {
    std::string sessionstate;
    std::string sessionteam;
};

class Cod2Rules {
  public:
    virtual ~Cod2Rules() = default;

    CvarStore cvars;
    engine::ConfigStrings configstrings{CONFIGSTRINGS_COD2};
    ServerCommandQueue queued_commands;
    std::vector<std::string> queued_console;
    std::vector<engine::PendingLogLine> queued_log_lines;
    // Counts the game's frames; the host carries it over level loads.
    std::uint32_t frame_counter = 0;
    // The level's spawn counter: 0 at the level's creation, advanced by the
    // map change's spawn frames.
    std::uint32_t spawn_counter = 0;
    std::int32_t frame_time = 0;
    std::vector<QueuedTestClient> queued_test_clients;

    // The queues the host's command flush drains.
    engine::GameOutbox outbox() {
        return engine::GameOutbox{&configstrings, &queued_commands, &queued_console, &queued_log_lines, nullptr};
    }

    // One game frame at `server_time`.
    virtual void cod2_run_frame(std::int32_t /*server_time*/) = 0;
    // Lets the scripts queue test clients in `queued_test_clients`.
    virtual void cod2_run_test_clients() = 0;
    // The game's client record of `slot` takes the name of a connecting
    // client.
    virtual void set_client_name(std::size_t /*slot*/, std::string_view /*name*/) = 0;
    // Sets the game's client record of `slot` up from scratch at `at`.
    virtual void cod2_init_client_record(std::size_t /*slot*/, const ViewPoint& /*at*/) = 0;
    // Takes the client of `slot` out of the game.
    virtual void cod2_client_disconnect(std::size_t /*slot*/) = 0;
    virtual void cod2_kill_client(std::size_t /*slot*/) = 0;
    // The `pm_type` of the client's player, none without one.
    virtual std::optional<std::int32_t> pm_type(std::size_t /*slot*/) const = 0;
    // Chat of `slot`; `message` is the rebuilt text, never empty.
    virtual ServerCommandQueue say(std::size_t /*slot*/, bool /*team_only*/, std::string_view /*message*/) = 0;
    // The scoreboard command text for `slot`.
    virtual std::string scoreboard(std::size_t /*slot*/) = 0;
    // "callvote" and "vote".
    virtual ServerCommandQueue callvote(std::size_t /*slot*/, std::span<const std::string> /*words*/,
                                        std::int32_t /*server_time*/) = 0;
    // Hands a menu answer of the client to the level script.
    virtual void client_command_to_script(std::size_t /*slot*/, const game::commands::MenuResponse& /*answer*/) = 0;
    // Any other command: the game's own command table.
    virtual GameCommandReply cod2_client_game_command(std::size_t /*slot*/, std::span<const std::string> /*words*/) = 0;

    // A random command for the test client of `slot`, none when it gets
    // none this frame.
    virtual std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t /*slot*/) = 0;
    // One usercmd of `slot`, run as it arrives.
    virtual void cod2_client_think(std::size_t /*slot*/, const brov::cod2::Cod2UserCmd& /*cmd*/) = 0;
    // The player state of `slot` seen by a viewer of team code `team`; none
    // without a player, and the host sends the default one.
    virtual std::optional<brov::cod2::Cod2PlayerState> cod2_build_player_state(std::size_t /*slot*/,
                                                                               std::int32_t /*team*/) = 0;
    // The command the first usercmd of `slot`'s move is coded against, read
    // from the player state `cod2_build_player_state(slot, 0)` gives; none
    // without a player. Read on every move datagram, twice.
    virtual std::optional<brov::cod2::Cod2UserCmd> cod2_usercmd_base(std::size_t slot) = 0;
    // The whole frame state of `slot` for a viewer of team code `team`; none
    // and the host sends the player state of `cod2_build_player_state`
    // alone.
    virtual std::optional<brov::cod2::PlayerStateWire> cod2_build_frame_state(std::size_t /*slot*/,
                                                                              std::int32_t /*team*/) = 0;
    // The same written over `out`, whatever it held, so that the state a
    // snapshot keeps is built where it is kept; false where the other gives
    // none, and then `out` holds nothing to read.
    virtual bool cod2_build_frame_state_into(std::size_t slot, std::int32_t team,
                                             brov::cod2::PlayerStateWire& out) = 0;
    // The archive step of a frame at `server_time`, with the client entries
    // of the connected clients.
    virtual void cod2_archive_snapshot(std::span<const brov::cod2::ClientState> /*entries*/,
                                       std::int32_t /*server_time*/) = 0;
    // Queues the begin event of a client that entered the world.
    virtual void queue_client_begin(std::size_t /*slot*/) = 0;
    // The frame's entities at `server_time`.
    virtual FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t /*server_time*/) = 0;
    // The same written over `out`, whatever it held; its lists keep their
    // room.
    virtual void cod2_build_frame_snapshot_into(std::int32_t server_time, FrameSnapshotCod2& out) = 0;
    // Completes a client entry of `slot` from the game: the team code, the
    // model radius and the attachment pairs.
    virtual void complete_client_entry(std::size_t slot, brov::cod2::ClientState& entry) = 0;
    // The world the entity boxes and sight tests use; none without a level
    // world, and then no inline models widen a box.
    virtual const brov::cod1::EntityWorldView* entity_world() const = 0;
    // Whether an entity of `core` may be seen from `eye`: its areas joined to
    // the eye's and one of its clusters in the eye's PVS.
    virtual bool entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const = 0;
    // `entity_in_sight` from one eye for every core, as the cull of one
    // viewer asks it: `seen` is written over with one entry per core, 1 for
    // a core with a position in sight and 0 for any other. `table` is
    // `cores` laid out, each core's position pushed in turn, once for all
    // the viewers of a frame.
    virtual void entities_in_sight(const math::Vec3& eye, std::span<const EntityCoreCod2> cores,
                                   const game::level::SightTable& table, std::vector<std::uint8_t>& seen) const = 0;
    // The killcam archive: whether frames are kept, the current archive
    // frame number (the count of frames archived so far), and the frame of a
    // number while it is still held, valid until the archive next changes.
    virtual bool keeps_archive() const = 0;
    virtual std::int32_t archive_frame_number() const = 0;
    virtual const ArchivedFrameCod2* archived_frame(std::int32_t number) const = 0;
    // The `archivetime` script field of client `slot`, and its writer.
    virtual std::int32_t archivetime(std::size_t slot) const = 0;
    virtual void set_client_cell_archivetime(std::size_t slot, std::int32_t value) = 0;
    // The session fields of `slot`'s player; none without a game player.
    virtual std::optional<SessionFieldsCod2> session_fields(std::size_t slot) = 0;
    // Stamps the client of `slot` as talking at the game's current time, for
    // `istalking`; nothing without a game player there.
    virtual void mark_talking(std::size_t slot) = 0;
    // Whether the level hands its game data to the next one (the argument
    // of the scripts' exitLevel and map_restart); the console's restarts
    // clear it.
    bool persistent = false;
    // The script field `name` of client `slot`'s entity as text; none
    // without such an entity or field. Not const: the field's text is read
    // through the level's scripts.
    virtual std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) = 0;
    // The level time in milliseconds, which stamps the game log's lines.
    virtual std::int32_t level_time() const = 0;
};

// The command the first usercmd of `slot`'s move is coded against, read
// from the player state `rules.cod2_build_player_state(slot, 0)` gives;
// none without a player. The long road that a level's `cod2_usercmd_base`
// reads in place.
std::optional<brov::cod2::Cod2UserCmd> cod2_usercmd_base_of_player_state(Cod2Rules& rules, std::size_t slot);

}  // namespace brov::hosts::cod2

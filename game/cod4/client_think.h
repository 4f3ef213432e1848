#pragma once
// The CoD4 client think: one usercmd of one client, run on the packet path
// as soon as the usercmd arrives (and for bots with the usercmds they make).
// It keeps the button state, runs a spectator's follow controls, corrects
// and records the usercmd, handles the selection of a location, moves the
// player, fires its weapon, runs the move's touches and finally the use key
// with its hold time. Also here: the inactivity test the usercmd run asks
// before each think. The steps other parts of the game own (the weapon fire
// and the use key's action) are reached through `ClientThinkServicesCod4`.
// Main thread only; nothing is kept but what the records hold.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/net/usercmd.h"
#include "cod4/net/wire.h"
#include "game/cod4/client_motion.h"
#include "game/cod4/client_move.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "gsc/value.h"

namespace brov::game::cod4 {

// The steps of the think that other parts of the game fill. The running
// level's (`default_client_think_services_cod4`) move the player with
// `client_move_cod4`, fire with `fire_weapon_cod4` and run the use key's
// action with `use_key_cod4`; test doubles replace them to watch.
class ClientThinkServicesCod4 {
public:
    virtual ~ClientThinkServicesCod4() = default;
    virtual std::optional<ClientMoveResultCod4> client_move(script::Level& level, std::uint32_t client,
                                                            brov::cod4::Cod4UserCmd& cmd) = 0;
    // The weapon events of the player state since `old_event_sequence`.
    virtual void fire_weapon(script::Level& level, std::uint32_t client, std::int32_t old_event_sequence,
                             std::int32_t server_time) = 0;
    // The use key's action on the entity it was armed on.
    virtual void use_key(script::Level& level, std::uint32_t client, entity::EntityHandle entity) = 0;
};
ClientThinkServicesCod4& default_client_think_services_cod4();

// Runs one usercmd of `client`; a number past the client records or a free
// record does nothing.
void client_think_cod4(script::Level& level, std::uint32_t client, const brov::cod4::Cod4UserCmd& cmd,
                       ClientThinkServicesCod4& services = default_client_think_services_cod4());

// What the usercmd run does about an idle client.
enum class InactivityCod4 : std::uint8_t { Nothing = 0, Warn = 1, Drop = 2 };
// Only playing or dead clients are judged: `g_inactivity` 0 never warns;
// otherwise a usercmd that moves or presses attack or jump restarts the
// clock, an idle one warns once in the last 10 s and drops past the end.
InactivityCod4 inactivity_check_cod4(script::Level& level, std::uint32_t client, const brov::cod4::Cod4UserCmd& cmd);

// Queues the notify on a live entity with no argument or one; a free or
// dead number is ignored.
void notify_client_entity(script::Level& level, std::uint32_t entity_number, std::string event,
                          std::optional<gsc::Value> argument = std::nullopt);

// Writes the inventory into the player state: the weapon and previous
// weapon sets, the action slots, the current weapon and offhands, the two
// ammunition arrays and the work areas.
void apply_weapon_record_cod4(brov::cod4::PlayerStateWireCod4& player, const ClientInventoryCod4& inventory);

// Ends following: the follow target becomes -1; a client that follows a
// player is placed behind and above its view point (pulled in by a trace)
// and given its own view back.
void stop_following_cod4(script::Level& level, std::uint32_t client, const brov::cod4::Cod4UserCmd& cmd);

// The compass rotation N and the first four numbers of the extents text;
// none when the text has fewer than five pieces or its first four are not
// all numbers.
struct CompassExtentsCod4 {
    float north = 0.0f;
    std::array<float, 4> p{};
};
std::optional<CompassExtentsCod4> read_compass_extents_cod4(script::Level& level);
// The map point of the location bytes under the extents; (0, 0, 0) for
// none.
math::Vec3 selected_location_cod4(const std::optional<CompassExtentsCod4>& extents, std::uint8_t u_byte,
                                  std::uint8_t v_byte);

// The pieces of `text` between single blanks; empty pieces count.
std::vector<std::string> split_words(std::string_view text);

}  // namespace brov::game::cod4

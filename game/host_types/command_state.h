#pragma once
// What the client commands of the game world (chat, votes, timeouts, the
// scoreboard) keep on the game host: the client game records and the links
// to the server's cvars, configstrings and console command queue that the
// level load installs.
//
// The links are borrowed: the server record outlives every game host it
// builds. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "cod1/net/usercmd.h"
#include "engine/configstrings.h"
#include "game/host_types/client_queues.h"
#include "math/vec3.h"
#include "platform/stdin_console.h"
#include "world/stance.h"

namespace brov::game::host {

// The state word of a free client slot.
inline constexpr std::uint32_t CLIENT_SLOT_FREE = 2;

// The game's own record of one client slot. The frames and hosts fill the
// connection facts; chat, votes and timeouts read them and keep their own.
struct ClientGameState {
    // 2: the slot is not in use; 1 with `state_value` n: a spectator waiting
    // for the scoreboard of host operation n.
    std::uint32_t state = CLIENT_SLOT_FREE;
    std::int32_t state_value = 0;
    bool in_game = false;
    bool bot = false;
    // As the client gave it.
    std::string name;
    std::int32_t health = 0;
    std::int32_t max_health = 0;
    std::int32_t max_speed = 0;
    // The player box's height.
    float player_height = 70.0f;
    // The game's word that the player is dead (the player record follows
    // it); damage reaches the scripts only while `can_be_damaged` is set.
    bool dead = false;
    bool can_be_damaged = false;
    std::array<std::int32_t, 64> ammo{};
    std::array<std::int32_t, 64> ammo_in_clip{};
    // 0 no squad, 1 alpha, any other value bravo.
    std::uint8_t squad = 0;
    std::int32_t ping = 0;
    // Set: the client is listed last with ping -1.
    bool ping_flag = false;
    // Set by `callvote`; the CoD1 end frame copies it into eFlags bit 17's
    // source.
    bool voted = false;
    // The CoD1 family's eFlags bit 19 (the ping marker `pingplayer` sets)
    // stays on while the frame time is below this level time.
    std::int32_t eflag_19_until = 0;
    std::int32_t complaint_target = -1;
    std::int32_t complaint_deadline = 0;
    std::int32_t complaints_received = 0;
    // The CoD1 family's buttons byte, which the attack and use builtins read:
    // each frame copies the think result's buttons while `think_buttons` is
    // set, else those of the last usercmd.
    std::uint8_t buttons = 0;
    bool think_buttons = false;
    brov::cod1::UserCmdCod1 last_usercmd{};
    // Set while the slot's connection state is "connected" (no gamestate
    // sent yet).
    bool connecting = false;
    // The CoD1 family's playing flag: set while the client's script session
    // says "playing"; a client without one keeps it as it stood.
    bool playing = false;
    // The CoD1 family's copies of the player record that the client think
    // publishes after each move.
    std::uint8_t pm_type = 0;
    bool on_ground = false;
    world::Stance stance = world::Stance::Stand;
    // CoD4's further copies of a published position: the eye's height (the
    // origin's z plus the view height), the view pitch and yaw, and a word
    // each publication clears.
    float eye_height = 0.0f;
    std::array<float, 2> view_angles{};
    std::uint32_t position_word = 0;
    // The prone record: direction, torso pitch and protocol variant while
    // the player lies prone outside turrets and vehicles; 0, 0, 255 else.
    float prone_direction = 0.0f;
    float prone_torso_pitch = 0.0f;
    std::uint8_t prone_variant = 255;
    std::uint32_t weapon = 0;
    std::uint64_t weapons = 0;
    std::array<std::uint8_t, 8> weapon_slots{};
    // The time left on a cooking grenade; 0 when none cooks.
    std::int32_t grenade_timer = 0;
    // Set while the player uses a turret.
    bool turret_use = false;
    // The look-at check's inputs, stored by the CoD1 frame before the check:
    // the eye point, the view angles and the byte of the current weapon's
    // definition that picks the graded hit table.
    math::Vec3 lookat_eye{};
    math::Vec3 lookat_view_angles{};
    std::uint8_t lookat_weapon_byte = 0;
    // The check's result: whether it found a trigger, and the trigger's
    // handle.
    bool lookat_found = false;
    std::uint32_t lookat_number = 0;
    std::uint32_t lookat_generation = 0;
    // What the use key reads: the buttons of the previous command, the
    // no-use flag (bit 0 also clears the cursor hint) and the team byte.
    std::uint8_t previous_buttons = 0;
    std::uint8_t no_use = 0;
    std::uint8_t team = 0;
    // Where the player's entity was last linked.
    math::Vec3 last_linked_origin{};
    // What the player builtins keep: the view model (0 none, else 1 + the
    // model's offset in the model range), the shell shock (index likewise
    // in its range, start in level ms, duration in ms), the teams the client
    // may not spectate (1 none, 2 axis, 4 allies, 16 freelook), the view
    // clamp, the move type, the stored origin, the copy other moves collide
    // with and the entity state a body clone starts from.
    std::int32_t view_model = 0;
    std::int32_t shellshock_index = 0;
    std::int32_t shellshock_start = 0;
    std::int32_t shellshock_duration = 0;
    std::uint8_t spectate_forbidden = 0;
    // The level time the scripts last gave as the client's entry.
    std::int32_t enter_time = 0;
    // The fatigue the scripts gave the player (0 to 1); the movement code
    // keeps its own.
    float fatigue = 0.0f;
    ViewClamp view_clamp;
    std::int32_t move_type = 0;
    math::Vec3 origin{};
    std::optional<SavedClientState> saved_state;
    std::optional<EntityStateCopy> entity_copy;
    // The objectives this client was last sent, seven words each: state,
    // origin (three float bit patterns), icon, entity, team.
    std::array<std::array<std::uint32_t, 7>, 16> objectives{};
    // Taken afresh (never 0, never twice in the process) each time a write
    // changes `objectives`; 0 for a record that never had one. Equal stamps
    // mean equal objectives.
    std::uint64_t objectives_stamp = 0;

    bool in_use() const { return state != CLIENT_SLOT_FREE; }
};

// Where the commands' configstrings lie in the level's table.
struct CommandConfigStrings {
    // The vote time; the display text, yes and no counts follow it.
    std::uint64_t vote = 15;
    // The timeout duration; the display text follows it.
    std::uint64_t timeout = 1628;
};

// The server facts a game's files answer for votes: whether a map or another
// file is in the game data, and a file's text. CoD1 and CoD2 answer from
// their file sets, CoD4 from its asset source's raw files.
class GameDataFiles {
public:
    virtual ~GameDataFiles() = default;
    // `check_map_file` of the map's name.
    virtual bool map_exists(std::string_view map) = 0;
    // Whether the path is in the mounted data; false without mounted data.
    virtual bool has_file(std::string_view path) = 0;
    // The file's text; none when it cannot be read.
    virtual std::optional<std::string> read_text(std::string_view path) = 0;
};

// The server record's parts the commands use. Every pointer is set by the
// level load before a command runs.
struct ServerLinks {
    CvarStore* cvars = nullptr;
    engine::ConfigStrings* configstrings = nullptr;
    const engine::ConfigStringLayout* layout = nullptr;
    // The console commands waiting for the server's command buffer.
    platform::CommandQueue* console_commands = nullptr;
    GameDataFiles* files = nullptr;
    // The GUID text of a CoD4 client record (valid or empty: the connect
    // clears one that is no valid GUID); unset on the other games.
    std::function<std::string(std::uint32_t client)> cod4_guid;
};

// The server parts a level owns itself: the configstrings, cvars and
// console command queue it keeps until the load links the server's (the
// links point at these meanwhile), and its counters of the configstring
// kinds, which hand out indexes in whichever table is linked.
struct OwnServerParts {
    engine::ConfigStrings configstrings{0};
    engine::ConfigStringAllocator configstring_cursors;
    CvarStore cvars;
    platform::CommandQueue console_commands;
};

}  // namespace brov::game::host

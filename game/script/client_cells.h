#pragma once
// The client script cells that game code reads and writes without a field
// name: the killcam's "archivetime" and "spectatorclient", the client's model
// as a model index, the playing test on "sessionstate", one "pers" element,
// the weapon name of a weapon index; the CoD1 killcam step that picks each
// client's archived frame; and the random usercmd of CoD2 test clients.
// Readers give their "none" value for a number that is no client entity in
// use. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod2/net/usercmd.h"
#include "game/entity/table.h"
#include "game/level/level_records.h"
#include "game/level/shared_random.h"
#include "game/script/load.h"
#include "gsc/vm/ctx.h"
#include "math/game_random.h"

namespace brov::game::script {

// The "archivetime" cell when it holds an Int, else 0.
std::int32_t entity_client_record(level::LevelState& state, std::uint32_t number);
// Store Int(value) in the cell of a client entity in use; else nothing.
void set_client_cell_archivetime(level::LevelState& state, std::uint32_t number, std::int32_t value);
void set_client_cell_spectatorclient(level::LevelState& state, std::uint32_t number, std::int32_t value);

// What the killcam step reads of the frame archive: the ring (capacity,
// first slot, length), the server time of each ring slot, the count of
// frames archived so far and whether archiving is on.
struct FrameArchiveView {
    std::uint32_t capacity = 0;
    std::uint32_t first = 0;
    std::uint32_t length = 0;
    std::span<const std::int32_t> slot_times;
    std::int32_t archived = 0;
    bool on = false;
};

// A client's archived frame: the frame number and the server time since it
// was taken.
struct ArchiveChoice {
    bool available = false;
    std::int32_t frame = 0;
    std::int32_t time_shift = 0;
    friend bool operator==(const ArchiveChoice&, const ArchiveChoice&) = default;
};

// Killcams look back at most this many frames (60 seconds).
inline constexpr std::int32_t ARCHIVE_LOOK_BACK_FRAMES = 1200;

// One choice per client of [first, end), in order: the frame "archivetime"
// milliseconds back, clamped to the look-back and to frame 0 (writing the
// clamped time back), moved up to the oldest frame the ring still holds. A
// client without a positive "archivetime", no level or archiving off: not
// available.
std::vector<ArchiveChoice> choose_archive_frames(const FrameArchiveView& archive, level::LevelState* state,
                                                 std::int32_t now, std::uint32_t first, std::uint32_t end);

// The client's "model" as a model index: 1 + its position in the model
// configstrings; 0 for no, an empty or an unlisted model.
std::uint32_t client_model_radius(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number);

// The (model, tag) configstring indices of an entity's attachments, as the
// game's attachment code hands them out (registering models where its rules
// let it); none for a number that names no live entity.
class AttachmentIndices {
public:
    virtual ~AttachmentIndices() = default;
    virtual std::vector<std::pair<std::uint32_t, std::uint32_t>> attachment_config_indices(level::LevelState& state,
                                                                                           gsc::vm::ScriptCtx& ctx,
                                                                                           std::uint32_t number) = 0;
};

// What a CoD1 entity state of a client carries besides its own fields.
struct ClientEntityExtras {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> attachments;
    std::uint32_t model_index = 0;
    // 0 none, 1 axis, 2 allies, 3 other.
    std::uint32_t session_team = 0;
    friend bool operator==(const ClientEntityExtras&, const ClientEntityExtras&) = default;
};
// The record of one client, as `client_entity_state_extras` gives it.
ClientEntityExtras client_entity_state_extras_of(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                 std::uint32_t client, AttachmentIndices& attachments);
// One record per client of [first, end), in order.
std::vector<ClientEntityExtras> client_entity_state_extras(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::uint32_t first, std::uint32_t end,
                                                           AttachmentIndices& attachments);

// False for a "sessionstate" of "dead", "spectator" or "intermission"
// (exact); true for any other text or none.
bool client_is_alive_state(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t client);

// The name of a weapon index: on CoD2 the registered name at index - 1
// (none for 0 and past the list), elsewhere the game's weapon list.
std::optional<std::string> client_name(level::LevelState& state, std::uint32_t weapon_index);

// The element `key` of the client's "pers" array as text; none when "pers"
// is no Array.
std::optional<std::string> client_pers_struct(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                              entity::EntityHandle client, std::string_view key);

using level::SharedRandomCod2;

// What the test-client command reads of a CoD2 client record.
struct TestClientRecordCod2 {
    // State 2: the record is free.
    bool free = true;
    std::uint8_t weapon = 0;
};

// A random command for a CoD2 test client in use and not in a killcam
// ("archivetime" 0): buttons, moves and view angles drawn from the shared
// ring, one borrow and one use per draw; the client's weapon, the rest 0.
std::optional<brov::cod2::Cod2UserCmd> random_test_client_cmd_cod2(level::LevelState& state,
                                                            std::span<const TestClientRecordCod2> clients,
                                                            SharedRandomCod2& random, std::uint32_t client);

}  // namespace brov::game::script

/*
 * Reads and writes client script cells by slot number, and builds on them the killcam frame
 * choice, the per-client extras and random test-client commands. The archivetime cell is shared
 * state: choose_archive_frames reads it and may rewrite it, and random_test_client_cmd_cod2
 * refuses a client where it is not 0. Random draws come from one shared ring, so their number and
 * order are part of the result.
 */
#include "game/script/client_cells.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/internal_error.h"
#include "game/fields/read.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/wire/wire_protocol.h"
#include "gsc/heap.h"

namespace brov::game::script {

namespace {

// The client cells of a client entity in use at its current generation.
std::vector<gsc::Value>* client_cells(level::LevelState& state, std::uint32_t number) {
    // Slots past the client range are not looked up. The table's current generation is passed to
    // get, so the result follows whoever holds the slot now.
    if (number >= entity::CLIENT_SLOT_COUNT) return nullptr;
    entity::EntityTable& table = state.table();
    entity::GameEntity* e = table.get(number, table.generation(number));
    if (!e || !e->client_cells) return nullptr;
    return &*e->client_cells;
}

void set_client_cell(level::LevelState& state, std::uint32_t number, std::size_t cell, std::int32_t value) {
    if (!client_cells(state, number)) return;
    entity::EntityTable& table = state.table();
    entity::GameEntity* e = table.entity_by_handle(number, table.generation(number));
    if (!e || !e->client_cells) return;
    brov::at(*e->client_cells, cell) = gsc::Value::integer(value);
}

std::int32_t saturating_sub(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{a} - b;
    if (d < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (d > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(d);
}

// The single-precision 0.33 the draws compare with.
constexpr double MOVE_CHANCE = static_cast<double>(0.33f);

// Scales by 2^-31, so a draw of 1073741824 becomes 0.5. The borrow ends on return, which lets the
// next draw borrow the ring again.
double draw_fraction(SharedRandomCod2& random) {
    SharedRandomCod2::Borrow lent = random.borrow();
    ++lent.uses();
    return static_cast<double>(math::random_next_lagged(lent.ring())) * (1.0 / 2147483648.0);
}

std::int8_t draw_move(SharedRandomCod2& random) {
    if (draw_fraction(random) < MOVE_CHANCE) return 127;
    return draw_fraction(random) >= 0.5 ? 0 : -127;
}

// Casting a NaN or an out-of-range double to an integer is undefined, so both are handled before
// the cast, which drops the fraction: -179.6 becomes -179.
std::int32_t saturating_trunc(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t entity_client_record(level::LevelState& state, std::uint32_t number) {
    const std::vector<gsc::Value>* cells = client_cells(state, number);
    if (!cells) return 0;
    const gsc::Value& v = brov::at(*cells, entity::CLIENT_ARCHIVETIME);
    return v.is_int() ? v.as_int() : 0;
}

void set_client_cell_archivetime(level::LevelState& state, std::uint32_t number, std::int32_t value) {
    set_client_cell(state, number, entity::CLIENT_ARCHIVETIME, value);
}

void set_client_cell_spectatorclient(level::LevelState& state, std::uint32_t number, std::int32_t value) {
    set_client_cell(state, number, entity::CLIENT_SPECTATORCLIENT, value);
}

std::vector<ArchiveChoice> choose_archive_frames(const FrameArchiveView& archive, level::LevelState* state,
                                                 std::int32_t now, std::uint32_t first, std::uint32_t end) {
    std::vector<ArchiveChoice> out;
    for (std::uint32_t client = first; client < end; ++client) {
        // The default choice is pushed first, so each early continue still leaves an entry and
        // out[i] stays the choice of client first + i.
        ArchiveChoice& choice = out.emplace_back();
        if (!state || !archive.on) continue;
        const std::int32_t c = entity_client_record(*state, client);
        if (c <= 0) continue;
        const std::int32_t d = archive.archived;
        // At 50 ms a frame, an archivetime of 3000 is 60 frames back: with 100 frames archived
        // that is frame 40. c is positive here, so the unsigned cast keeps its value.
        std::int32_t frame = saturating_sub(d, static_cast<std::int32_t>(static_cast<std::uint32_t>(c) / 50u));
        std::int32_t time = c;
        const std::int32_t oldest = d - ARCHIVE_LOOK_BACK_FRAMES;
        // With 1300 frames archived, 90000 ms asks for frame -500 and gets frame 100, and 1200
        // frames of 50 ms make the 60000.
        if (frame < oldest) {
            time = 60000;
            frame = oldest;
        }
        // Fewer than 1200 frames are archived on this path. The time becomes the age of frame 0 at
        // 50 ms a frame: 100 frames give 5000.
        if (frame < 0) {
            frame = 0;
            time = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) * 1000u) / 20;
        }
        const std::int32_t held_from = d - static_cast<std::int32_t>(archive.length);
        // Frames before held_from are no longer in the ring. time is left alone, so the cell keeps
        // 3000 even when frame 50 is served in place of frame 40.
        if (frame < d && frame < held_from) frame = held_from;
        // An archivetime under 50 gives frame == d, which is not archived yet, and an empty ring
        // moves frame up to d. Both end unavailable, with the cell set to 0.
        const bool available = frame < d && archive.capacity != 0;
        if (!available) time = 0;
        if (time != c) set_client_cell_archivetime(*state, client, time);
        if (!available) continue;
        // first is the slot of held_from. One subtraction wraps the index while first is below
        // capacity and length does not exceed it: with capacity 64, slot 40 + 30 becomes 6.
        std::uint32_t slot = archive.first + static_cast<std::uint32_t>(frame - held_from);
        if (slot >= archive.capacity) slot -= archive.capacity;
        const std::int32_t taken = slot < archive.slot_times.size() ? archive.slot_times[slot] : 0;
        choice = ArchiveChoice{true, frame, now - taken};
    }
    return out;
}

std::uint32_t client_model_radius(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    if (!client_cells(state, number)) return 0;
    // Every client's entry reads its model each frame: the text is looked
    // at where it stands, and only a text that is no string is made, in the
    // thread's room.
    thread_local std::string room;
    const std::optional<std::string_view> model = host::client_model_text(state, ctx, number, room);
    if (!model || model->empty()) return 0;
    const auto& range = state.configstring_layout().range(engine::ConfigStringKind::Model);
    const std::vector<std::string>& table = state.configstrings().table;
    // last is inclusive and the table may be shorter than the range, hence both bounds. The first
    // match wins if a model is listed twice; a match at first + 2 gives 3.
    for (std::uint32_t k = range.first; k <= range.last && k < table.size(); ++k) {
        if (table[k] == *model) return k - range.first + 1;
    }
    return 0;
}

ClientEntityExtras client_entity_state_extras_of(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                 std::uint32_t client, AttachmentIndices& attachments) {
    ClientEntityExtras extras;
    // The attachments come first because that call may register models. The model search after it
    // then sees the table with those entries in place.
    extras.attachments = attachments.attachment_config_indices(state, ctx, client);
    extras.model_index = client_model_radius(state, ctx, client);
    extras.session_team = host::read_client_session_team(state, ctx, client);
    return extras;
}

std::vector<ClientEntityExtras> client_entity_state_extras(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::uint32_t first, std::uint32_t end,
                                                           AttachmentIndices& attachments) {
    std::vector<ClientEntityExtras> out;
    for (std::uint32_t client = first; client < end; ++client) {
        out.push_back(client_entity_state_extras_of(state, ctx, client, attachments));
    }
    return out;
}

bool client_is_alive_state(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t client) {
    const std::optional<std::string> session = host::client_field_text(state, ctx, client, "sessionstate");
    if (!session) return true;
    return *session != "dead" && *session != "spectator" && *session != "intermission";
}

std::optional<std::string> client_name(level::LevelState& state, std::uint32_t weapon_index) {
    if (std::holds_alternative<level::Cod2HostStatePtr>(state.host_variant)) {
        const std::vector<std::string>* names = cod2::registered_weapon_names(state.host_variant);
        // Index 0 is refused before index - 1 could wrap around. With two names, 2 is the last
        // valid index.
        if (weapon_index == 0 || names == nullptr || weapon_index > names->size()) return std::nullopt;
        return (*names)[weapon_index - 1];
    }
    const std::optional<std::string_view> name = wire::weapon_name_by_index(state.weapon_list, weapon_index);
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::optional<std::string> client_pers_struct(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                              entity::EntityHandle client, std::string_view key) {
    const std::optional<gsc::Value> pers =
        fields::read_script_field(state, ctx, client.number, client.generation, ctx.atoms().intern_atom("pers"));
    if (!pers || pers->kind() != gsc::ValueKind::Array) return std::nullopt;
    const gsc::Value element = ctx.array_get(pers->as_array(), gsc::ArrayKey::str_key(ctx.intern_exact(key)));
    if (std::optional<std::string> text = ctx.value_to_string(element)) return text;
    return gsc::debug_form(element);
}

std::optional<brov::cod2::Cod2UserCmd> random_test_client_cmd_cod2(level::LevelState& state,
                                                            std::span<const TestClientRecordCod2> clients,
                                                            SharedRandomCod2& random, std::uint32_t client) {
    // The refusals come before the first draw, so a refused client does not advance the shared
    // ring.
    if (client >= clients.size() || clients[client].free) return std::nullopt;
    if (entity_client_record(state, client) != 0) return std::nullopt;
    brov::cod2::Cod2UserCmd cmd;
    // The draws below have a fixed order: two for the buttons, one or two per move, one or two per
    // angle, so 7 to 12 with three angles. Reordering them would give different commands from the
    // same ring.
    if (draw_fraction(random) < 0.5) cmd.buttons += 1;
    if (draw_fraction(random) < 0.5) cmd.buttons += 0x28;
    cmd.forward_move = draw_move(random);
    cmd.right_move = draw_move(random);
    for (std::int32_t& angle : cmd.angles) {
        if (draw_fraction(random) >= MOVE_CHANCE) {
            angle = 0;
            continue;
        }
        angle = saturating_trunc((2.0 * draw_fraction(random) - 1.0) * 360.0);
    }
    cmd.weapon = clients[client].weapon;
    return cmd;
}

}  // namespace brov::game::script

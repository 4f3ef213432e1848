/*
 * Keeps the record of each CoD4 client from connect through spawn to the freeing of its slot, and
 * builds the values a new client starts with. A client's state is spread over the CoD4 host state,
 * which has the player state, and the shared slot record, whose state word says whether the slot
 * is taken; connecting and freeing change both. Connect and spawn only queue their script events,
 * so the events must be run separately afterwards. Player state fields are 32-bit slots looked up
 * by name, with floats stored as bit patterns.
 */
#include "game/cod4/client_record.h"

#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "base/internal_error.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

// The index is a stat number, not a byte offset, and it also decides whether the value is stored
// as one byte or as four.
struct DefaultStatCod4 {
    std::uint32_t index;
    std::uint32_t value;
};

// Stats not listed start at 0. An entry below 2000 must have a value of at most 255, because only
// its low byte is stored.
constexpr std::array<DefaultStatCod4, 54> DEFAULT_STATS_COD4{{
    {101, 1},   {102, 1},   {103, 1},   {154, 1},   {156, 1},   {160, 1},   {161, 1},   {162, 1},   {167, 1},
    {176, 1},   {184, 1},   {186, 1},   {190, 1},   {201, 25},  {202, 5},   {205, 191}, {206, 160}, {207, 154},
    {208, 103}, {211, 10},  {213, 2},   {214, 3},   {215, 184}, {216, 156}, {217, 162}, {218, 101}, {221, 81},
    {223, 2},   {225, 176}, {226, 167}, {227, 161}, {228, 103}, {231, 71},  {235, 186}, {236, 156}, {237, 154},
    {238, 102}, {241, 61},  {244, 3},   {245, 176}, {246, 160}, {247, 161}, {248, 101}, {299, 10},  {3000, 9},
    {3002, 9},  {3010, 769}, {3011, 769}, {3020, 801}, {3025, 801}, {3061, 769}, {3071, 769}, {3080, 769},
    {3081, 769},
}};

// Stats below this take one byte each, starting at offset 4; from here up to the next bound they
// take four. The two areas meet without a gap: 4 + 2000 and 4 * (2000 - 1499) are both 2004.
constexpr std::uint32_t BYTE_STATS_END_COD4 = 2000;
constexpr std::uint32_t WORD_STATS_END_COD4 = 3498;
constexpr std::uint32_t NO_ENTITY_COD4 = world::ENTITY_NUM_NONE;
constexpr std::uint32_t PM_INTERMISSION_COD4 = 4;
// 360 / 65536, negated: a usercmd's 16-bit angle in degrees.
constexpr double SHORT_TO_DEGREES_NEGATED_COD4 = -0.0054931640625;

// The bounds check for the functions below: a number past the records is a caller's mistake, not
// an input to be tolerated.
ClientRecordCod4& client_record_at(HostState& state, std::uint32_t client) {
    if (client >= state.client_records.size()) internal_error("a CoD4 client number past the client records");
    return state.client_records[client];
}

// The slot's engine-side record, whose state word the shared passes (touch,
// votes, chat) read to tell a slot in use from a free one.
host::ClientGameState& engine_record_at(level::LevelState& state, std::uint32_t client) {
    if (client >= state.clients.records.size()) internal_error("a CoD4 client number past the slot records");
    return state.clients.records[client];
}

void set_ps_float(std::span<std::uint32_t> slots, std::size_t slot, float value) {
    slots[slot] = std::bit_cast<std::uint32_t>(value);
}

}  // namespace

StatsBlock default_stats_block_cod4() {
    StatsBlock block{};
    for (const DefaultStatCod4& stat : DEFAULT_STATS_COD4) {
        if (stat.index < BYTE_STATS_END_COD4) {
            block[4 + stat.index] = static_cast<std::uint8_t>(stat.value);
        } else if (stat.index < WORD_STATS_END_COD4) {
            // Stat 3010 goes to 4 * 1511 = 6044, and its 769 is written low byte first as 1, 3, 0,
            // 0, whatever the host's byte order.
            const std::size_t at = 4 * (stat.index - 1499);
            for (std::size_t i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(stat.value >> (8 * i));
        }
    }
    // Sealing comes last so that it covers the finished stats; a stat written after it would not
    // be accounted for.
    seal_stats_block_cod4(block);
    return block;
}

// Brings an angle to the half-open turn around zero by taking off the nearest whole number of
// turns: 270 is 0.75 turns, rounds to 1, and leaves -0.25 turns or -90. A half rounds up, so 180
// comes out as -180.
float normalize_angle_cod4(float degrees) {
    const double y = static_cast<double>(degrees) * static_cast<double>(0.0027777778f);
    const auto whole = static_cast<float>(std::floor(y + 0.5));
    return static_cast<float>((y - static_cast<double>(whole)) * 360.0);
}

// The view is the sum of the delta and the angle the client sends, so the delta is chosen to make
// that sum the wanted angle. For a wanted 45 and a command at 0x4000, which is 90 degrees, the
// delta is -45. Without a usercmd the client's angle counts as 0.
void set_client_view_angles_cod4(std::span<std::uint32_t> slots, const math::Vec3& origin,
                                 const math::Vec3& angles, const brov::cod4::Cod4UserCmd* usercmd) {
    static constexpr std::array<std::size_t, 3> ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                       ps_slot_cod4("origin[2]")};
    static constexpr std::array<std::size_t, 3> DELTA{ps_slot_cod4("delta_angles[0]"),
                                                      ps_slot_cod4("delta_angles[1]"),
                                                      ps_slot_cod4("delta_angles[2]")};
    static constexpr std::array<std::size_t, 3> VIEW{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                                     ps_slot_cod4("viewangles[2]")};
    // Only the last view slot is checked, so this relies on the origin and delta slots lying below
    // it.
    if (slots.size() <= VIEW[2]) internal_error("a CoD4 player state too short to place");
    const math::Vec3& at = origin;
    const math::Vec3& wanted = angles;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        set_ps_float(slots, ORIGIN[axis], at[axis]);
        float difference = wanted[axis];
        if (usercmd != nullptr) {
            difference = static_cast<float>(static_cast<double>(wanted[axis]) +
                                            usercmd->angles[axis] * SHORT_TO_DEGREES_NEGATED_COD4);
        }
        set_ps_float(slots, DELTA[axis], normalize_angle_cod4(difference));
        set_ps_float(slots, VIEW[axis], wanted[axis]);
    }
}

// Run this before the guid and the userinfo of the same connection are stored: it clears the guid
// and replaces the weapon record that has the log identity.
void init_game_client_cod4(script::Level& level, std::uint32_t client, std::string_view name,
                           const SpawnPointCod4& spawn) {
    HostState& state = cod4_host_state(*level.state);
    ClientRecordCod4& record = client_record_at(state, client);
    record.name = std::string(name);
    record.guid.clear();
    if (client < state.client_weapons.size()) state.client_weapons[client] = ClientWeaponRecordCod4{};
    if (client < state.stats_blocks.size()) state.stats_blocks[client] = default_stats_block_cod4();
    // The event gets its own copy of the name, since it runs later, when the caller's view may be
    // gone.
    script::queue_client_event(level, script::ClientEvent{script::ClientEventKind::Connect, client, std::string(name)});
    engine_record_at(*level.state, client).state = 0;
    record.spawn_flags = {1, 0};

    brov::cod4::PlayerStateWireCod4 player = brov::cod4::new_player_state_cod4();
    // A view into the local player state, so each write through it has to come before the move
    // into the record below.
    std::span<std::uint32_t> slots(player.ps);
    slots[ps_slot_cod4("clientNum")] = client;
    slots[ps_slot_cod4("commandTime")] = static_cast<std::uint32_t>(level.state->level_clock.time);
    set_ps_float(slots, ps_slot_cod4("moveSpeedScaleMultiplier"), 1.0f);
    slots[ps_slot_cod4("throwBackGrenadeOwner")] = NO_ENTITY_COD4;
    slots[ps_slot_cod4("viewlocked_entNum")] = NO_ENTITY_COD4;
    slots[ps_slot_cod4("pm_type")] = PM_INTERMISSION_COD4;
    set_client_view_angles_cod4(slots, spawn.origin, spawn.angles, nullptr);
    record.player = std::move(player);

    // From here on, what a former client of the slot left behind is cleared, so its last command
    // cannot affect the new one.
    record.use = UseStateCod4{};
    record.last_usercmd.reset();
    record.previous_move.reset();
    record.smoothed_velocity = {};
    record.inactivity_deadline = 0;
    record.inactivity_warned = 0;
    record.turret = ClientTurretCod4::None;
    record.follow_target = -1;
}

// The spawn flags swap from the {1, 0} of a connect to {0, 1}, but only for a slot in use. The
// Begin event is queued in either case.
void reset_client_for_spawn_cod4(script::Level& level, std::uint32_t client) {
    ClientRecordCod4& record = client_record_at(cod4_host_state(*level.state), client);
    host::ClientGameState& game_record = engine_record_at(*level.state, client);
    if (game_record.in_use()) {
        record.spawn_flags = {0, 1};
        // From here on chat and votes count the client as in the game.
        game_record.in_game = true;
    }
    if (record.player) record.player->ps[ps_slot_cod4("pm_type")] = PM_INTERMISSION_COD4;
    script::queue_client_event(level, script::ClientEvent{script::ClientEventKind::Begin, client, {}});
}

void store_client_userinfo_cod4(script::Level& level, std::uint32_t client, std::string_view bytes) {
    HostState& state = cod4_host_state(*level.state);
    if (client >= state.client_weapons.size()) internal_error("a CoD4 client number past the weapon records");
    state.client_weapons[client].log_identity = std::string(bytes);
}

void store_client_guid_cod4(script::Level& level, std::uint32_t client, std::string_view guid) {
    client_record_at(cod4_host_state(*level.state), client).guid = std::string(guid);
}

// The callbacks are flushed first, while the slot still counts as taken and its player state
// exists. The name and guid stay in the record until the next connect overwrites them.
void free_client_slot_cod4(script::Level& level, std::uint32_t client) {
    script::flush_client_callbacks(level, client);
    ClientRecordCod4& record = client_record_at(cod4_host_state(*level.state), client);
    engine_record_at(*level.state, client).state = host::CLIENT_SLOT_FREE;
    record.player.reset();
}

}  // namespace brov::game::cod4

/*
 * Keeps the bodies left by players in a ring of slots, each with its own entity number, and builds
 * the entity state sent for them. A clone takes the next slot, flips its toggle, lets the body
 * settle on the ground below and overwrites the slot's record. CoD1-family bodies are built from
 * the player's state and may be rebuilt once later by `body_entity_state`; other games hand in a
 * ready state. `update_body_flags` then clears eFlags bits by the body's age, counted from the
 * time stored in the record.
 */
#include "game/bodies/body_queue.h"

#include <bit>
#include <string_view>
#include <utility>

#include "game/entity/table.h"
#include "net/field_name.h"
#include "world/collision/query.h"

namespace brov::game::bodies {
namespace {

// What a refreshed CoD1-family body keeps from its first build: where and how
// it lies.
constexpr std::array<std::string_view, 14> KEPT_FIELDS = {
    "pos.trType",     "pos.trTime",     "pos.trBase[0]",  "pos.trBase[1]",   "pos.trBase[2]",
    "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]", "apos.trBase[0]",  "apos.trBase[1]",
    "apos.trBase[2]", "groundEntityNum", "apos.trType",   "apos.trTime"};

constexpr std::uint32_t BODY_ETYPE = 2;
// Covers both bits that the CoD1 build adds afterwards, 0x8 and 0x800. They must be zero first,
// because the build adds them with + and a set bit would carry into the next one.
constexpr std::uint32_t EFLAGS_CLEARED_AT_BUILD = 0xA09;
constexpr std::uint32_t EFLAGS_TOGGLE_COD1 = 0x8;
constexpr std::uint32_t EFLAGS_TOGGLE = 0x2;
constexpr std::uint32_t EFLAGS_NEW_BODY = 0x800;
constexpr std::int32_t NEW_BODY_MS = 250;
// A body with no ground within this distance stays where it was.
constexpr float SETTLE_DROP = 128.0f;
constexpr float SETTLE_RAISE = 0.25f;

// Gives the raw 32-bit word, so float fields come as their bit pattern; a field the table or state
// lacks reads as 0.
std::uint32_t word(const wire::NetfieldValues& v, net::NetFieldTable t, std::string_view name) {
    return wire::state_field(v, t, name).value_or(0);
}

// Takes the next slot: flips its toggle and gives the slot.
std::uint32_t take_slot(BodyQueue& queue) {
    // The counter runs on and the slot wraps, so once all slots are used the oldest body is
    // replaced. Two bodies in a row in one slot share an entity number but differ in the toggle.
    const auto slot = static_cast<std::uint32_t>(queue.counter % BODY_SLOTS);
    ++queue.counter;
    queue.toggles[slot] ^= 1;
    return slot;
}

}  // namespace

wire::NetfieldValues build_body_state_cod1(const wire::NetfieldValues& player, std::uint8_t toggle, std::int32_t time,
                                           const world::CollisionWorld* world, const wire::WireProtocol& protocol) {
    const net::NetFieldTable t = protocol.entity;
    wire::NetfieldValues v = wire::new_entity_values(protocol);
    wire::set_state_field(v, t, "eType", BODY_ETYPE);
    for (std::string_view name : {"clientNum", "legsAnim", "torsoAnim"})
        wire::set_state_field(v, t, name, word(player, t, name));
    // Example: player eFlags 0x9 with toggle 1 gives 0 after the mask, then 0x8 + 0x800 = 0x808.
    wire::set_state_field(v, t, "eFlags",
                          (word(player, t, "eFlags") & ~EFLAGS_CLEARED_AT_BUILD) + toggle * EFLAGS_TOGGLE_COD1 +
                              EFLAGS_NEW_BODY);
    wire::set_state_field(v, t, "groundEntityNum", world::ENTITY_NUM_NONE);
    wire::set_state_field(v, t, "pos.trType", 5);
    wire::set_state_i32(v, t, "pos.trTime", time);
    // Vectors are copied word by word as bit patterns, with no float conversion that could change
    // them.
    for (int w = 0; w < 3; ++w) {
        for (std::string_view prefix : {"pos.trBase", "pos.trDelta", "apos.trBase"}) {
            const net::FieldName name("{}[{}]", prefix, w);
            wire::set_state_field(v, t, name, word(player, t, name));
        }
    }
    // Has to come after the copy of `pos.trBase`, which is the point the downward trace starts
    // from.
    settle_body_state(v, world, protocol);
    return v;
}

// Puts the body at rest: no movement, standing on the world. It then moves the origin down to the
// ground if a trace finds some, and otherwise leaves the origin as it was.
void settle_body_state(wire::NetfieldValues& values, const world::CollisionWorld* world,
                       const wire::WireProtocol& protocol) {
    const net::NetFieldTable t = protocol.entity;
    wire::set_state_field(values, t, "pos.trType", 0);
    wire::set_state_field(values, t, "pos.trTime", 0);
    wire::set_state_field(values, t, "groundEntityNum", world::ENTITY_NUM_WORLD);
    for (std::string_view name : {"pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]"})
        wire::set_state_field(values, t, name, 0);
    // Without a collision world the body is still marked as resting, only its height is not
    // corrected.
    if (world == nullptr) return;
    const math::Vec3 start{std::bit_cast<float>(word(values, t, "pos.trBase[0]")),
                           std::bit_cast<float>(word(values, t, "pos.trBase[1]")),
                           std::bit_cast<float>(word(values, t, "pos.trBase[2]"))};
    const math::Vec3 end{start[0], start[1], start[2] - SETTLE_DROP};
    const world::TraceResult tr =
        world::trace_box_player_solid(*world, start, end, math::Vec3{-15, -15, 0}, math::Vec3{15, 15, 30});
    // Keeps the origin when the box starts inside something solid or falls the full distance
    // without a hit. The negated comparison also rejects a fraction that is not a number.
    if (tr.startsolid != 0 || tr.allsolid != 0 || !(tr.fraction < 1.0f)) return;
    // Adding 0.0 sends a negative zero as a positive one.
    wire::set_state_f32(values, t, "pos.trBase[0]", tr.endpos[0] + 0.0f);
    wire::set_state_f32(values, t, "pos.trBase[1]", tr.endpos[1] + 0.0f);
    // The small raise keeps the body just above the surface: a trace ending at height 64 stores
    // 64.25.
    wire::set_state_f32(values, t, "pos.trBase[2]", tr.endpos[2] + SETTLE_RAISE);
}

std::uint32_t clone_body_state_cod1(BodyQueue& queue, const wire::NetfieldValues& player,
                                    std::uint32_t refresh_client, std::int32_t time,
                                    const world::CollisionWorld* world, const wire::WireProtocol& protocol) {
    // The slot must be taken before the state is built, since taking it flips the toggle that goes
    // into eFlags.
    const std::uint32_t slot = take_slot(queue);
    const std::uint32_t number = FIRST_BODY_NUMBER + slot;
    wire::NetfieldValues v = build_body_state_cod1(player, queue.toggles[slot], time, world, protocol);
    // Remembers the client for one later refresh and sets no flag clear of its own, so the
    // new-body bit goes after the default time.
    queue.records[slot] = BodyRecord{refresh_client, std::nullopt, wire::EntityStateRecord{std::move(v), number}, time};
    return number;
}

std::uint32_t clone_body_state(BodyQueue& queue, wire::NetfieldValues body, std::int32_t time,
                               const world::CollisionWorld* world, const wire::WireProtocol& protocol,
                               std::optional<FlagClearOption> flag_clear) {
    const net::NetFieldTable t = protocol.entity;
    const std::uint32_t slot = take_slot(queue);
    const std::uint32_t number = FIRST_BODY_NUMBER + slot;
    // The caller's toggle bit is dropped and replaced by the slot's, so a state copied from an
    // earlier body cannot carry a stale value.
    const std::uint32_t eflags = word(body, t, "eFlags") & ~EFLAGS_TOGGLE;
    wire::set_state_field(body, t, "eFlags", eflags | (queue.toggles[slot] != 0 ? EFLAGS_TOGGLE : 0));
    settle_body_state(body, world, protocol);
    std::optional<FlagClear> clear;
    // The row of eFlags is looked up once here and stored, so the later clear can index the values
    // directly.
    if (flag_clear) {
        if (const auto row = net::state_field_index(t, "eFlags")) clear = FlagClear{*row, flag_clear->mask, flag_clear->delay};
    }
    queue.records[slot] = BodyRecord{std::nullopt, clear, wire::EntityStateRecord{std::move(body), number}, time};
    return number;
}

// Rebuilds each body that still has a refresh pending from the client's present state, then puts
// back where and how it lies, so a player who has moved on does not drag the body along.
void body_entity_state(BodyQueue& queue, BodyClients& clients, const wire::WireProtocol& protocol,
                       const world::CollisionWorld* world) {
    const net::NetFieldTable t = protocol.entity;
    for (std::uint32_t slot = 0; slot < BODY_SLOTS; ++slot) {
        std::optional<BodyRecord>& record = queue.records[slot];
        if (!record) continue;
        // The request is used up before the player's state is asked for, so a client without a
        // state costs the body its refresh; it is not tried again.
        const std::optional<std::uint32_t> client = std::exchange(record->refresh, std::nullopt);
        if (!client) continue;
        const std::optional<wire::NetfieldValues> player = clients.player_entity_state(*client);
        if (!player) continue;
        // Uses the slot's current toggle without flipping it, so the refresh does not look like a
        // new body. The new-body bit is set again and stays until `update_body_flags` next finds
        // the body old enough.
        wire::NetfieldValues fresh =
            build_body_state_cod1(*player, queue.toggles[slot], record->created_at, world, protocol);
        for (std::string_view name : KEPT_FIELDS) {
            if (const auto kept = wire::state_field(record->state.values, t, name))
                wire::set_state_field(fresh, t, name, *kept);
        }
        record->state.values = std::move(fresh);
    }
}

void update_body_flags(BodyQueue& queue, std::uint32_t number, std::int32_t now, const wire::WireProtocol& protocol) {
    if (number < FIRST_BODY_NUMBER || number >= FIRST_BODY_NUMBER + BODY_SLOTS) return;
    std::optional<BodyRecord>& record = queue.records[number - FIRST_BODY_NUMBER];
    if (!record) return;
    // Widened to 64 bits first, so that times far apart cannot overflow the subtraction.
    const std::int64_t elapsed = std::int64_t{now} - record->created_at;
    wire::NetfieldValues& v = record->state.values;
    if (record->flag_clear) {
        const FlagClear& c = *record->flag_clear;
        if (elapsed >= std::int64_t{c.delay}) at(v, c.index) &= ~c.mask;
        // A record with its own mask and delay leaves here even before the delay has passed; the
        // default rule below never applies to it.
        return;
    }
    // A body made at 1000 keeps the bit at 1249 and loses it at 1250; clearing again later changes
    // nothing.
    if (elapsed < NEW_BODY_MS) return;
    if (const auto eflags = wire::state_field(v, protocol.entity, "eFlags"))
        wire::set_state_field(v, protocol.entity, "eFlags", *eflags & ~EFLAGS_NEW_BODY);
}

// Gives the origin as three float bit patterns, or none when the number is outside the body range,
// the slot is empty or a component is missing.
std::optional<std::array<std::uint32_t, 3>> body_state_field(const BodyQueue& queue, std::uint32_t number,
                                                             const wire::WireProtocol& protocol) {
    if (number < FIRST_BODY_NUMBER || number >= FIRST_BODY_NUMBER + BODY_SLOTS) return std::nullopt;
    const std::optional<BodyRecord>& record = queue.records[number - FIRST_BODY_NUMBER];
    if (!record) return std::nullopt;
    const net::NetFieldTable t = protocol.entity;
    const auto x = wire::state_field(record->state.values, t, "pos.trBase[0]");
    const auto y = wire::state_field(record->state.values, t, "pos.trBase[1]");
    const auto z = wire::state_field(record->state.values, t, "pos.trBase[2]");
    if (!x || !y || !z) return std::nullopt;
    return std::array<std::uint32_t, 3>{*x, *y, *z};
}

// Takes a slot index, not an entity number. The counter and the toggle stay as they are, so the
// next clone goes on with the following slot.
void clear_body_record(BodyQueue& queue, std::uint32_t record) {
    if (record < BODY_SLOTS) queue.records[record].reset();
}

}  // namespace brov::game::bodies

#pragma once
// Support for the CoD4 move's tests and benchmark: a move rig with a
// scripted trace and a weapon source of fixed records, iterations run the
// way the driver runs them (msec from the usercmd time, the usercmd kept as
// the previous one), and wire records written by netfield name. No test
// framework.

#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "cod4/net/wire.h"
#include "game/cod4/mantle_testing.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_wire.h"

namespace brov::game::cod4::testing {

// One event of the player's event ring.
struct EventCod4 {
    std::int32_t event;
    std::int32_t parm;
    bool operator==(const EventCod4&) const = default;
};

// The events of a player state in the order they were added, the older
// ones that later events overwrote read from their slots as they stand.
inline std::vector<EventCod4> events_of_cod4(const PlayerStateCod4& ps) {
    std::vector<EventCod4> out;
    for (std::int32_t i = 0; i < ps.events.eventSequence; ++i) {
        const auto slot = static_cast<std::size_t>(i & 3);
        out.push_back({ps.events.events[slot], ps.events.eventParms[slot]});
    }
    return out;
}

// The weapon records of a move, by weapon index.
class FixedWeaponsCod4 final : public WeaponLookupCod4 {
public:
    std::map<std::int32_t, WeaponRecordCod4> records;
    const WeaponRecordCod4* weapon(std::int32_t number) const override {
        const auto it = records.find(number);
        return it == records.end() ? nullptr : &it->second;
    }
    // One past the highest index with a record, or `indices` when set.
    std::int32_t indices = -1;
    std::int32_t count() const override {
        if (indices >= 0) return indices;
        return records.empty() ? 0 : records.rbegin()->first + 1;
    }
};

// Trace answers: nothing in the way, or all in solid.
inline MoveTraceCod4 clear_trace_cod4() { return {}; }
inline MoveTraceCod4 solid_trace_cod4() {
    MoveTraceCod4 t;
    t.fraction = 0.0f;
    t.startsolid = 1;
    t.allsolid = 1;
    t.entity = world::ENTITY_NUM_WORLD;
    return t;
}

// A standing player in an empty world with the default rules; the weapon
// source is attached by the test that wants one.
struct MoveRigCod4 {
    PlayerStateCod4 ps;
    ScriptedHostCod4 host;
    FixedWeaponsCod4 weapons;
    PmoveCod4 pm;
    PmoveLocalsCod4 pml;

    MoveRigCod4() {
        host.script = [](const movement::testing::TraceRequest&) { return clear_trace_cod4(); };
        pm.rules = default_rules_cod4();
        // The defaults carry whatever list the process interned last; a rig
        // that mantles attaches its own.
        pm.rules.mantle_anims = nullptr;
        pm.ps = &ps;
        pm.trace = &host;
        pm.tracemask = pmove_tracemask_cod4(ps.pm_type);
    }

    // One iteration of `list` with `cmd`: fresh locals, msec from the time
    // since `commandTime` (1..200), then `cmd` becomes the previous usercmd.
    void iterate(std::span<const std::uint8_t> list, const UsercmdCod4& cmd) {
        const std::int64_t since = static_cast<std::int64_t>(cmd.serverTime) - ps.commandTime;
        pml = PmoveLocalsCod4{};
        pml.msec = static_cast<std::int32_t>(since < 1 ? 1 : (since > 200 ? 200 : since));
        pml.frametime = static_cast<float>(pml.msec) * 0.001f;
        ps.commandTime = cmd.serverTime;
        pm.cmd = cmd;
        run_pmove_steps_cod4(pm, pml, list);
        pm.oldcmd = pm.cmd;
    }
};

// A usercmd at `time` with `buttons` and the stick.
inline UsercmdCod4 cmd_at_cod4(std::int32_t time, std::int32_t buttons, std::int8_t forward = 0,
                               std::int8_t right = 0) {
    UsercmdCod4 c;
    c.serverTime = time;
    c.buttons = buttons;
    c.forwardmove = forward;
    c.rightmove = right;
    return c;
}

// The slot of a netfield; a name the table lacks is an internal error.
inline std::size_t slot_named_cod4(std::string_view name) {
    const std::optional<std::size_t> slot = find_ps_slot_cod4(name);
    if (!slot) internal_error("no such CoD4 player-state netfield");
    return *slot;
}
inline void set_slot_cod4(brov::cod4::PlayerStateWireCod4& wire, std::string_view name, std::uint32_t word) {
    wire.ps[slot_named_cod4(name)] = word;
}
inline void set_slot_f_cod4(brov::cod4::PlayerStateWireCod4& wire, std::string_view name, float value) {
    set_slot_cod4(wire, name, std::bit_cast<std::uint32_t>(value));
}
inline std::uint32_t slot_cod4(const brov::cod4::PlayerStateWireCod4& wire, std::string_view name) {
    return wire.ps[slot_named_cod4(name)];
}

}  // namespace brov::game::cod4::testing

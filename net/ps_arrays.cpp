#include "net/ps_arrays.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::net {

namespace {

template <typename T>
void write_blocks(MsgWriter& w, std::span<const T, PS_ARRAY_ENTRIES> old_entries,
                  std::span<const T, PS_ARRAY_ENTRIES> new_entries) {
    for (std::size_t block = 0; block < PS_ARRAY_ENTRIES / 16; ++block) {
        unsigned mask = 0;
        for (unsigned j = 0; j < 16; ++j)
            if (old_entries[16 * block + j] != new_entries[16 * block + j]) mask |= 1u << j;
        if (mask == 0) {
            w.bit(0);
            continue;
        }
        w.bit(1);
        w.short16(static_cast<std::uint16_t>(mask));
        for (unsigned j = 0; j < 16; ++j)
            if (mask & (1u << j)) w.short16(static_cast<std::uint16_t>(new_entries[16 * block + j]));
    }
}

void write_hud_list_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const std::vector<HudElemCod1>& old_list,
                         const std::vector<HudElemCod1>& new_list) {
    static constexpr HudElemCod1 ZERO{};
    const std::size_t n = std::min(new_list.size(), set.max_hud_elems);
    write_number(w, static_cast<std::uint32_t>(n), set.hud_count_bits);
    for (std::size_t k = 0; k < n; ++k)
        write_hud_elem_delta(w, k < old_list.size() ? old_list[k] : ZERO, new_list[k], HUD_CODES_COD1);
}

}  // namespace

void write_ps_array_blocks(MsgWriter& w, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries) {
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgWriter& w, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries) {
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgBuf& msg, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries) {
    MsgWriter w(msg);
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgBuf& msg, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries) {
    MsgWriter w(msg);
    write_blocks(w, old_entries, new_entries);
}

void write_objectives_delta(MsgWriter& w, const Objectives& old_objectives, const Objectives& new_objectives) {
    if (old_objectives == new_objectives) {
        w.bit(0);
        return;
    }
    w.bit(1);
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
        const ObjectiveWire& o = old_objectives[i];
        const ObjectiveWire& n = new_objectives[i];
        write_number(w, n.state, 3);
        if (o.fields == n.fields) {
            w.bit(0);
            continue;
        }
        w.bit(1);
        for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f)
            write_delta_field(w, o.fields[f], n.fields[f], OBJECTIVE_FIELDS[f].code);
    }
}

void write_objectives_delta(MsgBuf& msg, const Objectives& old_objectives, const Objectives& new_objectives) {
    MsgWriter w(msg);
    write_objectives_delta(w, old_objectives, new_objectives);
}

void write_hud_elem_delta(MsgWriter& w, Words old_elem, Words new_elem, std::span<const std::int32_t> codes) {
    const std::size_t count = codes.size();
    if (old_elem.size() < count || new_elem.size() < count) internal_error("HUD element shorter than its table");
    std::size_t last = 0;
    for (std::size_t i = count; i-- > 0;) {
        if (old_elem[i] != new_elem[i]) {
            last = i;
            break;
        }
    }
    write_number(w, static_cast<std::uint32_t>(last), 5);
    for (std::size_t i = 0; i <= last; ++i) write_delta_field(w, old_elem[i], new_elem[i], codes[i]);
}

void write_hud_elem_delta(MsgBuf& msg, Words old_elem, Words new_elem, std::span<const std::int32_t> codes) {
    MsgWriter w(msg);
    write_hud_elem_delta(w, old_elem, new_elem, codes);
}

PlayerStateWire new_ps_field_values(const Cod1NetfieldSet& set) {
    PlayerStateWire ps;
    ps.fields.assign(set.player.size(), 0);
    return ps;
}

void write_playerstate_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps) {
    const std::size_t rows = set.player.size();
    if (old_ps.fields.size() < rows || new_ps.fields.size() < rows)
        internal_error("player state shorter than its netfield table");
    auto wire_word = [&](const PlayerStateWire& ps, std::size_t k) {
        return k == PM_FLAGS_ROW ? set.pm_flags_map(ps.fields[k]) : ps.fields[k];
    };
    std::size_t lc = 0;
    for (std::size_t k = rows; k-- > 0;) {
        if (wire_word(old_ps, k) != wire_word(new_ps, k)) {
            lc = k + 1;
            break;
        }
    }
    w.byte(static_cast<std::uint8_t>(lc));
    for (std::size_t k = 0; k < lc; ++k) {
        const std::uint32_t n = wire_word(new_ps, k);
        if (wire_word(old_ps, k) == n) {
            w.bit(0);
        } else {
            w.bit(1);
            write_ps_field_value(w, n, set.player[k].code);
        }
    }

    write_stats_delta(w, old_ps.stats, new_ps.stats);
    if (old_ps.ps_array_a == new_ps.ps_array_a) {
        w.bit(0);
    } else {
        w.bit(1);
        write_ps_array_blocks(w, std::span(old_ps.ps_array_a), std::span(new_ps.ps_array_a));
    }
    write_ps_array_blocks(w, std::span(old_ps.ps_array_b), std::span(new_ps.ps_array_b));
    write_objectives_delta(w, old_ps.objectives, new_ps.objectives);

    if (old_ps.hud_current == new_ps.hud_current && old_ps.hud_archival == new_ps.hud_archival) {
        w.bit(0);
        return;
    }
    w.bit(1);
    write_hud_list_cod1(w, set, old_ps.hud_current, new_ps.hud_current);
    write_hud_list_cod1(w, set, old_ps.hud_archival, new_ps.hud_archival);
}

void write_playerstate_delta_cod1(MsgBuf& msg, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps) {
    MsgWriter w(msg);
    write_playerstate_delta_cod1(w, set, old_ps, new_ps);
}

}  // namespace brov::net

#pragma once
// For the targets that build a game host (or a CoD1 server record) once per
// process and put it back before each input instead of building one for
// every input: the parts of a restore that the hosts share, the CoD4 host's
// whole restore, and what a run leaves that a reader of the host sees, which
// the replay program compares between the kept host and one built for the
// input.
//
// A restore copies from `fresh`, a host built once and never run on, into
// `kept`, the one the inputs run on. What points at the host itself (the drop
// hook, the game side) or is the target's own (the level side, the packet
// handlers, the level's frame steps, the bot administration) stays the kept
// host's; the target puts back what its own doubles keep.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/host.h"
#include "engine/records.h"
#include "hosts/cod4/host.h"
#include "math/game_random.h"

namespace brov::fuzz {

// Puts the cvars back as `fresh` has them, walking both stores in key
// order: the value of a name both hold is put back in place (an input sets a
// few values, and the kept strings' room takes them without a new
// allocation), a name only the kept store holds is removed and one only the
// fresh store holds is added, so an input that made a cvar costs that cvar,
// not a copy of the whole store. Only when their revision moved since the
// last time (`copied`), since every write moves it.
inline void restore_cvars(CvarStore& kept, const CvarStore& fresh, std::optional<std::uint64_t>& copied) {
    if (kept.revision() == copied) return;
    std::vector<std::string> added;
    std::vector<const CvarStore::value_type*> removed;
    auto from = fresh.begin();
    for (auto to = kept.begin(); to != kept.end() || from != fresh.end();) {
        if (to == kept.end() || (from != fresh.end() && from->first < to->first)) {
            removed.push_back(&*from);
            ++from;
        } else if (from == fresh.end() || to->first < from->first) {
            added.push_back(to->first);
            ++to;
        } else {
            to->second = from->second;
            ++to;
            ++from;
        }
    }
    for (const std::string& name : added) kept.erase(name);
    for (const CvarStore::value_type* entry : removed) kept.insert_or_assign(entry->first, entry->second);
    copied = kept.revision();
}

// Every writer of a table's texts moves its revision; its queue of changes is
// compared as it stands.
inline void restore_configstrings(engine::ConfigStrings& kept, const engine::ConfigStrings& fresh) {
    if (kept.revision != fresh.revision || !kept.changes.empty() || !fresh.changes.empty() ||
        kept.change_sequences != fresh.change_sequences)
        kept = fresh;
}

// What the CoD2 and CoD4 hosts share of a restore: the loop fields, the
// game, cvars and configstrings, the engine (with the kept host's own random
// source, set to the fresh one's draws) and the client table (with the kept
// host's own hooks). The host makes its slots as default records, and a
// slot's download cannot be copied: they are made again as the host makes
// them.
template <class Host>
void restore_engine_half(Host& kept, const Host& fresh, std::optional<std::uint64_t>& cvars_copied) {
    static_cast<engine::LoopFields&>(kept) = fresh;
    kept.game = fresh.game;
    restore_cvars(kept.cvars, fresh.cvars, cvars_copied);
    restore_configstrings(kept.configstrings, fresh.configstrings);
    const std::shared_ptr<math::GameRandom> random = kept.engine.random;
    kept.engine = fresh.engine;
    *random = *fresh.engine.random;
    kept.engine.random = random;
    kept.iwd_names = fresh.iwd_names;
    kept.last_command_arg = fresh.last_command_arg;
    kept.cvar_bounds = fresh.cvar_bounds;
    engine::ClientHooks hooks = std::move(kept.table.hooks);
    kept.table = fresh.table;
    kept.table.hooks = std::move(hooks);
    kept.slots.clear();
    kept.slots.resize(fresh.slots.size());
}

// A host built once and the one the inputs run on, put back before each.
template <class Host>
struct KeptHost {
    Host fresh;
    Host kept;
    std::optional<std::uint64_t> cvars_copied;
};

// Puts back into `kept` what an input can have changed since it was a copy
// of `fresh`, a CoD4 host without a running level: every field but the drop
// hook, the game side, the level side, the packet handlers, the level's
// frame steps and the bot administration, which are the kept host's own. A
// running level, a datagram sender and a game log are dropped, as a fresh
// host has none.
inline void restore_host_cod4(hosts::cod4::Cod4Host& kept, const hosts::cod4::Cod4Host& fresh,
                              std::optional<std::uint64_t>& cvars_copied) {
    restore_engine_half(kept, fresh, cvars_copied);

    kept.seed = fresh.seed;
    kept.install = fresh.install;
    kept.has_game_data = fresh.has_game_data;
    kept.script_dir = fresh.script_dir;
    kept.sender.reset();
    kept.sent_configstrings = fresh.sent_configstrings;
    kept.killed = fresh.killed;
    kept.temp_bans = fresh.temp_bans;
    kept.snapshot_flags = fresh.snapshot_flags;
    kept.checksum_feed = fresh.checksum_feed;
    kept.intermission_view = fresh.intermission_view;
    kept.baselines = fresh.baselines;
    kept.running_level.reset();
    kept.movement = fresh.movement;
    kept.shock_mask = fresh.shock_mask;
    kept.setup = fresh.setup;
    kept.entity_text = fresh.entity_text;
    kept.map_name = fresh.map_name;
    kept.gametype = fresh.gametype;
    kept.host_name = fresh.host_name;
    kept.info_batch_depth = fresh.info_batch_depth;
    kept.info_stale = fresh.info_stale;
    kept.last_level_start = fresh.last_level_start;
    kept.fixed_level_seed = fresh.fixed_level_seed;
    kept.game_log.reset();
    kept.referenced_zones = fresh.referenced_zones;
    kept.iwd_lists = fresh.iwd_lists;
    kept.referenced_iwds = fresh.referenced_iwds;
    kept.download_source = fresh.download_source;
    kept.snapshot_archive = fresh.snapshot_archive;
    kept.restricted_visibility = fresh.restricted_visibility;
    kept.pause = fresh.pause;
    kept.bots_level_change = fresh.bots_level_change;
}

#if !defined(BROV_LIBFUZZER)
// What a host run leaves that a reader of the host sees: the queued
// datagrams, each slot's connection, channel, ring and last times (and what
// `slot_extra` adds), the cvars and the configstrings.
template <class Host, class SlotExtra>
std::string outcome_host(const Host& host, SlotExtra slot_extra) {
    std::string out;
    const auto add = [&out](const auto value) {
        out += std::to_string(value);
        out += ' ';
    };
    for (const engine::OutgoingPacket& packet : host.outgoing) {
        out += packet.to.text();
        out.append(packet.bytes.begin(), packet.bytes.end());
        out += '\n';
    }
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        const engine::ClientConn& conn = host.engine.clients[i];
        const engine::ClientNet& net = host.table.slots[i];
        add(conn.in_use);
        add(static_cast<int>(conn.state));
        add(conn.last_packet_time);
        add(net.chan.incoming_sequence);
        add(net.chan.outgoing_sequence);
        add(net.chan.dropped_packets);
        add(net.ring.sequence);
        add(net.ring.acknowledge);
        add(net.ring.last_sent);
        add(static_cast<int>(net.pure_state));
        add(host.slots[i].last_usercmd_time);
        slot_extra(i, add);
        out += conn.remote.text() + ' ' + conn.userinfo;
        for (const std::string& text : net.ring.slots) out += text;
        out += '\n';
    }
    for (const auto& [name, cvar] : host.cvars) out += name + '=' + cvar.value + ';';
    for (const std::string& text : host.configstrings.table) out += text + ';';
    return out;
}
#endif

}  // namespace brov::fuzz

#include "hosts/cod1/frame_entities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "game/bodies/body_queue.h"
#include "game/cod1/attachments.h"
#include "game/cod1/missile_records.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/sim_ops.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/event_fields.h"
#include "game/temp_entity/temp_entity.h"
#include "game/vehicle/vehicle.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "net/cod1_netfields.h"
#include "net/field_name.h"
#include "net/named_rows.h"

namespace brov::hosts::cod1 {
namespace {

bool is_fog_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A client name goes as 32 bytes: at most 31 of text and a NUL.
constexpr std::size_t CLIENT_NAME_BYTES = 32;
constexpr std::uint8_t VEHICLE_TANK = 2;
constexpr std::int32_t SEAT_DRIVER = 1;
// Test entities are numbered from 32 below the map's entities.
constexpr std::uint64_t MOST_TEST_ENTITIES = 32;
constexpr std::int32_t TEST_ENTITY_CYCLE = 8000;
constexpr std::int32_t TEST_ENTITY_GAP = 2000;

void set_client_field(std::vector<std::uint32_t>& words, net::NetFieldTable table, std::string_view name,
                      std::uint32_t word) {
    if (const std::optional<std::size_t> row = net::find_row(table, name)) at(words, *row) = word;
}

// Whether the game wants the entity sent to every client at `game_time`:
// while its flag is set, while its broadcast time is negative, or until the
// broadcast time has passed.
bool broadcast_now(const game::entity::GameEntity& e, std::int32_t game_time) {
    if (e.broadcast != 0 || e.broadcast_time < 0) return true;
    return e.broadcast_time != 0 && static_cast<std::int32_t>(static_cast<std::uint32_t>(e.broadcast_time) -
                                                              static_cast<std::uint32_t>(game_time)) >= 0;
}

// Whether a script hid the player's entity (`hide`, until `show`): a
// hidden player is sent to nobody. A player's entity state is built from
// his slot, not by the entity pass that turns the flag into an eFlags bit,
// so the flag is read here.
bool player_hidden(const game::entity::EntityTable& table, std::uint32_t number) {
    const game::entity::GameEntity* e = table.get(number, table.generation(number));
    return e != nullptr && e->hidden;
}

// The per-client entries of the frame over `entries`: for a level, what its
// client entities say; otherwise the defaults.
void client_entries(ServerStateCod1& server, const FrameEntitySourcesCod1& sources,
                    std::vector<ClientStateInputs>& entries) {
    entries.resize(server.slots.size());
    for (ClientStateInputs& entry : entries) {
        entry.team = ClientStateInputs{}.team;
        entry.model_index = 0;
        entry.attachments.clear();
    }
    if (!server.level || !server.level->state) return;
    game::script::Level& level = *server.level;
    game::level::LevelState& host = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    gsc::vm::ScriptCtx& ctx = scratch.ctx;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto number = static_cast<std::uint32_t>(i);
        ClientStateInputs& entry = entries[i];
        entry.attachments = sources.client_attachments(server, number);
        entry.team = game::host::read_client_session_team(host, ctx, number);
        if (const std::optional<game::entity::EntityHandle> client =
                game::host::live_client_handle(host, number)) {
            entry.model_index = game::entity_states::model_index_of(host, ctx, *client).value_or(0);
        }
    }
}

// The players a corpse of the body queue is refreshed from.
class SlotBodyClients final : public game::bodies::BodyClients {
  public:
    SlotBodyClients(const ServerStateCod1& server, const game::wire::WireProtocol& protocol)
        : server_(server), protocol_(protocol) {}
    std::optional<game::wire::NetfieldValues> player_entity_state(std::uint32_t client) override {
        if (client >= server_.slots.size() || !server_.slots[client] || !server_.slots[client]->player) {
            return std::nullopt;
        }
        const ClientSlotCod1& slot = *server_.slots[client];
        return fill_entity_state_fields(slot, protocol_, client, slot.command_time[0]).values;
    }

  private:
    const ServerStateCod1& server_;
    const game::wire::WireProtocol& protocol_;
};

class LevelFrameEntitySources final : public FrameEntitySourcesCod1 {
  public:
    std::vector<game::wire::EntityStateRecord> body_states(ServerStateCod1& server) const override {
        std::vector<game::wire::EntityStateRecord> out;
        if (!server.level || !server.level->state) return out;
        game::level::LevelState& host = *server.level->state;
        const game::wire::WireProtocol& protocol =
            game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number));
        SlotBodyClients clients(server, protocol);
        const world::CollisionWorld* world =
            server.game_world.level_world ? &server.game_world.level_world->collision : nullptr;
        game::bodies::body_entity_state(host.body_queue, clients, protocol, world);
        const game::entity::EntityTable& table = host.table();
        for (const std::optional<game::bodies::BodyRecord>& record : host.body_queue.records) {
            if (!record) continue;
            const std::uint32_t number = record->state.number;
            if (table.get(number, table.generation(number)) == nullptr) continue;
            out.push_back(record->state);
        }
        return out;
    }
    std::vector<game::wire::EntityStateRecord> missile_states(ServerStateCod1& server) const override {
        if (!server.level) return {};
        return missile_states_cod1(*server.level, server.protocol.number);
    }
    std::vector<game::wire::EntityStateRecord> test_entity_states(ServerStateCod1& server) const override {
        return test_entity_states_cod1(server);
    }
    std::optional<float> cull_distance_squared(ServerStateCod1& server) const override {
        if (!server.level || !server.level->state) return std::nullopt;
        game::level::LevelState& host = *server.level->state;
        const std::vector<std::string>& table = host.configstrings().table;
        const std::uint32_t index = host.configstring_layout().fog_index;
        if (index >= table.size()) return std::nullopt;
        return cull_distance_from_fog_cod1(table[index]);
    }
    // The game keeps no per-entity network table (nothing in CoD1 or UO
    // gives an entity such a record), so no entry qualifies and the list is
    // empty.
    std::vector<EntityNetRecord> net_records(ServerStateCod1&) const override { return {}; }
    std::vector<game::entity::Attachment> client_attachments(ServerStateCod1& server,
                                                             std::uint32_t number) const override {
        if (!server.level || !server.level->state) return {};
        gsc::vm::ThrowawayCtx scratch(server.level->vm);
        return attachment_config_indices(*server.level->state, scratch.ctx, number, server.protocol.number);
    }
};

bool fog_word(std::string_view word, float& out) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<float> cull_distance_from_fog_cod1(std::string_view text) {
    std::array<float, 7> numbers{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < numbers.size()) {
        while (at < text.size() && is_fog_space(text[at])) ++at;
        if (at == text.size()) break;
        std::size_t end = at;
        while (end < text.size() && !is_fog_space(text[end])) ++end;
        if (!fog_word(text.substr(at, end - at), numbers[count])) break;
        ++count;
        at = end;
    }
    if (count != numbers.size() || !(numbers[2] >= 1.0f)) return std::nullopt;
    const float distance = (numbers[1] - numbers[0]) + numbers[0];
    const float squared = distance * distance;
    if (squared == 0.0f) return std::nullopt;
    return squared;
}

std::vector<game::wire::EntityStateRecord> test_entity_states_cod1(const ServerStateCod1& server) {
    const std::uint64_t count = std::min<std::uint64_t>(server.settings.test_entities, MOST_TEST_ENTITIES);
    if (count == 0) return {};
    const auto end = static_cast<std::uint32_t>(count);
    // The last one leaves the stream for the last 2 s of every 8 s.
    const std::int32_t phase =
        ((server.server_time % TEST_ENTITY_CYCLE) + TEST_ENTITY_CYCLE) % TEST_ENTITY_CYCLE;
    const std::optional<std::uint32_t> skip = phase > TEST_ENTITY_CYCLE - TEST_ENTITY_GAP - 1
                                                  ? std::optional<std::uint32_t>(end - 1)
                                                  : std::nullopt;
    const math::Vec3 base =
        server.game_world.level_world ? server.game_world.level_world->spawn_point.origin : math::Vec3{};
    return collect_test_entity_states(
        0, end, skip, base,
        game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number)),
        server.server_time);
}

const FrameEntitySourcesCod1& level_frame_entity_sources_cod1() {
    static const LevelFrameEntitySources sources;
    return sources;
}

namespace {

// The client-state rows every frame writes for every client, found once
// rather than by name per client: the team, the model, the eight words of
// the name, then the first six attachments (as many as the tables hold),
// model and tag by turns.
constexpr std::size_t LISTED_ATTACHMENTS = 6;
constexpr net::FieldNames<10 + 2 * LISTED_ATTACHMENTS> CLIENT_STATE_FIELD_NAMES{{"team",
                                                                                 "modelindex",
                                                                                 "name[0]",
                                                                                 "name[4]",
                                                                                 "name[8]",
                                                                                 "name[12]",
                                                                                 "name[16]",
                                                                                 "name[20]",
                                                                                 "name[24]",
                                                                                 "name[28]",
                                                                                 "attachModelIndex[0]",
                                                                                 "attachTagIndex[0]",
                                                                                 "attachModelIndex[1]",
                                                                                 "attachTagIndex[1]",
                                                                                 "attachModelIndex[2]",
                                                                                 "attachTagIndex[2]",
                                                                                 "attachModelIndex[3]",
                                                                                 "attachTagIndex[3]",
                                                                                 "attachModelIndex[4]",
                                                                                 "attachTagIndex[4]",
                                                                                 "attachModelIndex[5]",
                                                                                 "attachTagIndex[5]"}};
constexpr std::size_t FIRST_NAME_FIELD = CLIENT_STATE_FIELD_NAMES.id("name[0]");
constexpr std::size_t FIRST_ATTACHMENT_FIELD = CLIENT_STATE_FIELD_NAMES.id("attachModelIndex[0]");

}  // namespace

std::vector<std::uint32_t> client_state_words(const game::wire::WireProtocol& protocol,
                                              const ClientStateInputs& inputs, std::string_view name) {
    std::vector<std::uint32_t> words;
    client_state_words_into(protocol, inputs, name, words);
    return words;
}

void client_state_words_into(const game::wire::WireProtocol& protocol, const ClientStateInputs& inputs,
                             std::string_view name, std::vector<std::uint32_t>& words) {
    if (protocol.cod1_set == nullptr) internal_error("CoD1 client states on a protocol without CoD1 tables");
    const net::NetFieldTable table = protocol.cod1_set->client;
    const net::NamedRows<CLIENT_STATE_FIELD_NAMES.size()> rows =
        net::named_rows<CLIENT_STATE_FIELD_NAMES>(table);
    words.assign(table.size(), 0);
    rows.set(words, CLIENT_STATE_FIELD_NAMES.id("team"), inputs.team);
    std::array<unsigned char, CLIENT_NAME_BYTES> bytes{};
    std::memcpy(bytes.data(), name.data(), std::min(name.size(), CLIENT_NAME_BYTES - 1));
    for (std::size_t i = 0; i < CLIENT_NAME_BYTES; i += 4) {
        rows.set(words, FIRST_NAME_FIELD + i / 4, ByteCursor::load_u32(bytes.data() + i));
    }
    rows.set(words, CLIENT_STATE_FIELD_NAMES.id("modelindex"), inputs.model_index);
    for (std::size_t n = 0; n < inputs.attachments.size(); ++n) {
        if (n < LISTED_ATTACHMENTS) {
            rows.set(words, FIRST_ATTACHMENT_FIELD + 2 * n, inputs.attachments[n].model);
            rows.set(words, FIRST_ATTACHMENT_FIELD + 2 * n + 1, inputs.attachments[n].tag);
            continue;
        }
        set_client_field(words, table, net::FieldName("attachModelIndex[{}]", n),
                         inputs.attachments[n].model);
        set_client_field(words, table, net::FieldName("attachTagIndex[{}]", n), inputs.attachments[n].tag);
    }
}

namespace {

std::shared_ptr<FrameEntityStates> build_frame_states(ServerStateCod1& server,
                                                      const FrameEntitySourcesCod1& sources,
                                                      const FrameEntityStates* last);

// The state of `number` in either group of `last`; none when it has none.
const FrameEntityState* last_state_of(const FrameEntityStates& last, std::uint32_t number) {
    if (const auto it = last.culled.find(number); it != last.culled.end()) return &it->second;
    if (const auto it = last.always.find(number); it != last.always.end()) return &it->second;
    return nullptr;
}

bool same_inputs(const ClientStateInputs& a, const ClientStateInputs& b) {
    return a.team == b.team && a.model_index == b.model_index &&
           std::equal(a.attachments.begin(), a.attachments.end(), b.attachments.begin(), b.attachments.end(),
                      [](const game::entity::Attachment& x, const game::entity::Attachment& y) {
                          return x.model == y.model && x.tag == y.tag;
                      });
}

bool same_values(const game::wire::SharedValues& a, const game::wire::SharedValues& b) {
    return a == b || (a && b && *a == *b);
}

void share_unchanged_group(FrameStateMap& group, const FrameEntityStates& last) {
    for (auto& [number, state] : group) {
        const FrameEntityState* before = last_state_of(last, number);
        if (before == nullptr) continue;
        // Under the protocols whose wire numbering is the game's, one list
        // serves both; one compare then does.
        if (state.built == state.converted && before->built == before->converted) {
            if (same_values(state.converted, before->converted))
                state.built = state.converted = before->converted;
            continue;
        }
        if (same_values(state.converted, before->converted)) state.converted = before->converted;
        if (same_values(state.built, before->built)) state.built = before->built;
    }
}

}  // namespace

void share_unchanged_states_cod1(FrameEntityStates& next, const FrameEntityStates& last) {
    share_unchanged_group(next.culled, last);
    share_unchanged_group(next.always, last);
    if (!next.client_states || !last.client_states || next.client_states == last.client_states) return;
    auto clients = std::make_shared<ClientStateMap>(*next.client_states);
    for (auto& [number, words] : *clients) {
        const auto before = last.client_states->find(number);
        if (before != last.client_states->end() && before->second == words) words = before->second;
    }
    next.client_states = std::move(clients);
}

std::shared_ptr<const FrameEntityStates> build_frame_entity_states_cod1(ServerStateCod1& server,
                                                                        const FrameEntitySourcesCod1& sources,
                                                                        const FrameEntityStates* last) {
    return build_frame_states(server, sources, last);
}

namespace {

// Makes states over the words a frame builds, each sharing the words of its
// number's state in `last` where they are equal, as
// `share_unchanged_states_cod1` would after the build, so that an unchanged
// state costs no new list.
class StateMaker {
  public:
    StateMaker(const game::wire::WireProtocol& protocol, const FrameEntityStates* last,
               std::vector<std::uint32_t>& converted, WordListPool& lists)
        : protocol_(protocol), last_(last), converted_(converted), lists_(lists) {}

    FrameEntityState state(std::uint32_t number, const game::wire::NetfieldValues& values) {
        return make(number, values, last_ != nullptr ? last_state_of(*last_, number) : nullptr);
    }
    // A temp entity's state, sharing the words of the same number's temp
    // state in `last` where they are equal. A queued event keeps its place
    // in the queue from frame to frame (later ones go at the end, and a
    // freed one leaves the rest in order), so the walk over last's temp
    // states goes on from the one matched before: a queue that only grew
    // looks at each of last's states once.
    FrameEntityState temp(std::uint32_t number, const game::wire::NetfieldValues& values) {
        return make(number, values, last_temp_of(number));
    }

  private:
    const FrameEntityState* last_temp_of(std::uint32_t number) {
        if (last_ == nullptr) return nullptr;
        const std::vector<TargetedState>& before = last_->targeted;
        for (std::size_t k = next_temp_; k < before.size(); ++k) {
            if (before[k].state.number != number) continue;
            next_temp_ = k + 1;
            return &before[k].state;
        }
        return nullptr;
    }

    FrameEntityState make(std::uint32_t number, const game::wire::NetfieldValues& values,
                          const FrameEntityState* before) {
        // Under the protocols whose wire numbering is the game's, one list
        // serves both.
        const bool one = protocol_.event_base == 12;
        const game::wire::NetfieldValues* wire = &values;
        if (!one) {
            converted_.assign(values.begin(), values.end());
            game::wire::convert_entity_state_for_protocol(protocol_, converted_);
            wire = &converted_;
        }
        FrameEntityState out{number, nullptr, nullptr};
        if (before != nullptr) {
            if (one && before->built == before->converted) {
                if (before->converted && *before->converted == values) {
                    return FrameEntityState{number, before->converted, before->converted};
                }
            } else {
                if (before->converted && *before->converted == *wire) out.converted = before->converted;
                if (before->built && *before->built == values) out.built = before->built;
            }
        }
        if (one) {
            if (!out.built || !out.converted) {
                game::wire::SharedValues shared = lists_.take(values);
                if (!out.built) out.built = shared;
                if (!out.converted) out.converted = std::move(shared);
            }
            return out;
        }
        if (!out.built) out.built = lists_.take(values);
        if (!out.converted) out.converted = lists_.take(*wire);
        return out;
    }

    const game::wire::WireProtocol& protocol_;
    const FrameEntityStates* last_;
    std::vector<std::uint32_t>& converted_;
    WordListPool& lists_;
    // Where the walk over last's temp states goes on from.
    std::size_t next_temp_ = 0;
};

void add_states(FrameStateMap& map, const std::vector<game::wire::EntityStateRecord>& records,
                StateMaker& make) {
    for (const game::wire::EntityStateRecord& r : records)
        map.insert_or_assign(r.number, make.state(r.number, r.values));
}

// One of `held` that nothing else holds (nor is `last`), to build over;
// otherwise a new one, kept in `held` in place of the oldest once it holds
// `most_held`. The look starts at `next`, just past the one taken last:
// they are let go of in the order they were built, so the first looked at is
// mostly free, and the counts of the rest, each on a line of its own, are
// not read.
template <typename T>
std::shared_ptr<T> spare_of(std::vector<std::shared_ptr<T>>& held, const void* last, std::size_t most_held,
                            std::size_t& next) {
    for (std::size_t n = 0; n < held.size(); ++n) {
        const std::size_t k = (next + n) % held.size();
        std::shared_ptr<T>& one = held[k];
        if (one.use_count() == 1 && one.get() != last) {
            next = k + 1;
            return one;
        }
    }
    auto made = std::make_shared<T>();
    if (held.size() == most_held) held.erase(held.begin());
    held.push_back(made);
    next = held.size();
    return made;
}

// Whether every slot's client state would be taken from the frame built
// last as it stands, that frame holding `built` states: each slot with a
// player built last from the very inputs it has now, and no other slot
// built.
bool same_client_inputs(const ServerStateCod1& server, const game::wire::WireProtocol& protocol,
                        const FrameStatesSpareCod1& spare, std::size_t built) {
    if (spare.built_inputs.size() != server.slots.size()) return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        const FrameStatesSpareCod1::BuiltClientState& made = spare.built_inputs[i];
        if (!slot || !slot->player) {
            if (made.built) return false;
            continue;
        }
        if (!made.built || made.protocol != &protocol || !same_inputs(made.inputs, spare.entries[i]) ||
            made.name != slot->name)
            return false;
        ++count;
    }
    return count == built;
}

// The frame's client states into a list of their own, each taken from
// `last` where it holds the same words.
void build_client_states(const ServerStateCod1& server, const game::wire::WireProtocol& protocol,
                         bool last_built_here, const FrameEntityStates* last, FrameStatesSpareCod1& spare,
                         FrameEntityStates& frame) {
    // Every client's frame of the server frame shares its client list, and
    // a client's ring keeps its frames for FRAME_TIMES_COD1 messages: as
    // many lists as that are held at once (one more for each frame kept
    // that nothing else holds yet), and the oldest is free again.
    std::shared_ptr<ClientStateMap> clients =
        spare_of(spare.client_maps, last != nullptr ? last->client_states.get() : nullptr, FRAME_TIMES_COD1 + 8,
                 spare.next_client_map);
    clients->clear();
    spare.built_inputs.resize(server.slots.size());
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        FrameStatesSpareCod1::BuiltClientState& built = spare.built_inputs[i];
        if (!slot || !slot->player) {
            built.built = false;
            continue;
        }
        const auto number = static_cast<std::uint32_t>(i);
        const ClientStateInputs& inputs = spare.entries[i];
        if (last_built_here && built.built && built.protocol == &protocol &&
            same_inputs(built.inputs, inputs) && built.name == slot->name) {
            const auto before = last->client_states->find(number);
            if (before != last->client_states->end()) {
                clients->emplace(number, before->second);
                continue;
            }
        }
        built.built = false;
        client_state_words_into(protocol, inputs, slot->name, spare.words);
        bool shared = false;
        if (last != nullptr && last->client_states) {
            const auto before = last->client_states->find(number);
            if (before != last->client_states->end() && before->second == spare.words) {
                clients->emplace(number, before->second);
                shared = true;
            }
        }
        if (!shared) clients->emplace(number, brov::cod1::StateWords(spare.words));
        built.protocol = &protocol;
        built.inputs.team = inputs.team;
        built.inputs.model_index = inputs.model_index;
        built.inputs.attachments.assign(inputs.attachments.begin(), inputs.attachments.end());
        built.name.assign(slot->name);
        built.built = true;
    }
    frame.client_states = std::move(clients);
}

std::shared_ptr<FrameEntityStates> build_frame_states(ServerStateCod1& server,
                                                      const FrameEntitySourcesCod1& sources,
                                                      const FrameEntityStates* last) {
    const game::wire::WireProtocol& protocol =
        game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number));
    FrameStatesSpareCod1& spare = server.snapshots.frame_spare;
    // A client's ring keeps the frame its entry was built from for
    // FRAME_TIMES_COD1 messages: as many frames as that are held at once,
    // and the oldest is free again, to build over rather than make anew.
    std::shared_ptr<FrameEntityStates> frame =
        spare_of(spare.frames, last, FRAME_TIMES_COD1 + 4, spare.next_frame);
    // Its client states go first, so that their list is free to build over.
    frame->client_states.reset();
    frame->targeted.clear();
    frame->cull_distance_on = false;
    frame->cull_distance_squared = 0.0f;
    frame->culled.clear();
    frame->always.clear();
    frame->records.clear();
    frame->game_time = server.server_time;
    // The record was just cleared: the lists its last build took and no
    // other frame shares came free, and are taken first.
    spare.lists.begin_frame(frame.get());
    StateMaker make(protocol, last, spare.converted, spare.lists);

    client_entries(server, sources, spare.entries);
    // A client whose state in `last` was built from the very inputs it has
    // now takes last's words as they stand, unbuilt. The frame built last is
    // held weakly: made by `make_shared`, its room stays taken while a weak
    // count stands, so no other frame can come at its address meanwhile.
    const bool last_built_here = last != nullptr && last->client_states && !spare.inputs_frame.expired() &&
                                 spare.inputs_frame.lock().get() == last;
    spare.inputs_frame.reset();
    // When every client's state would be taken so, last's list is this
    // frame's as it stands: no list is filled, and a delta between the two
    // frames finds the one list on both sides.
    if (last_built_here && same_client_inputs(server, protocol, spare, last->client_states->size())) {
        frame->client_states = last->client_states;
    } else {
        build_client_states(server, protocol, last_built_here, last, spare, *frame);
    }
    spare.inputs_frame = frame;

    if (!server.level || !server.level->state) return frame;
    game::script::Level& level = *server.level;
    game::level::LevelState& host = *level.state;
    const game::entity::EntityTable& table = host.table();

    const game::vehicle::VehicleStateSources vehicle_sources(host.vehicles);
    const std::size_t count = game::entity_states::collect_entity_states_into(
        level.vm.atoms(), level.vm.heap(), host, protocol, vehicle_sources, spare.records);
    for (std::size_t k = 0; k < count; ++k) {
        game::wire::EntityStateRecord& record = spare.records[k];
        // HUD elements keep no event ring.
        if (record.number < game::entity::FIRST_HUD) {
            if (const game::entity::GameEntity* e =
                    table.get(record.number, table.generation(record.number))) {
                game::script::write_event_sequence(*e, protocol.entity, record.values);
            }
        }
        frame->culled.insert_or_assign(record.number, make.state(record.number, record.values));
    }
    add_states(frame->culled, sources.test_entity_states(server), make);
    add_states(frame->culled, sources.body_states(server), make);
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        if (!slot || !slot->player || slot->player->session() != LifeState::Playing) continue;
        const auto number = static_cast<std::uint32_t>(i);
        if (player_hidden(table, number)) continue;
        // The end of the frame made these words already unless the player
        // changed since.
        game::cod1::KeptPlayerEntityWordsCod1& kept = game::cod1::published_player(*server.level, i).entity_words;
        const game::wire::NetfieldValues& words =
            game::cod1::kept_player_entity_words_cod1(*slot, protocol, number, slot->command_time[0], kept);
        frame->culled.insert_or_assign(number, make.state(number, words));
    }

    game::temp_entity::TempEntityStates& temps = spare.temps;
    const std::size_t temp_count =
        game::temp_entity::build_temp_entity_states_into(host.temp_events.entities, protocol, temps);
    // The list's room grows by half again past the most it held, so that a
    // queue whose length creeps from frame to frame (and the frames built
    // over in turn) stops reallocating once it has seen about the longest.
    if (frame->targeted.capacity() < temp_count) frame->targeted.reserve(temp_count + temp_count / 2 + 16);
    for (std::size_t i = 0; i < temp_count; ++i) {
        auto& [number, record] = temps.states[i];
        const TargetRule rule{static_cast<std::uint32_t>(temps.headers[i][0]), temps.headers[i][1]};
        frame->targeted.push_back(TargetedState{rule, make.temp(number, record.values)});
    }

    // A missile is sent by its own state only.
    const std::vector<game::wire::EntityStateRecord> missiles = sources.missile_states(server);
    for (const game::wire::EntityStateRecord& r : missiles) frame->culled.erase(r.number);
    add_states(frame->always, missiles, make);
    frame->culled.erase_if([&](FrameStateMap::value_type& entry) {
        const game::entity::GameEntity* e = entry.first < game::entity::FIRST_HUD
                                                ? table.get(entry.first, table.generation(entry.first))
                                                : nullptr;
        if (e == nullptr || !broadcast_now(*e, frame->game_time)) return false;
        frame->always.insert_or_assign(entry.first, std::move(entry.second));
        return true;
    });

    // A tank's driver sits inside it: nobody sees the driver.
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        if (!slot || !slot->player || !slot->player->vehicle_link) continue;
        const VehicleLinkCod1& link = *slot->player->vehicle_link;
        if (link.vehicle_type == VEHICLE_TANK && link.seat == SEAT_DRIVER) {
            frame->culled.erase(static_cast<std::uint32_t>(i));
        }
    }

    if (server.protocol.number != 1) {
        if (const std::optional<float> limit = sources.cull_distance_squared(server)) {
            frame->cull_distance_on = *limit != 0.0f;
            frame->cull_distance_squared = *limit;
        }
    }
    frame->records = sources.net_records(server);
    return frame;
}

}  // namespace

}  // namespace brov::hosts::cod1

/*
 * Runs the client life cycle of a loaded level and routes vote commands to the level's scripts or
 * to the engine's vote. Events wait in the level state's queue; a consumer swaps the whole queue
 * out and hands each event to the connect, begin or disconnect path. These find the entity by slot
 * and current generation, then start a callback thread or notify the entity. The words of a vote
 * call pass a per-client budget and the VM's atom cap before scripts hear them. Connect must come
 * before begin, which needs the entity that connect makes.
 */
#include "game/script/clients.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "game/commands/vote.h"
#include "game/area/area_tree.h"
#include "game/entity/hud_slab.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "platform/tick_profile.h"

namespace brov::game::script {

namespace {

constexpr std::string_view CLIENTS_TARGET = "brov_server::game::script::clients";
constexpr std::string_view HOST_TARGET = "brov_server::game::host";

// The slot's entity when it is in use and carries client fields.
std::optional<entity::EntityHandle> client_entity(Level& level, std::uint32_t client) {
    entity::EntityTable& table = level.state->table();
    // The range check comes first because numbers from the slot count up belong to other entities.
    if (client >= entity::CLIENT_SLOT_COUNT) return std::nullopt;
    const std::uint32_t generation = table.generation(client);
    const entity::GameEntity* e = table.get(client, generation);
    if (!e || !e->is_client()) return std::nullopt;
    return entity::EntityHandle{client, generation};
}

void notify_client(Level& level, entity::EntityHandle h, std::string_view event, std::span<const gsc::Value> args) {
    const gsc::Atom atom = level.vm.atoms().intern_atom(event);
    level.vm.flush_notifies_clients(h.number, h.generation, atom, args);
}

void run_connect(Level& level, std::uint32_t client, std::string_view name) {
    std::optional<entity::EntityHandle> h;
    {
        // The scratch context lives only in this block, so it is gone before the callback thread
        // starts on the same VM.
        ThrowawayCtx scratch(level.vm);
        h = spawn_client_entity(level, scratch.ctx, client, name);
    }
    if (h) start_client_callback(level, "CodeCallback_PlayerConnect", h->number, h->generation);
}

void run_begin(Level& level, std::uint32_t client) {
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        notify_client(level, *h, "begin", {});
    } else {
        log::warn(CLIENTS_TARGET, "client {}: begin with no entity, connect never ran", client);
    }
}

// The order matters: scripts are told while the entity still exists, then its threads end, then
// its link and the references to it go, and the slot is freed last. A slot without an entity skips
// the script steps but is still cleaned up and freed.
void run_disconnect(Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        gsc::AtomTable& atoms = level.vm.atoms();
        const std::vector<gsc::Value> args{gsc::Value::string(atoms.intern_exact("-1")),
                                           gsc::Value::string(atoms.intern_exact("disconnect"))};
        // A thread waiting on "menuresponse" gets menu "-1" and response "disconnect". It goes on
        // at the next pass, after the callback below has run to its first wait.
        notify_client(level, *h, "menuresponse", args);
    }
    // Dropped so that the next player to connect in this slot does not inherit the saved entries.
    if (client < level.saved_pers.size()) level.saved_pers[client].reset();
    entity::release_client_hud_elems(state.table().hud_slab(), client);
    if (const std::optional<entity::EntityHandle> h = client_entity(level, client)) {
        start_client_callback(level, "CodeCallback_PlayerDisconnect", h->number, h->generation);
        // Has to follow the callback: that thread also runs on the player, so whatever it would do
        // after its first wait is cut off here.
        level.vm.end_threads_of_receiver(gsc::Receiver::entity(gsc::EntId{h->number, h->generation}));
    }
    if (client < state.geometry.area_tree.links.size()) area::area_unlink_entity(state.geometry.area_tree, client);
    // A number past the client slots is another entity's (64 is the first
    // body): its references are not the leaving client's to clear.
    if (client < entity::CLIENT_SLOT_COUNT) state.table().reset_references_to(client);
    // Comes last because the steps above find the entity through the slot's current generation,
    // and freeing moves that on.
    state.table().free_client_slot(client);
}

// Whether the cvar is present, not empty and reads 0.
bool cvar_reads_zero(const CvarStore& cvars, std::string_view name) {
    // A missing or empty cvar gives false, which falls both ways for the callers: with
    // "g_oldVoting" unset the engine votes, with "g_allowVote" unset votes are allowed.
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar != nullptr && !cvar->value.empty() && parse_int_lenient(cvar->value) == 0;
}

bool is_vote_word(std::string_view word) { return word.size() == 4 && equal_folded(word, "vote"); }

std::vector<commands::CommandReply> script_vote_refusal(std::uint32_t client, std::string_view key) {
    return {commands::CommandReply{commands::ReplyTo::Client, client, commands::e_reply(key)}};
}

}  // namespace

std::vector<commands::CommandReply> handle_callvote_command(Level& level, std::uint32_t client,
                                                            std::span<const std::string> words,
                                                            std::int32_t vote_clock) {
    level::LevelState& state = *level.state;
    if (!state.rules().script_voting || !cvar_reads_zero(state.cvars(), "g_oldVoting")) {
        ThrowawayCtx scratch(level.vm);
        return commands::dispatch_vote(state, scratch.ctx, client, words, vote_clock);
    }
    // Answers are handled before the checks below, so they reach the scripts whatever g_allowVote
    // reads. They also skip the string budget, since only the fixed words yes and no are passed
    // on.
    if (!words.empty() && is_vote_word(words[0])) {
        const bool yes = words.size() > 1 && commands::vote_answer_is_yes(words[1]);
        const std::string answer[] = {yes ? "yes" : "no"};
        notify_client_event(level, client, "vote", answer);
        return {};
    }
    if (cvar_reads_zero(state.cvars(), "g_allowVote")) return script_vote_refusal(client, "GAME_VOTINGNOTENABLED");
    const std::size_t in_use = static_cast<std::size_t>(
        std::count_if(state.clients.records.begin(), state.clients.records.end(), [](const host::ClientGameState& c) { return c.in_use(); }));
    if (in_use < state.rules().script_vote_min_players) {
        return script_vote_refusal(client, "GAME_VOTINGNOTENOUGHPLAYERS");
    }
    // Three texts go out however many words came, padded with empty ones. Words past the fourth
    // are not copied, and so not checked either.
    std::vector<std::string> texts(3);
    for (std::size_t i = 0; i < 3 && i + 1 < words.size(); ++i) texts[i] = words[i + 1];
    const auto has = [&](auto bad) { return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                                         return std::any_of(t.begin(), t.end(), bad);
                                     }); };
    // The cast keeps bytes from 0x80 up out of the control range; where char is signed they would
    // compare as negative and be refused.
    if (has([](char c) { return c == ';'; }) || has([](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return script_vote_refusal(client, "GAME_INVALIDVOTESTRING");
    }
    // Has to run before the notify, which enters the texts as atoms; after it they would count as
    // known and cost nothing.
    if (!client_text_command_event(level, client, texts)) return {};
    notify_client_event(level, client, "call_vote", texts);
    return {};
}

void notify_client_event(Level& level, std::uint32_t number, std::string_view event,
                         std::span<const std::string> texts) {
    const std::optional<entity::EntityHandle> h = client_entity(level, number);
    if (!h) return;
    gsc::AtomTable& atoms = level.vm.atoms();
    const std::uint64_t cap = level.vm.settings().max_atom_bytes;
    std::vector<gsc::Value> args;
    args.reserve(texts.size());
    for (const std::string& t : texts) {
        // One text that does not fit drops the whole notify, so scripts never get a shortened
        // argument list. A text that is already an atom passes even at the cap.
        if (atoms.total_bytes() + t.size() > cap && !atoms.lookup_exact(t)) return;
        args.push_back(gsc::Value::string(atoms.intern_temporary(t)));
    }
    notify_client(level, *h, event, args);
}

bool client_text_command_event(Level& level, std::uint32_t client, std::span<const std::string> texts) {
    gsc::AtomTable& atoms = level.vm.atoms();
    std::uint64_t sum = 0;
    for (const std::string& t : texts) {
        if (!atoms.contains(t)) sum += t.empty() ? 1 : t.size();
    }
    // Known texts pass even when the budget is used up, and no budget entry is made for the
    // client.
    if (sum == 0) return true;
    ClientStringBudget& budget = level.string_budgets[client];
    // A refused sum is not charged, so a shorter text may still fit later: with 65530 bytes used,
    // 6 more pass and 7 are refused.
    if (budget.bytes + sum <= CLIENT_STRING_BUDGET) {
        budget.bytes += sum;
        return true;
    }
    if (!budget.warned) {
        budget.warned = true;
        log::warn(CLIENTS_TARGET,
                  "client {}: past {} bytes of new script strings this level; its menu answers and votes "
                  "with new text are dropped",
                  client, CLIENT_STRING_BUDGET);
    }
    return false;
}

void queue_client_event(Level& level, ClientEvent event) { level.state->clients.events.push_back(std::move(event)); }

Status start_callback_thread(Level& level, std::string_view file, std::string_view function, gsc::Receiver self,
                             std::vector<gsc::Value> args) {
    return start_callback_thread_over(level, file, function, self, args);
}

Status start_callback_thread_over(Level& level, std::string_view file, std::string_view function,
                                  gsc::Receiver self, std::vector<gsc::Value>& args) {
    gsc::vm::Vm& vm = level.vm;
    const gsc::FuncRef ref = vm.intern_func_ref(file, function);
    // Checked before anything is appended, so a failure leaves the caller's list as it was.
    if (!vm.find_function(ref.file, ref.name)) return make_error("{}.gsc defines no {}()", file, function);
    // An exact comparison: a path that differs only in letter case can still reach the function,
    // but its thread gets no extra arguments.
    if (file == CALLBACK_FILE) level.state->append_extra_callback_args(function, args);
    vm.start_thread_reading(*level.state, ref.file, ref.name, self, args);
    return ok();
}

void start_client_callback(Level& level, std::string_view callback, std::uint32_t number,
                           std::uint32_t generation) {
    const Status started =
        start_callback_thread(level, CALLBACK_FILE, callback, gsc::Receiver::entity(gsc::EntId{number, generation}), {});
    if (!started) log::error(CLIENTS_TARGET, "gsc: {}", started.error().joined());
}

void start_client_connect_scripts(Level& level, const ClientEvent& event) {
    switch (event.kind) {
        case ClientEventKind::Connect: run_connect(level, event.client, event.name); return;
        case ClientEventKind::Begin: run_begin(level, event.client); return;
        case ClientEventKind::Disconnect: run_disconnect(level, event.client); return;
    }
}

void run_client_events(Level& level) {
    platform::ProfileScope span("threads/client events");
    std::vector<ClientEvent> events = std::exchange(level.state->clients.events, {});
    for (const ClientEvent& e : events) start_client_connect_scripts(level, e);
}

void flush_client_callbacks(Level& level, std::uint32_t client) {
    std::vector<ClientEvent> events = std::exchange(level.state->clients.events, {});
    for (const ClientEvent& e : events) start_client_connect_scripts(level, e);
    // Comes after the queued events, so a client dropped before its connect was handled still gets
    // the connect callback before the disconnect one.
    run_disconnect(level, client);
}

std::optional<entity::EntityHandle> spawn_client_entity(Level& level, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                                        std::string_view name) {
    std::optional<gsc::vm::LiftedTree> saved;
    // Taken out, not copied: the entries serve one connect and are gone from the level even if the
    // set-up then fails.
    if (client < level.saved_pers.size()) saved = std::exchange(level.saved_pers[client], std::nullopt);
    return spawn_client_entity_in(*level.state, ctx, client, name, saved ? &*saved : nullptr);
}

std::optional<entity::EntityHandle> spawn_client_entity_in(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::uint32_t client, std::string_view name,
                                                           const gsc::vm::LiftedTree* saved) {
    const Cvar* speed = cvar_find(state.cvars(), "g_speed");
    const std::int32_t g_speed = speed ? parse_int_lenient(speed->value) : 0;

    // A new record replaces the old one, so only the slot's state, state value and player height
    // carry over from before; health, for one, starts at its default again.
    if (host::ClientGameState* old = state.client_record(client)) {
        host::ClientGameState fresh;
        fresh.state = old->state;
        fresh.state_value = old->state_value;
        fresh.player_height = old->player_height;
        fresh.max_speed = g_speed;
        // Chat, votes and the scoreboard read the name from here.
        fresh.name = std::string(name);
        *old = std::move(fresh);
        ++state.clients.connection_fact_writes;
    }
    // If the slot still holds a client entity, its area link is blanked and the tree told of the
    // change before the entity is set up anew, so old bounds and contents do not stay behind.
    const entity::GameEntity* current =
        client < entity::CLIENT_SLOT_COUNT ? state.table().get(client, state.table().generation(client)) : nullptr;
    if (current != nullptr && current->is_client() && client < state.geometry.area_tree.links.size()) {
        area::AreaLink& link = state.geometry.area_tree.links[client];
        link.absmin = {};
        link.absmax = {};
        link.contents = 0;
        area::area_tree_changed(state.geometry.area_tree);
    }

    Result<entity::EntityHandle> made = state.table().init_client_entity(ctx, client, saved);
    if (!made) {
        log::error(HOST_TARGET, "client {}: no entity: {}", client, made.error().joined());
        return std::nullopt;
    }
    const entity::EntityHandle h = *made;
    const gsc::Value value = gsc::Value::string(ctx.intern_exact(name));
    // A refused name is only logged; the handle is still returned, so the connect callback runs
    // all the same.
    if (std::optional<gsc::VmError> refused =
            fields::host_set_field_unchecked(state, ctx, h.number, h.generation, ctx.atoms().intern_atom("name"), value)) {
        log::error(HOST_TARGET, "client {}: name not set: {}", client, refused->text());
    }
    return h;
}

}  // namespace brov::game::script

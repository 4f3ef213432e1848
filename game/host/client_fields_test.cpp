#include "game/host/client_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/fields/tables.h"
#include "game/host/game_host_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"

namespace brov::game::host {
namespace {

using entity::EntityHandle;
using gsc::Value;

class ClientFieldsTest : public ::testing::Test {
protected:
    void set(EntityHandle h, std::string_view field, const Value& v) {
        f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom(field), v);
    }

    testing::HostFixture f{RULES_COD2};
    EntityHandle client = *f.table().init_client_entity(f.ctx, 5, nullptr);
    EntityHandle ordinary = f.spawn();
};

TEST_F(ClientFieldsTest, OnlyLiveClientsHaveAHandle) {
    EXPECT_EQ(live_client_handle(*f.host, 5), client);
    EXPECT_EQ(live_client_handle(*f.host, ordinary.number), std::nullopt);
    EXPECT_EQ(live_client_handle(*f.host, 6), std::nullopt);
    EXPECT_EQ(live_client_handle(*f.host, 1500), std::nullopt);
    f.table().free_client_slot(5);
    EXPECT_EQ(live_client_handle(*f.host, 5), std::nullopt);
}

TEST_F(ClientFieldsTest, SessionTeamsCompareExactly) {
    struct Case {
        const char* team;
        std::uint8_t expected;
    };
    for (const Case c : {Case{"none", 0}, Case{"axis", 1}, Case{"allies", 2}, Case{"Axis", 3}, Case{"", 3}}) {
        SCOPED_TRACE(c.team);
        set(client, "sessionteam", f.str(c.team));
        EXPECT_EQ(read_client_session_team(*f.host, f.ctx, 5), c.expected);
    }
    EXPECT_EQ(read_client_session_team(*f.host, f.ctx, ordinary.number), 3);
}

TEST_F(ClientFieldsTest, SessionStateReadsTheThreeFields) {
    // A fresh client: spectator, spectatorclient -1, archivetime 0.0.
    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, 5),
              (ClientSessionState{entity::SessionState::Spectator, -1, 0, 0}));

    set(client, "sessionstate", f.str("dead"));
    set(client, "spectatorclient", Value::integer(-7));
    // Scripts write seconds; the cell keeps milliseconds.
    set(client, "archivetime", Value::number(0.25f));
    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, 5),
              (ClientSessionState{entity::SessionState::Dead, -7, 250, 0}));

    set(client, "spectatorclient", Value());
    set(client, "sessionstate", Value());
    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, 5),
              (ClientSessionState{entity::SessionState::None, -1, 250, 0}));

    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, ordinary.number), ClientSessionState{});
    EXPECT_EQ(client_field_text(*f.host, f.ctx, ordinary.number, "classname"), std::nullopt);
}

// The flags are the spectate permissions `allowspectateteam` keeps in the
// client's game record; a client without a record has none.
TEST_F(ClientFieldsTest, SessionStateCarriesTheSpectatePermissionsOfTheGameRecord) {
    if (f.host->clients.records.size() <= 5) f.host->clients.records.resize(6);
    f.host->clients.records[5].spectate_forbidden = 0x12;
    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, 5).flags, 0x12);
    f.host->clients.records.resize(5);
    EXPECT_EQ(read_client_session_state(*f.host, f.ctx, 5).flags, 0);
}

// The session and team reads take a string field's text where the atoms
// keep it and render any other value: either way they read what the
// field's rendered text says.
TEST_F(ClientFieldsTest, SessionAndTeamReadWhatTheRenderedTextsSay) {
    const std::vector<Value> values{f.str("playing"),
                                    f.str("intermission"),
                                    f.str("axis"),
                                    f.str("allies"),
                                    f.str("12"),
                                    f.str(" 12"),
                                    f.str(""),
                                    Value::integer(3),
                                    Value::integer(-1),
                                    Value::integer(-2147483647 - 1),
                                    Value::number(2.5f),
                                    Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}),
                                    Value()};
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << i << ", " << j);
            set(client, "sessionstate", values[i]);
            set(client, "spectatorclient", values[j]);
            set(client, "sessionteam", values[j]);
            const std::optional<std::string> state = client_field_text(*f.host, f.ctx, 5, "sessionstate");
            const std::optional<std::string> spectator =
                client_field_text(*f.host, f.ctx, 5, "spectatorclient");
            const std::optional<std::string> team = client_field_text(*f.host, f.ctx, 5, "sessionteam");
            const ClientSessionState read = read_client_session_state(*f.host, f.ctx, 5);
            EXPECT_EQ(
                read_client_session_team(*f.host, f.ctx, 5),
                entity::read_session_team(team ? std::optional<std::string_view>(*team) : std::nullopt));
            EXPECT_EQ(read.state, entity::read_session_state(state ? std::optional<std::string_view>(*state)
                                                                   : std::nullopt));
            EXPECT_EQ(read.spectator_client,
                      entity::read_spectator_client(spectator ? std::optional<std::string_view>(*spectator)
                                                              : std::nullopt));
        }
    }
}

TEST_F(ClientFieldsTest, TheOriginIsWrittenForALiveClientOnly) {
    set_client_origin(*f.host, f.ctx, client, math::Vec3{1.0f, 2.0f, 3.0f});
    set_client_origin(*f.host, f.ctx, ordinary, math::Vec3{4.0f, 5.0f, 6.0f});
    set_client_origin(*f.host, f.ctx, EntityHandle{5, client.generation + 1}, math::Vec3{7.0f, 8.0f, 9.0f});
    const gsc::Atom origin = f.atom("origin");
    EXPECT_EQ(f.host->get_field(f.ctx, client.number, client.generation, origin),
              Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(f.host->get_field(f.ctx, ordinary.number, ordinary.generation, origin),
              Value::vector(math::Vec3{0.0f, 0.0f, 0.0f}));
}

TEST_F(ClientFieldsTest, TheModelNameLosesItsXmodelPrefixAndCarriesTheAttachments) {
    struct Case {
        Value model;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {f.str("xmodel/body_a"), "body_a"},
        {f.str("body_b"), "body_b"},
        {f.str("xmodel/"), std::nullopt},
        {f.str(""), std::nullopt},
        {Value::integer(3), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.value_or("none"));
        set(client, "model", c.model);
        const std::optional<ClientModel> got = entity_model_name(*f.host, f.ctx, 5);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->model, *c.expected);
        }
    }

    entity::GameEntity* e = f.table().entity_by_handle(client.number, client.generation);
    ASSERT_NE(e, nullptr);
    e->attachments = {{f.atom("xmodel/helmet").id, f.atom("j_head").id}, {f.atom("pack").id, f.atom("").id}};
    e->attachment_no_collision = 0b10;
    set(client, "model", f.str("xmodel/body_a"));
    const ClientModel want{"body_a", {{"xmodel/helmet", "j_head"}, {"pack", ""}}, 0b10};
    EXPECT_EQ(entity_model_name(*f.host, f.ctx, 5), want);

    set(ordinary, "model", f.str("xmodel/body_a"));
    EXPECT_EQ(entity_model_name(*f.host, f.ctx, ordinary.number), std::nullopt);
}

// What the readers must answer: the host's own field read of the interned
// name, rendered as text.
std::optional<std::string> generic_text(GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                        std::string_view field) {
    const std::optional<Value> v = host.read_field(ctx, h.number, h.generation, ctx.intern_exact(field));
    if (!v) return std::nullopt;
    return ctx.value_to_string(*v);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The readers take a live client's plain client cells straight from the
// entity; over seeded cell contents of every value kind, on hosts with the
// fixture and the process maps and both games' entity views, they answer as
// the host's field read does for every name, plain client cells or not.
TEST(ClientFieldReads, CellsReadDirectlyAnswerAsTheHostsFieldRead) {
    const std::vector<std::string_view> fields{
        "sessionstate", "sessionteam",  "spectatorclient", "score",      "deaths",       "name",
        "archivetime",  "psoffsettime", "handicap",        "statusicon", "headiconteam", "health",
        "classname",    "origin",       "maxhealth",       "pers",       "no_such_field"};
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD2};
    std::mt19937 random(124);
    int direct_cells = 0;
    for (const RulesProfile* rules : profiles) {
        for (const bool process_maps : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (rules->game == GameKind::Cod1 ? "cod1" : "cod2")
                                              << (process_maps ? " process maps" : " fixture maps"));
            testing::HostFixture f{*rules};
            GameHost process(*rules, fields::game_field_name_maps(), f.builtins, f.hooks);
            GameHost& host = process_maps ? process : *f.host;
            // The game records "health" and "maxhealth" read.
            host.clients.records.resize(16);
            std::vector<EntityHandle> clients;
            for (std::uint32_t slot : {0u, 5u, 9u})
                clients.push_back(*host.table().init_client_entity(f.ctx, slot, nullptr));
            const EntityHandle ordinary = *host.table().spawn_entity(f.ctx);
            const std::vector<Value> values{f.str("playing"),
                                            f.str("dead"),
                                            f.str("spectator"),
                                            f.str("intermission"),
                                            f.str("axis"),
                                            f.str("allies"),
                                            f.str("none"),
                                            f.str("12"),
                                            f.str("-3"),
                                            f.str(""),
                                            f.str("Dead"),
                                            gsc::Value::localized(f.atom("spectator")),
                                            Value::integer(3),
                                            Value::integer(-1),
                                            Value::integer(-2147483647 - 1),
                                            Value::integer(2147483647),
                                            Value::number(2.0f),
                                            Value::number(-0.5f),
                                            Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}),
                                            Value(),
                                            Value::entity(gsc::EntId{ordinary.number, ordinary.generation})};
            for (int step = 0; step < 1500; ++step) {
                const EntityHandle c = clients[random() % clients.size()];
                entity::GameEntity* e = host.table().get(c.number, c.generation);
                ASSERT_NE(e, nullptr);
                // Cells written behind the writer's back, so that every kind
                // reaches every client cell.
                const std::size_t cell = random() % e->client_cells->size();
                (*e->client_cells)[cell] = values[random() % values.size()];
                if (random() % 8 == 0) {
                    host.set_field_unchecked(f.ctx, c.number, c.generation, f.atom("sessionstate"),
                                             values[random() % values.size()]);
                }
                const std::string_view field = fields[random() % fields.size()];
                SCOPED_TRACE(::testing::Message() << step << " " << field << " of " << c.number);
                const entity::FieldInfo info =
                    host.field_descriptor(f.atoms, f.atom(field), entity::FieldLookupKind::Entity);
                if (info.kind == entity::FIELD_KIND_CLIENT && !entity::special_field_code(field))
                    ++direct_cells;
                EXPECT_EQ(client_field_text(host, f.ctx, c.number, field),
                          generic_text(host, f.ctx, c, field));

                const ClientSessionState want{
                    entity::read_session_state(view_of(generic_text(host, f.ctx, c, "sessionstate"))),
                    entity::read_spectator_client(view_of(generic_text(host, f.ctx, c, "spectatorclient"))),
                    entity::read_archive_time(e->client_cells->at(entity::CLIENT_ARCHIVETIME)), 0};
                EXPECT_EQ(read_client_session_state(host, f.ctx, c.number), want);
                const std::uint8_t team =
                    entity::read_session_team(view_of(generic_text(host, f.ctx, c, "sessionteam")));
                EXPECT_EQ(read_client_session_team(host, f.ctx, c.number), team);
                EXPECT_EQ(read_client_session(host, f.ctx, c.number), (ClientSessionRead{true, want, team}));
            }
            EXPECT_EQ(client_field_text(host, f.ctx, ordinary.number, "sessionstate"), std::nullopt);
            EXPECT_EQ(read_client_session_state(host, f.ctx, ordinary.number), ClientSessionState{});
            EXPECT_EQ(read_client_session_team(host, f.ctx, 7), 3);
            for (const std::uint32_t none : {ordinary.number, 7u, 1500u}) {
                SCOPED_TRACE(none);
                EXPECT_EQ(read_client_session(host, f.ctx, none), (ClientSessionRead{false, {}, 3}));
            }
        }
    }
    // Most reads went the direct way.
    EXPECT_GT(direct_cells, 2000);
}

// A client's model read straight from its cell answers as the host's field
// read: on both games' views, for a model never set (the empty text), a
// string, the empty string and values of other kinds, and none for an
// entity that is no live client; the name and the empty text end up interned
// as that read interns them.
TEST(ClientFieldReads, TheModelTextIsTheHostsFieldReadOfIt) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD2}) {
        testing::HostFixture f{*rules};
        const EntityHandle c = *f.table().init_client_entity(f.ctx, 3, nullptr);
        const EntityHandle ordinary = f.spawn();
        ASSERT_EQ(f.atoms.lookup_exact("model"), std::nullopt);
        ASSERT_EQ(f.atoms.lookup_exact(""), std::nullopt);
        std::string room;
        EXPECT_EQ(client_model_text(*f.host, f.ctx, c.number, room), "");
        EXPECT_NE(f.atoms.lookup_exact("model"), std::nullopt);
        EXPECT_NE(f.atoms.lookup_exact(""), std::nullopt);
        const std::vector<Value> values{f.str("xmodel/playerbody_default"), f.str(""), Value::integer(7),
                                        Value::number(0.5f), Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}), Value()};
        entity::GameEntity* e = f.table().get(c.number, c.generation);
        ASSERT_NE(e, nullptr);
        const entity::FieldInfo info =
            f.host->field_descriptor(f.atoms, f.atom("model"), entity::FieldLookupKind::Entity);
        ASSERT_EQ(info.kind, entity::FIELD_KIND_MODEL);
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(i);
            const Value& v = values[i];
            // Written behind the writer's back, so that every kind reaches
            // the cell.
            if (e->cells.size() <= info.index) e->cells.resize(info.index + 1);
            e->cells[info.index] = v;
            const std::optional<std::string> want = generic_text(*f.host, f.ctx, c, "model");
            const std::optional<std::string_view> got = client_model_text(*f.host, f.ctx, c.number, room);
            EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want);
        }
        EXPECT_EQ(client_model_text(*f.host, f.ctx, ordinary.number, room), std::nullopt);
        EXPECT_EQ(client_model_text(*f.host, f.ctx, 9, room), std::nullopt);
    }
}

// A read interns the field's name as the host's read does: a table that
// never held it holds it afterwards, and a name a host's other maps leave
// without a client cell still reads through the host.
TEST(ClientFieldReads, TheNameIsInternedAsTheHostsReadWouldHaveIt) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD2}) {
        testing::HostFixture f{*rules};
        const EntityHandle c = *f.table().init_client_entity(f.ctx, 2, nullptr);
        ASSERT_EQ(f.atoms.lookup_exact("spectatorclient"), std::nullopt);
        ASSERT_EQ(f.atoms.lookup_exact("sessionteam"), std::nullopt);
        ASSERT_EQ(f.atoms.lookup_exact("deaths"), std::nullopt);
        read_client_session_state(*f.host, f.ctx, c.number);
        EXPECT_NE(f.atoms.lookup_exact("sessionstate"), std::nullopt);
        EXPECT_NE(f.atoms.lookup_exact("spectatorclient"), std::nullopt);
        read_client_session_team(*f.host, f.ctx, c.number);
        EXPECT_NE(f.atoms.lookup_exact("sessionteam"), std::nullopt);
        EXPECT_EQ(client_field_text(*f.host, f.ctx, c.number, "deaths"), "0");
        EXPECT_NE(f.atoms.lookup_exact("deaths"), std::nullopt);
        // On the CoD2 view "handicap" is no field: the struct's, undefined.
        EXPECT_EQ(client_field_text(*f.host, f.ctx, c.number, "handicap"),
                  generic_text(*f.host, f.ctx, c, "handicap"));
    }
}

// The state and team read together intern the three names in the order the
// two reads one after the other intern them, so either way the table ends
// with the same atoms, and they carry the game record's flags.
TEST(ClientFieldReads, TheSessionReadTogetherInternsAsTheTwoReads) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD2}) {
        SCOPED_TRACE(rules->game == GameKind::Cod1 ? "cod1" : "cod2");
        testing::HostFixture apart{*rules};
        testing::HostFixture together{*rules};
        for (testing::HostFixture* f : {&apart, &together}) {
            f->host->clients.records.resize(4);
            f->host->clients.records[2].spectate_forbidden = 0x21;
            const EntityHandle c = *f->table().init_client_entity(f->ctx, 2, nullptr);
            f->host->set_field_unchecked(f->ctx, c.number, c.generation, f->atom("sessionteam"), f->str("axis"));
        }
        const std::uint32_t before = apart.atoms.slot_count();
        ASSERT_EQ(together.atoms.slot_count(), before);
        const ClientSessionState state = read_client_session_state(*apart.host, apart.ctx, 2);
        const std::uint8_t team = read_client_session_team(*apart.host, apart.ctx, 2);
        EXPECT_EQ(state.flags, 0x21);
        EXPECT_EQ(team, 1);
        EXPECT_EQ(read_client_session(*together.host, together.ctx, 2), (ClientSessionRead{true, state, team}));
        ASSERT_EQ(together.atoms.slot_count(), apart.atoms.slot_count());
        for (const std::string_view name : {"sessionstate", "spectatorclient", "sessionteam"}) {
            SCOPED_TRACE(name);
            ASSERT_NE(apart.atoms.lookup_exact(name), std::nullopt);
            EXPECT_EQ(together.atoms.lookup_exact(name), apart.atoms.lookup_exact(name));
        }
    }
}

// The readers keep each name's atom for the atom table they were last given
// it by. Over hosts of both games whose tables give the names other atoms,
// read in a seeded interleaving, and over a table assigned in place of
// another at the same address (a table that has none of the names yet and
// other atoms at their old numbers), every read interns the names into the
// table it reads through and answers as that table's host field read does,
// names read through the host (the special and plain entity ones) among
// them.
TEST(ClientFieldReads, EachReadTakesTheAtomsOfTheTableItIsGiven) {
    const std::vector<std::string_view> fields{"sessionstate", "spectatorclient", "sessionteam", "classname",
                                               "health",       "headiconteam",    "score",       "origin"};
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD2}) {
        SCOPED_TRACE(rules->game == GameKind::Cod1 ? "cod1" : "cod2");
        testing::HostFixture a{*rules};
        testing::HostFixture b{*rules};
        // Other atoms for every name in b's table.
        for (int i = 0; i < 40; ++i) b.atom("filler " + std::to_string(i));
        testing::HostFixture* sides[] = {&a, &b};
        std::vector<EntityHandle> clients;
        for (testing::HostFixture* f : sides) {
            f->host->clients.records.resize(8);
            clients.push_back(*f->table().init_client_entity(f->ctx, 4, nullptr));
        }
        const auto fill_cells = [&](std::size_t side, std::mt19937& random) {
            testing::HostFixture& f = *sides[side];
            const std::vector<Value> values{f.str("playing"),    f.str("dead"), f.str("axis"),
                                            f.str("allies"),     f.str("7"),    Value::integer(2),
                                            Value::number(1.5f), Value()};
            entity::GameEntity* e = f.table().get(clients[side].number, clients[side].generation);
            for (Value& cell : *e->client_cells) cell = values[random() % values.size()];
        };
        const auto check = [&](std::size_t side) {
            testing::HostFixture& f = *sides[side];
            const EntityHandle c = clients[side];
            const entity::GameEntity* e = f.table().get(c.number, c.generation);
            const ClientSessionState state = read_client_session_state(*f.host, f.ctx, c.number);
            const std::uint8_t team = read_client_session_team(*f.host, f.ctx, c.number);
            std::vector<std::optional<std::string>> texts;
            for (const std::string_view field : fields)
                texts.push_back(client_field_text(*f.host, f.ctx, c.number, field));
            // The reads interned what they read before anything else did.
            for (const std::string_view field : fields)
                EXPECT_NE(f.atoms.lookup_exact(field), std::nullopt) << field;
            const ClientSessionState want{
                entity::read_session_state(view_of(generic_text(*f.host, f.ctx, c, "sessionstate"))),
                entity::read_spectator_client(view_of(generic_text(*f.host, f.ctx, c, "spectatorclient"))),
                entity::read_archive_time(e->client_cells->at(entity::CLIENT_ARCHIVETIME)), 0};
            EXPECT_EQ(state, want);
            EXPECT_EQ(team,
                      entity::read_session_team(view_of(generic_text(*f.host, f.ctx, c, "sessionteam"))));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                EXPECT_EQ(texts[i], generic_text(*f.host, f.ctx, c, fields[i])) << fields[i];
            }
        };
        std::mt19937 random(402);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const std::size_t side = random() % 2;
            testing::HostFixture& f = *sides[side];
            if (step % 100 == 50) {
                // A table at the same address that has none of the names:
                // as many other texts as the old one has slots, so that the
                // old atoms' numbers name other texts and the entity's own
                // cells still name atoms of the table.
                gsc::AtomTable other;
                const std::uint32_t slots = f.atoms.slot_count();
                for (std::uint32_t i = 0; i < slots + 8; ++i)
                    other.intern_exact("other " + std::to_string(i));
                f.atoms = other;
                for (const std::string_view field : fields)
                    ASSERT_EQ(f.atoms.lookup_exact(field), std::nullopt);
                // The origin write interns its name into the new table too.
                set_client_origin(*f.host, f.ctx, clients[side], math::Vec3{1.0f, 2.0f, 3.0f});
                EXPECT_NE(f.atoms.lookup_exact("origin"), std::nullopt);
                EXPECT_EQ(f.host->read_field(f.ctx, clients[side].number, clients[side].generation,
                                             f.atom("origin")),
                          Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}));
            }
            fill_cells(side, random);
            check(side);
        }
    }
}

// Hooks that count the placement writes they hear of.
class PlacementCount final : public testing::GameHostHooksTesting {
  public:
    void placement_written(GameHost&, gsc::vm::ScriptCtx&, EntityHandle handle, PlacementField) override {
        ++writes;
        last = handle;
    }
    int writes = 0;
    EntityHandle last{};
};

// One side of the origin writes: a host of its own over its own atoms.
struct OriginSide {
    OriginSide(const RulesProfile& rules, bool process_maps)
        : f(rules),
          host(rules,
               process_maps ? fields::game_field_name_maps() : entity::testing::fixture_field_name_maps(),
               f.builtins, hooks) {}
    testing::HostFixture f;
    PlacementCount hooks;
    GameHost host;
};

std::uint32_t float_bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// A client's origin written the direct way leaves the host as the host's own
// field write of "origin" does: the cells, the write counts, the placement
// hook, the missile riding on the entity and the vehicle exits, on both
// games' views and both sets of maps, over seeded origins (signed zeros,
// infinities and NaNs among them), stale handles and clients that come and
// go.
TEST(ClientFieldWrites, TheOriginWrittenDirectlyLeavesTheHostAsTheHostsFieldWrite) {
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_COD2, &RULES_COD4};
    const float coords[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -260.25f,
                            16.0f,
                            1e30f,
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            3.0e-39f};
    std::mt19937 random(372);
    int vector_cells = 0;
    for (std::size_t p = 0; p < std::size(profiles); ++p) {
        const RulesProfile* rules = profiles[p];
        for (const bool process_maps : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "profile " << p << (process_maps ? " process maps" : " fixture maps"));
            OriginSide fast(*rules, process_maps);
            OriginSide plain(*rules, process_maps);
            OriginSide* sides[] = {&fast, &plain};
            const std::uint32_t slots[] = {0, 5, 9};
            std::vector<EntityHandle> handles;
            for (OriginSide* side : sides) {
                side->host.clients.records.resize(16);
                for (const std::uint32_t slot : slots) {
                    const EntityHandle h = *side->host.table().init_client_entity(side->f.ctx, slot, nullptr);
                    if (side == &fast) handles.push_back(h);
                }
                (void)side->host.table().spawn_entity(side->f.ctx);
                damage::MissileRecord missile;
                missile.entity = handles[1];
                side->host.combat.missiles.push_back(missile);
            }
            for (int step = 0; step < 800; ++step) {
                const std::size_t k = random() % handles.size();
                SCOPED_TRACE(::testing::Message() << "step " << step << " client " << handles[k].number);
                const int what = static_cast<int>(random() % 16);
                if (what == 0) {
                    // The client leaves and another takes the slot.
                    for (OriginSide* side : sides) side->host.table().free_client_slot(handles[k].number);
                    EntityHandle again{};
                    for (OriginSide* side : sides) {
                        again =
                            *side->host.table().init_client_entity(side->f.ctx, handles[k].number, nullptr);
                    }
                    if (random() % 2 == 0) handles[k] = again;
                    continue;
                }
                if (what == 1) {
                    const std::uint64_t n = random() % 12;
                    for (OriginSide* side : sides) {
                        side->host.vehicles.exited_in_place.insert(n);
                        side->host.vehicles.occupant_positions[n] = math::Vec3{1.0f, 2.0f, 3.0f};
                    }
                }
                const math::Vec3 origin{coords[random() % std::size(coords)],
                                        coords[random() % std::size(coords)],
                                        static_cast<float>(static_cast<int>(random() % 2001) - 1000) * 0.25f};
                const EntityHandle h = handles[k];
                const entity::FieldInfo info = fast.host.field_descriptor(fast.f.atoms, fast.f.atom("origin"),
                                                                          entity::FieldLookupKind::Entity);
                if (info.kind == entity::FIELD_KIND_VECTOR) ++vector_cells;
                set_client_origin(fast.host, fast.f.ctx, h, origin);
                const std::optional<EntityHandle> live = live_client_handle(plain.host, h.number);
                if (live && *live == h) {
                    plain.host.set_field_unchecked(plain.f.ctx, h.number, h.generation,
                                                   plain.f.atom("origin"), Value::vector(origin));
                }

                ASSERT_EQ(fast.host.table().field_write_counts(), plain.host.table().field_write_counts());
                ASSERT_EQ(fast.hooks.writes, plain.hooks.writes);
                ASSERT_EQ(fast.hooks.last, plain.hooks.last);
                ASSERT_EQ(fast.host.vehicles.exited_in_place, plain.host.vehicles.exited_in_place);
                ASSERT_EQ(fast.host.vehicles.occupant_positions.size(),
                          plain.host.vehicles.occupant_positions.size());
                ASSERT_EQ(fast.host.combat.missiles.size(), plain.host.combat.missiles.size());
                for (std::size_t c = 0; c < 3; ++c) {
                    ASSERT_EQ(float_bits(fast.host.combat.missiles[0].position[c]),
                              float_bits(plain.host.combat.missiles[0].position[c]));
                    ASSERT_EQ(float_bits(fast.host.combat.missiles[0].pos.trBase[c]),
                              float_bits(plain.host.combat.missiles[0].pos.trBase[c]));
                }
                for (const std::uint32_t slot : slots) {
                    const std::optional<EntityHandle> a = fast.host.table().entity_handle_at(slot);
                    const std::optional<EntityHandle> b = plain.host.table().entity_handle_at(slot);
                    ASSERT_EQ(a, b);
                    if (!a) continue;
                    const entity::GameEntity* ea = fast.host.table().get(a->number, a->generation);
                    const entity::GameEntity* eb = plain.host.table().get(b->number, b->generation);
                    ASSERT_EQ(ea->cells, eb->cells);
                    ASSERT_EQ(*ea->client_cells, *eb->client_cells);
                    const std::optional<Value> va =
                        fast.host.read_field(fast.f.ctx, a->number, a->generation, fast.f.atom("origin"));
                    const std::optional<Value> vb =
                        plain.host.read_field(plain.f.ctx, b->number, b->generation, plain.f.atom("origin"));
                    ASSERT_EQ(va, vb);
                }
            }
        }
    }
    // Most writes found the vector cell the direct write stores into.
    EXPECT_GT(vector_cells, 4000);
}

// The origin write by number finds the live client entity as the handle
// lookup does and leaves the host as the host's field write of "origin" on
// that handle: over seeded numbers (free slots, clients that come and go,
// an ordinary entity, numbers past the slab) on both games' views.
TEST(ClientFieldWrites, TheOriginWrittenByNumberLeavesTheHostAsTheHostsFieldWriteOfItsHandle) {
    std::mt19937 random(402);
    int written = 0;
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD2}) {
        for (const bool process_maps : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (rules->game == GameKind::Cod1 ? "cod1" : "cod2")
                                              << (process_maps ? " process maps" : " fixture maps"));
            OriginSide fast(*rules, process_maps);
            OriginSide plain(*rules, process_maps);
            OriginSide* sides[] = {&fast, &plain};
            for (OriginSide* side : sides) {
                side->host.clients.records.resize(16);
                for (const std::uint32_t slot : {1u, 2u, 6u}) {
                    (void)side->host.table().init_client_entity(side->f.ctx, slot, nullptr);
                }
                (void)side->host.table().spawn_entity(side->f.ctx);
            }
            const std::uint32_t numbers[] = {0, 1, 2, 3, 6, 63, 64, 1022, 1023, 1024, 1500};
            for (int step = 0; step < 400; ++step) {
                const std::uint32_t number = numbers[random() % std::size(numbers)];
                SCOPED_TRACE(::testing::Message() << "step " << step << " number " << number);
                if (random() % 8 == 0 && number < 8) {
                    for (OriginSide* side : sides) {
                        if (side->host.table().entity_handle_at(number)) {
                            side->host.table().free_client_slot(number);
                        } else {
                            (void)side->host.table().init_client_entity(side->f.ctx, number, nullptr);
                        }
                    }
                }
                if (random() % 8 == 0) {
                    for (OriginSide* side : sides) side->host.vehicles.exited_in_place.insert(number);
                }
                const math::Vec3 origin{static_cast<float>(step), -2.5f, static_cast<float>(random() % 64)};
                set_live_client_origin(fast.host, fast.f.ctx, number, origin);
                const std::optional<EntityHandle> live = live_client_handle(plain.host, number);
                if (live) {
                    plain.host.set_field_unchecked(plain.f.ctx, live->number, live->generation,
                                                   plain.f.atom("origin"), Value::vector(origin));
                    ++written;
                }
                ASSERT_EQ(fast.f.atoms.lookup_exact("origin").has_value(),
                          plain.f.atoms.lookup_exact("origin").has_value());
                ASSERT_EQ(fast.host.table().field_write_counts(), plain.host.table().field_write_counts());
                ASSERT_EQ(fast.hooks.writes, plain.hooks.writes);
                ASSERT_EQ(fast.hooks.last, plain.hooks.last);
                ASSERT_EQ(fast.host.vehicles.exited_in_place, plain.host.vehicles.exited_in_place);
                for (std::uint32_t slot = 0; slot < 8; ++slot) {
                    const std::optional<EntityHandle> a = fast.host.table().entity_handle_at(slot);
                    ASSERT_EQ(a, plain.host.table().entity_handle_at(slot));
                    if (!a) continue;
                    ASSERT_EQ(fast.host.table().get(a->number, a->generation)->cells,
                              plain.host.table().get(a->number, a->generation)->cells);
                    ASSERT_EQ(
                        fast.host.read_field(fast.f.ctx, a->number, a->generation, fast.f.atom("origin")),
                        plain.host.read_field(plain.f.ctx, a->number, a->generation, plain.f.atom("origin")));
                }
            }
        }
    }
    EXPECT_GT(written, 300);
}

// The direct write interns "origin" as the host's field write's caller did,
// so the atom table ends the same either way.
TEST(ClientFieldWrites, TheOriginsNameIsInternedAsTheHostsWriteWouldHaveIt) {
    testing::HostFixture f{RULES_COD1_1_1};
    const EntityHandle c = *f.table().init_client_entity(f.ctx, 3, nullptr);
    ASSERT_EQ(f.atoms.lookup_exact("origin"), std::nullopt);
    set_client_origin(*f.host, f.ctx, c, math::Vec3{1.0f, 2.0f, 3.0f});
    ASSERT_NE(f.atoms.lookup_exact("origin"), std::nullopt);
    EXPECT_EQ(f.host->read_field(f.ctx, c.number, c.generation, f.atom("origin")),
              Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}));
}

}  // namespace
}  // namespace brov::game::host

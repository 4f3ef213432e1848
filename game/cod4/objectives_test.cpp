#include "game/cod4/objectives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/script_load_testing.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

// Readers that note what they were handed: a flag's owner team is the id of
// the struct it was read from, a bomb's plant time tells sd (1) from sab (2).
class RecordingReaders final : public ObjectiveReadersCod4 {
  public:
    std::vector<std::string> calls;
    bool flag_found = true;

    BombObjectiveStateCod4 sd_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                                   std::span<const script::LiveEntityRef> clients) override {
        calls.push_back("sd" + numbers(clients));
        BombObjectiveStateCod4 out;
        out.plant_time_ms = 1;
        return out;
    }
    BombObjectiveStateCod4 sab_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                                    std::span<const script::LiveEntityRef> clients) override {
        calls.push_back("sab" + numbers(clients));
        BombObjectiveStateCod4 out;
        out.plant_time_ms = 2;
        return out;
    }
    std::optional<DomFlagStateCod4> dom_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                                             const gsc::Value& flag) override {
        calls.push_back("flag");
        if (!flag_found) return std::nullopt;
        return DomFlagStateCod4{{}, flag.as_struct().id, false, false};
    }
    std::vector<DomFlagStateCod4> dom_objectives_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                                      std::span<const gsc::Value> flags) override {
        calls.push_back(fmt::format("flags {}", flags.size()));
        std::vector<DomFlagStateCod4> out;
        for (const gsc::Value& flag : flags) out.push_back(DomFlagStateCod4{{}, flag.as_struct().id, false, false});
        return out;
    }

  private:
    static std::string numbers(std::span<const script::LiveEntityRef> clients) {
        std::string out;
        for (const script::LiveEntityRef& ref : clients) out += fmt::format(" {}", ref.number);
        return out;
    }
};

struct ProbeRig {
    testing::Cod4Level fixture;
    RecordingReaders readers;

    ProbeRig() { fixture.load(); }
    void gametype(std::string_view name) { engine::set_cvar(fixture.state().cvars(), "g_gametype", name); }
    std::optional<GametypeObjectivesCod4> probe() { return read_gametype_objectives_cod4(*fixture.level, readers); }
    gsc::StructId new_struct() { return fixture.level->vm.heap().alloc_struct(); }
    void set_level(std::string_view field, const gsc::Value& value) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        scratch.ctx.struct_set(scratch.ctx.level(), script::intern(scratch.ctx, field), value);
    }
    std::vector<std::uint32_t> owners(const std::optional<GametypeObjectivesCod4>& answer) {
        std::vector<std::uint32_t> out;
        if (!answer) return out;
        const auto* flags = std::get_if<std::vector<DomFlagStateCod4>>(&*answer);
        EXPECT_NE(flags, nullptr);
        if (flags != nullptr) {
            for (const DomFlagStateCod4& flag : *flags) out.push_back(flag.owner_team);
        }
        return out;
    }
};

TEST(Cod4ObjectiveProbe, GametypesWithoutObjectivesGiveNone) {
    ProbeRig rig;
    EXPECT_EQ(rig.probe(), std::nullopt);
    for (const char* name : {"war", "dm", "DOM", "Koth", "sd "}) {
        SCOPED_TRACE(name);
        rig.gametype(name);
        EXPECT_EQ(rig.probe(), std::nullopt);
    }
    EXPECT_TRUE(rig.readers.calls.empty());
}

TEST(Cod4ObjectiveProbe, KothReadsTheRadioOnceTheScriptSetIt) {
    ProbeRig rig;
    rig.gametype("koth");
    std::optional<GametypeObjectivesCod4> answer = rig.probe();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(rig.owners(answer).empty());
    rig.set_level("radioObject", gsc::Value::integer(4));
    EXPECT_TRUE(rig.owners(rig.probe()).empty());
    EXPECT_TRUE(rig.readers.calls.empty());
    const gsc::StructId radio = rig.new_struct();
    rig.set_level("radioObject", gsc::Value::structure(radio));
    EXPECT_EQ(rig.owners(rig.probe()), std::vector<std::uint32_t>{radio.id});
    rig.readers.flag_found = false;
    answer = rig.probe();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(rig.owners(answer).empty());
    EXPECT_EQ(rig.readers.calls, (std::vector<std::string>{"flag", "flag"}));
}

TEST(Cod4ObjectiveProbe, DomReadsEachFlagInOrder) {
    ProbeRig rig;
    rig.gametype("dom");
    std::optional<GametypeObjectivesCod4> answer = rig.probe();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(rig.owners(answer).empty());
    EXPECT_TRUE(rig.readers.calls.empty());
    std::vector<std::uint32_t> ids;
    {
        gsc::vm::ThrowawayCtx scratch(rig.fixture.level->vm);
        const gsc::ArrayId flags = scratch.ctx.new_array();
        for (std::int32_t i = 0; i < 3; ++i) {
            const gsc::StructId flag = rig.new_struct();
            ids.push_back(flag.id);
            scratch.ctx.array_set(flags, gsc::ArrayKey::int_key(i), gsc::Value::structure(flag));
        }
        scratch.ctx.struct_set(scratch.ctx.level(), script::intern(scratch.ctx, "domFlags"), gsc::Value::array(flags));
    }
    EXPECT_EQ(rig.owners(rig.probe()), ids);
    EXPECT_EQ(rig.readers.calls, std::vector<std::string>{"flags 3"});
}

TEST(Cod4ObjectiveProbe, BombGametypesHandTheLiveClientsToTheirReaders) {
    ProbeRig rig;
    rig.fixture.connect(0, "Ann");
    rig.fixture.connect(2, "Cy");
    for (const auto& [name, time] : std::vector<std::pair<std::string_view, std::int32_t>>{{"sd", 1}, {"sab", 2}}) {
        SCOPED_TRACE(name);
        rig.gametype(name);
        const std::optional<GametypeObjectivesCod4> answer = rig.probe();
        ASSERT_TRUE(answer.has_value());
        const auto* bomb = std::get_if<BombObjectiveStateCod4>(&*answer);
        ASSERT_NE(bomb, nullptr);
        EXPECT_EQ(bomb->plant_time_ms, time);
    }
    EXPECT_EQ(rig.readers.calls, (std::vector<std::string>{"sd 0 2", "sab 0 2"}));
}

}  // namespace
}  // namespace brov::game::cod4

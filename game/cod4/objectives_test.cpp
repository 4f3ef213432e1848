/*
 * Checks which script fields the objective probe reads for each gametype and what it hands to its
 * readers. A rig loads a level, sets the gametype cvar and level fields, and runs the probe
 * against recording readers instead of the script ones. The tests then compare the returned
 * records with the log of reader calls, so they cover the choice of branch, the order of flags and
 * the list of clients, but not how a flag or bomb object is interpreted. The log keeps growing for
 * the life of a rig, so each expected list covers all probes made so far in that test.
 */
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
    // One entry per reader call, oldest first: "flag", "flags 3", "sd 0 2". An empty log proves
    // that the probe answered without asking a reader.
    std::vector<std::string> calls;
    // Cleared by a test to make the single-flag reader answer none, as for an object that yields
    // no flag.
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
        // The struct id takes the place of a team code, so a test can tell which object a record
        // came from.
        return DomFlagStateCod4{{}, flag.as_struct().id, false, false};
    }
    std::vector<DomFlagStateCod4> dom_objectives_cod4(level::LevelState&, gsc::vm::ScriptCtx& ctx,
                                                      std::span<const gsc::Value> flags) override {
        calls.push_back(fmt::format("flags {}", flags.size()));
        std::vector<DomFlagStateCod4> out;
        for (const gsc::Value& flag : flags) {
            out.push_back(DomFlagStateCod4{{}, flag.as_struct().id, false, false});
            const gsc::Value label = ctx.struct_get(flag.as_struct(), script::intern(ctx, "label"));
            // Flags without an integer label add nothing, so tests that build bare structs leave
            // `labels` empty.
            if (label.kind() == gsc::ValueKind::Int) labels.push_back(label.as_int());
        }
        return out;
    }
    // The "label" fields of the flags handed to `dom_objectives_cod4`.
    std::vector<std::int32_t> labels;

  private:
    // Each number gets a leading space, so clients 0 and 2 give " 0 2" and the log entry reads "sd
    // 0 2"; with no clients it is just "sd".
    static std::string numbers(std::span<const script::LiveEntityRef> clients) {
        std::string out;
        for (const script::LiveEntityRef& ref : clients) out += fmt::format(" {}", ref.number);
        return out;
    }
};

// A loaded level together with the recording readers. Its gametype and fields can be changed
// between probes, since every probe reads them afresh.
struct ProbeRig {
    testing::Cod4Level fixture;
    RecordingReaders readers;

    explicit ProbeRig(std::optional<std::string_view> gametype_script = std::nullopt) {
        // The replacement has to be in place before `load()`, which starts the gametype script. It
        // goes under dm.gsc whatever gametype the test later names in the cvar.
        if (gametype_script) fixture.f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(*gametype_script);
        fixture.load();
    }
    void gametype(std::string_view name) { engine::set_cvar(fixture.state().cvars(), "g_gametype", name); }
    std::optional<GametypeObjectivesCod4> probe() { return read_gametype_objectives_cod4(*fixture.level, readers); }
    gsc::StructId new_struct() { return fixture.level->vm.heap().alloc_struct(); }
    // The context is dropped on return but the field stays on the level, where the next probe
    // finds it through a context of its own.
    void set_level(std::string_view field, const gsc::Value& value) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        scratch.ctx.struct_set(scratch.ctx.level(), script::intern(scratch.ctx, field), value);
    }
    // Gives an empty list for an empty optional as well as for an empty flag list, so tests that
    // care about the difference assert `has_value()` first. A bomb answer fails the expectation
    // and also gives an empty list.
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
    // "DOM" and "Koth" differ from probed names only in case and "sd " only by a trailing space,
    // which pins the comparison as exact.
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
    // A field of the wrong kind must act like a missing one: an empty list, with no reader called.
    rig.set_level("radioObject", gsc::Value::integer(4));
    EXPECT_TRUE(rig.owners(rig.probe()).empty());
    EXPECT_TRUE(rig.readers.calls.empty());
    const gsc::StructId radio = rig.new_struct();
    rig.set_level("radioObject", gsc::Value::structure(radio));
    EXPECT_EQ(rig.owners(rig.probe()), std::vector<std::uint32_t>{radio.id});
    // From here the radio is a struct but the reader finds no flag in it. The answer must stay
    // engaged and empty, and the call still counts, hence two "flag" entries.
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
            // Stored under rising keys, so `ids` holds insertion order and the comparison below
            // fails if the probe hands the flags over newest first.
            scratch.ctx.array_set(flags, gsc::ArrayKey::int_key(i), gsc::Value::structure(flag));
        }
        scratch.ctx.struct_set(scratch.ctx.level(), script::intern(scratch.ctx, "domFlags"), gsc::Value::array(flags));
    }
    EXPECT_EQ(rig.owners(rig.probe()), ids);
    EXPECT_EQ(rig.readers.calls, std::vector<std::string>{"flags 3"});
}

// A gametype script that keeps its flags in "domFlags" at once and puts its
// radio in "radioObject" a frame later.
constexpr std::string_view FLAGS_AND_RADIO_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    level.domFlags = [];
    for (i = 0; i < 3; i++) {
        flag = spawnstruct();
        flag.label = 10 + i;
        level.domFlags[i] = flag;
    }
    level thread place_radio();
}
place_radio()
{
    wait 0.05;
    level.radioObject = spawnstruct();
}
)";

TEST(Cod4ObjectiveProbe, TheFieldsAGametypeScriptSetsAreRead) {
    ProbeRig rig(FLAGS_AND_RADIO_GSC);
    // The cvar only steers the probe; the script already running sets both fields, so one level
    // serves the dom and koth readings.
    rig.gametype("dom");
    EXPECT_EQ(rig.owners(rig.probe()).size(), 3u);
    EXPECT_EQ(rig.readers.labels, (std::vector<std::int32_t>{10, 11, 12}));
    rig.gametype("koth");
    EXPECT_TRUE(rig.owners(rig.probe()).empty());
    const std::uint32_t start = rig.fixture.level->vm.script_time();
    // The script waits 0.05 seconds, so time advances 50 ms per frame. The log already holds
    // "flags 3", and the loop stops once the radio adds a second entry; the limit of five frames
    // turns a radio that never appears into a failed comparison instead of a hang.
    for (std::uint32_t frame = 1; frame <= 5 && rig.readers.calls.size() < 2; ++frame) {
        (void)rig.fixture.level->vm.run_frame(rig.fixture.state(), start + 50 * frame);
        (void)rig.probe();
    }
    EXPECT_EQ(rig.readers.calls, (std::vector<std::string>{"flags 3", "flag"}));
}

TEST(Cod4ObjectiveProbe, BombGametypesHandTheLiveClientsToTheirReaders) {
    ProbeRig rig;
    rig.fixture.connect(0, "Ann");
    // Slot 1 stays free so that the expected "0 2" shows entity numbers and not positions in the
    // list.
    rig.fixture.connect(2, "Cy");
    for (const auto& [name, time] : std::vector<std::pair<std::string_view, std::int32_t>>{{"sd", 1}, {"sab", 2}}) {
        SCOPED_TRACE(name);
        rig.gametype(name);
        const std::optional<GametypeObjectivesCod4> answer = rig.probe();
        ASSERT_TRUE(answer.has_value());
        const auto* bomb = std::get_if<BombObjectiveStateCod4>(&*answer);
        ASSERT_NE(bomb, nullptr);
        // The two readers stamp different times, so a swapped sd and sab branch would be caught
        // here as well as in the log.
        EXPECT_EQ(bomb->plant_time_ms, time);
    }
    EXPECT_EQ(rig.readers.calls, (std::vector<std::string>{"sd 0 2", "sab 0 2"}));
}

}  // namespace
}  // namespace brov::game::cod4

/*
 * Loads small CoD2 levels built in memory and checks how the script_struct blocks of the entity
 * string become script structs. StructLevel puts the struct script and a printing gametype into
 * the load fixture, and its start() runs the load and returns the script lines that tell the
 * outcome. Services forwards the struct step to the real function and counts the calls. The
 * gametype prints level.structs after the step ran, so the printed lines show what the structs
 * held by then. The last test skips the load and calls the step directly on a CoD1 level.
 */
#include "game/script/script_structs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "fs/mount_testing.h"
#include "game/cod2/level_start.h"
#include "game/host/level_state_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::cod2 {
namespace {

using script::cod2_init_script_structs;
using script::set_struct_fields_from_keys;

using script::testing::script_lines;

// A struct script that keeps every struct it makes in level.structs and
// gives undefined for the block numbered level.undefined_at (from 1).
constexpr std::string_view STRUCT_GSC = R"(InitStructs()
{
	level.structs = [];
	println("init structs");
}

CreateStruct()
{
	if (isdefined(level.undefined_at) && level.structs.size + 1 == level.undefined_at)
		return undefined;
	s = spawnstruct();
	level.structs[level.structs.size] = s;
	return s;
}
)";

// The gametype runs after the structs are made and prints what they hold.
constexpr std::string_view DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	if (!isdefined(level.structs))
	{
		println("no structs");
		return;
	}
	for (i = 0; i < level.structs.size; i++)
	{
		s = level.structs[i];
		line = "struct " + i;
		if (isdefined(s.origin))
			line = line + " origin " + s.origin[0] + " " + s.origin[1] + " " + s.origin[2];
		if (isdefined(s.targetname))
			line = line + " targetname " + s.targetname;
		println(line);
	}
}
)";

// The blocks are appended as they are after the worldspawn block, so they must be whole "{ ... }"
// texts; an empty view leaves a map with worldspawn alone.
world::BspFileV59 map_with(std::string_view blocks) {
    world::BspFileV59 map;
    map.models.resize(1);
    map.models[0].mins = {-512, -256, -64};
    map.models[0].maxs = {512, 256, 320};
    map.entity_string = "{\n\"classname\" \"worldspawn\"\n}\n" + std::string(blocks);
    return map;
}

// One object serves as both service interfaces of the load, so start() hands the same pointer to
// both inputs.
struct Services : script::LevelLoadServices, script::Cod2LevelLoadServices {
    // The load's weapon steps are not looked at here.
    void cod2_register_weapon(script::Level&, std::string_view) override {}
    void cod2_set_joined_configstring(script::Level&) override {}
    // The call inside must stay qualified with script::, as the bare name would find this member
    // first.
    void cod2_init_script_structs(gsc::vm::Vm& vm, level::LevelState& state) override {
        ++calls;
        script::cod2_init_script_structs(vm, state, run_without_blocks);
    }
    // Read when the load reaches the struct step, so a test sets it before start().
    bool run_without_blocks = false;
    int calls = 0;
};

// The constructor prepares scripts and files only; the level loads in start(), which leaves a gap
// for a test to change the services.
struct StructLevel {
    explicit StructLevel(std::string_view struct_gsc = STRUCT_GSC) {
        f.scripts["codescripts/struct.gsc"] = std::string(struct_gsc);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(DM_GSC);
        // The pak holds one unrelated text file; the two scripts come from f.scripts.
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", {{"scripts/readme.txt", "none"}}));
        auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted);
        if (mounted) f.files = std::move(*mounted);
    }
    // Returns the kept lines in log order and leaves the whole log in `text`, for warnings and
    // failure messages.
    std::vector<std::string> start(std::string_view blocks) {
        brov::testing::LogCapture log("cod2_script_structs.log");
        script::LevelLoadInputs in = f.inputs();
        in.services = &services;
        in.cod2_services = &services;
        script::LevelLoadOutcome r = start_level_cod2(map_with(blocks), "t1", "dm", std::move(in), {});
        EXPECT_TRUE(r) << (r ? "" : r.error().error.joined());
        text = log.text();
        std::vector<std::string> lines;
        // rfind from position 0 matches a prefix, so a line that merely mentions structs further
        // in is left out.
        for (const std::string& line : script_lines(text))
            if (line.rfind("struct", 0) == 0 || line.rfind("init", 0) == 0 || line == "no structs") lines.push_back(line);
        return lines;
    }
    script::testing::LoadFixture f;
    brov::testing::TempDir dir;
    Services services;
    std::string text;
};

// The first block repeats its origin under another case with other numbers, and the second spells
// its targetname in mixed case, so both key case and key order are put to the test.
constexpr std::string_view THREE_BLOCKS =
    "{\n\"classname\" \"script_struct\"\n\"Origin\" \"1 2 3\"\n\"origin\" \"8 16 24\"\n\"targetname\" \"a\"\n}\n"
    "{\n\"classname\" \"script_struct\"\n\"TargetName\" \"b\"\n}\n"
    "{\n\"classname\" \"script_struct\"\n\"targetname\" \"c\"\n}\n";

// "Origin" 1 2 3 and "origin" 8 16 24 name one field, so struct 0 prints 8 16 24.
TEST(Cod2ScriptStructs, EachBlockFillsItsStructAndTheLaterKeyWins) {
    StructLevel level;
    const std::vector<std::string> lines = level.start(THREE_BLOCKS);
    EXPECT_EQ(lines, (std::vector<std::string>{"init structs", "struct 0 origin 8 16 24 targetname a",
                                               "struct 1 targetname b", "struct 2 targetname c"}))
        << level.text;
    // Three blocks still mean one call of the struct step.
    EXPECT_EQ(level.services.calls, 1);
}

// With undefined_at 3, the third CreateStruct call finds two structs, 2 + 1 equals 3, and it
// returns undefined; the two structs already made keep their fields.
TEST(Cod2ScriptStructs, UndefinedFromCreateStructDropsTheRestWithAWarning) {
    std::string third_undefined(STRUCT_GSC);
    const std::string_view init = "level.structs = [];";
    // The limit is set inside InitStructs, since the script has to set it before the first
    // CreateStruct call.
    third_undefined.replace(third_undefined.find(init), init.size(), "level.structs = [];\n\tlevel.undefined_at = 3;");
    StructLevel level(third_undefined);
    const std::vector<std::string> lines = level.start(THREE_BLOCKS);
    EXPECT_EQ(lines, (std::vector<std::string>{"init structs", "struct 0 origin 8 16 24 targetname a",
                                               "struct 1 targetname b"}))
        << level.text;
    EXPECT_NE(level.text.find("WARN  brov_server::game::cod2] gsc: CreateStruct returned undefined"),
              std::string::npos)
        << level.text;
}

// This struct script defines neither function, so level.structs stays undefined and the gametype
// prints "no structs".
TEST(Cod2ScriptStructs, WithoutTheStructFunctionsTheBlocksAreDroppedOnce) {
    StructLevel level("Other()\n{\n}\n");
    const std::vector<std::string> lines = level.start(THREE_BLOCKS);
    EXPECT_EQ(lines, (std::vector<std::string>{"no structs"})) << level.text;
    const std::string warning = "gsc: codescripts/struct is not loaded; script_struct dropped";
    const std::size_t first = level.text.find(warning);
    ASSERT_NE(first, std::string::npos) << level.text;
    // Searching on from just past the first hit shows that three dropped blocks share one warning.
    EXPECT_EQ(level.text.find(warning, first + 1), std::string::npos);
}

// Without the flag even InitStructs stays uncalled; with it InitStructs runs although there is
// nothing to create, and the gametype then loops over an empty array.
TEST(Cod2ScriptStructs, NoBlocksMakeNoCallUnlessAskedThenInitRunsOnce) {
    StructLevel quiet;
    EXPECT_EQ(quiet.start(""), (std::vector<std::string>{"no structs"}));
    StructLevel asked;
    asked.services.run_without_blocks = true;
    EXPECT_EQ(asked.start(""), (std::vector<std::string>{"init structs"}));
}

TEST(Cod2ScriptStructs, ACod1HostHasNoBlocks) {
    level::testing::LevelFixture cod1(RULES_COD1_1_1);
    gsc::vm::Vm vm(gsc::vm::Program{});
    try {
        // The program is empty, so the error has to come from the check of the host's rules; the
        // next line is reached only if the call returns.
        cod2_init_script_structs(vm, *cod1.level);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "script_struct blocks on a CoD1 host");
    }
}

}  // namespace
}  // namespace brov::game::cod2

# Runs the include checker on two scratch trees: one whose includes follow the
# arrows, keep the games apart and place each game's files in its folders must
# pass; one with a breach of each rule must fail and name each file and line.
# Bots keep the games apart as game/ does, and a host reaches its game's bot
# folder only from its own bots/. Inside game/, a circle of subject folders
# through their headers is a breach; one closed only by a source file or a
# test helper is not, and a module of game/ itself counts as a folder of its
# own.
set(tree ${WORK_DIR}/include_arrows_fixture)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/good/base/a.h "#pragma once\n")
file(WRITE ${tree}/good/engine/b.h "#pragma once\n#include \"base/a.h\"\n#include \"net/c.h\"\n")
file(WRITE ${tree}/good/fs/d_test.cpp "#include \"tools/fixtures/e.h\"\n#include \"testing/f.h\"\n")
file(WRITE ${tree}/good/nav/graph.h
  "#pragma once\n#include \"base/a.h\"\n#include \"math/v.h\"\n#include \"platform/p.h\"\n#include \"world/w.h\"\n")
file(WRITE ${tree}/good/game/move/probe.h "#pragma once\n#include \"nav/graph.h\"\n#include \"game/level/l.h\"\n")
file(WRITE ${tree}/good/game/cod2/rules.cpp
  "#include \"game/cod2/rules.h\"\n#include \"game/move/probe.h\"\n#include \"cod2/map.h\"\n")
file(WRITE ${tree}/good/bots/tick.cpp
  "#include \"game/move/probe.h\"\n#include \"nav/graph.h\"\n#include \"engine/b.h\"\n#include \"gsc/vm.h\"\n")
file(WRITE ${tree}/good/hosts/cod2/bots.cpp "#include \"bots/tick.h\"\n#include \"hosts/cod2/level.h\"\n")
file(WRITE ${tree}/good/cod1/map_cod1.h "#pragma once\n")
file(WRITE ${tree}/good/game/cod2/fire_cod2_test.cpp "#include \"game/cod2/fire_cod2.h\"\n")
file(WRITE ${tree}/good/hosts/cod4/snap_cod4_testing.h "#pragma once\n")
file(WRITE ${tree}/good/bots/cod1/aim_cod1.cpp "#include \"bots/tick.h\"\n")
file(WRITE ${tree}/good/game/host/record.h "#pragma once\n#include \"game/move/probe.h\"\n#include \"game/teams.h\"\n")
file(WRITE ${tree}/good/game/move/probe.cpp "#include \"game/move/probe.h\"\n#include \"game/host/record.h\"\n")
file(WRITE ${tree}/good/game/move/probe_testing.h "#pragma once\n#include \"game/host/record.h\"\n")
file(WRITE ${tree}/good/game/teams.h "#pragma once\n#include \"game/wire/state.h\"\n")
file(WRITE ${tree}/good/game/wire/state.h "#pragma once\n#include \"game/rules.h\"\n")
file(WRITE ${tree}/good/bots/cod2/lob.cpp "#include \"bots/cod2/lob.h\"\n#include \"bots/tick.h\"\n")
file(WRITE ${tree}/good/hosts/cod2/bots/world.cpp "#include \"bots/cod2/lob.h\"\n#include \"hosts/cod2/level.h\"\n")
file(WRITE ${tree}/good/hosts/cod2/level.cpp "#include \"hosts/cod2/bots/world.h\"\n#include \"bots/tick.h\"\n")
execute_process(COMMAND ${CHECKER} ${tree}/good RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree that follows the arrows was refused (${rc}): ${out}")
endif()
file(WRITE ${tree}/bad/base/a.h "#pragma once\n\n#include \"engine/b.h\"\n")
file(WRITE ${tree}/bad/engine/b.h "#pragma once\n")
file(WRITE ${tree}/bad/fs/g.cpp "#include \"tools/fixtures/e.h\"\n")
file(WRITE ${tree}/bad/hosts/cod1/h.cpp "#include \"hosts/cod2/i.h\"\n")
file(WRITE ${tree}/bad/nav/graph.cpp "#include \"world/w.h\"\n#include \"game/move/probe.h\"\n#include \"engine/b.h\"\n")
file(WRITE ${tree}/bad/engine/front.cpp "#include \"bots/tick.h\"\n")
file(WRITE ${tree}/bad/bots/tick.cpp "#include \"game/move/probe.h\"\n#include \"hosts/cod2/level.h\"\n")
file(WRITE ${tree}/bad/game/level/records.h "#pragma once\n#include \"game/cod2/combat.h\"\n")
file(WRITE ${tree}/bad/game/drop.cpp "#include \"game/drop.h\"\n#include \"game/cod4/state.h\"\n")
file(WRITE ${tree}/bad/game/script/load_test.cpp "#include \"game/cod1/rules.h\"\n")
file(WRITE ${tree}/bad/game/cod2/fire.cpp "#include \"game/cod2/fire.h\"\n#include \"game/cod4/state.h\"\n")
file(WRITE ${tree}/bad/game/level/world_cod4.cpp "#include \"world/w.h\"\n")
file(WRITE ${tree}/bad/game/cod2/fire_cod4_test.cpp "#include \"game/cod2/fire.h\"\n")
file(WRITE ${tree}/bad/hosts/snap_cod1_testing.h "#pragma once\n")
file(WRITE ${tree}/bad/cod2/map_cod1.h "#pragma once\n")
file(WRITE ${tree}/bad/game/combat/trace.h "#pragma once\n#include \"game/vehicle/pose.h\"\n")
file(WRITE ${tree}/bad/game/vehicle/pose.h "#pragma once\n#include \"world/w.h\"\n")
file(WRITE ${tree}/bad/game/vehicle/die.h "#pragma once\n\n#include \"game/combat/trace.h\"\n")
file(WRITE ${tree}/bad/game/spawn.h "#pragma once\n#include \"game/mover/hooks.h\"\n")
file(WRITE ${tree}/bad/game/mover/hooks.h "#pragma once\n#include \"game/spawn.h\"\n#include \"game/teams.h\"\n")
file(WRITE ${tree}/bad/game/teams.h "#pragma once\n")
file(WRITE ${tree}/bad/bots/flags.h "#pragma once\n#include \"bots/tick.h\"\n#include \"bots/cod1/objectives.h\"\n")
file(WRITE ${tree}/bad/bots/cod2/lob.cpp "#include \"bots/cod2/lob.h\"\n#include \"bots/cod4/gun.h\"\n")
file(WRITE ${tree}/bad/hosts/cod2/server.h "#pragma once\n#include \"bots/tick.h\"\n#include \"bots/cod2/state.h\"\n")
file(WRITE ${tree}/bad/hosts/cod2/cycle/change.cpp "#include \"bots/cod2/state.h\"\n")
file(WRITE ${tree}/bad/hosts/cod4/bots/lobs.cpp "#include \"bots/cod4/gun.h\"\n#include \"bots/cod2/lob.h\"\n")
file(WRITE ${tree}/bad/hosts/frame.cpp "#include \"bots/cod1/objectives.h\"\n")
execute_process(COMMAND ${CHECKER} ${tree}/bad RESULT_VARIABLE rc OUTPUT_VARIABLE out)
foreach(expected "base/a.h:3: base includes engine/b.h" "fs/g.cpp:1: fs includes tools/fixtures/e.h"
        "hosts/cod1/h.cpp:1: hosts/cod1/ includes hosts/cod2/i.h"
        "nav/graph.cpp:2: nav includes game/move/probe.h" "nav/graph.cpp:3: nav includes engine/b.h"
        "engine/front.cpp:1: engine includes bots/tick.h" "bots/tick.cpp:2: bots includes hosts/cod2/level.h"
        "game/level/records.h:2: game/level/ includes game/cod2/combat.h"
        "game/drop.cpp:2: game/ includes game/cod4/state.h"
        "game/script/load_test.cpp:1: game/script/ includes game/cod1/rules.h"
        "game/cod2/fire.cpp:2: game/cod2/ includes game/cod4/state.h"
        "game/level/world_cod4.cpp:1: a cod4 file outside cod4/, game/cod4/, hosts/cod4/ and bots/cod4/"
        "game/cod2/fire_cod4_test.cpp:1: a cod4 file outside"
        "hosts/snap_cod1_testing.h:1: a cod1 file outside"
        "cod2/map_cod1.h:1: a cod1 file outside"
        "game/combat/trace.h:2: game/combat/ includes game/vehicle/pose.h, and game/vehicle/ reaches game/combat/ back"
        "game/vehicle/die.h:3: game/vehicle/ includes game/combat/trace.h, and game/combat/ reaches game/vehicle/ back"
        "game/spawn.h:2: game/spawn includes game/mover/hooks.h, and game/mover/ reaches game/spawn back"
        "game/mover/hooks.h:2: game/mover/ includes game/spawn.h, and game/spawn reaches game/mover/ back"
        "bots/flags.h:3: bots/ includes bots/cod1/objectives.h"
        "bots/cod2/lob.cpp:2: bots/cod2/ includes bots/cod4/gun.h"
        "hosts/cod2/server.h:3: hosts/cod2/ includes bots/cod2/state.h"
        "hosts/cod2/cycle/change.cpp:1: hosts/cod2/cycle/ includes bots/cod2/state.h"
        "hosts/cod4/bots/lobs.cpp:2: hosts/cod4/bots/ includes bots/cod2/lob.h"
        "hosts/frame.cpp:1: hosts/ includes bots/cod1/objectives.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not report '${expected}': ${out}")
  endif()
endforeach()
foreach(unexpected "nav/graph.cpp:1:" "bots/tick.cpp:1:" "game/drop.cpp:1:" "game/cod2/fire.cpp:1:"
        "game/vehicle/pose.h:2:" "game/mover/hooks.h:3:" "bots/flags.h:2:" "bots/cod2/lob.cpp:1:"
        "hosts/cod2/server.h:2:" "hosts/cod4/bots/lobs.cpp:1:")
  string(FIND "${out}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the checker reported an allowed include '${unexpected}': ${out}")
  endif()
endforeach()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the checker exited ${rc} on a breach")
endif()
execute_process(COMMAND ${CHECKER} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "the checker exited ${rc} without a root")
endif()

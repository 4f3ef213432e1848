#pragma once
// The script_struct blocks of a CoD2 or CoD4 map become script structs at
// level start: the game's own codescripts/struct functions make each struct
// (InitStructs once, then CreateStruct per block), and each block's keys
// fill it, converted as map keys are. What goes wrong is a warning; the
// level goes on without the rest of the structs. Main thread, during the
// level load.

#include <cstdint>

#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "gsc/value.h"
#include "gsc/vm/vm.h"

namespace brov::game::script {

// Sets one field of `target` per (key, value) of `block`, the key lower-cased
// (A to Z only); the value converts by the key's map kind (a key of no kind
// converts as a name). A later key wins; a value that does not convert
// leaves the field unset. What the conversion queues is dropped.
void set_struct_fields_from_keys(gsc::vm::Vm& vm, const host::ScriptStructBlock& block, host::GameHost& host,
                                 gsc::StructId target);

// Takes the host's blocks (empty afterwards) and makes their structs. With no
// blocks the scripts run only when `run_without_blocks`. A CoD1 host is the
// internal error "script_struct blocks on a CoD1 host".
void cod2_init_script_structs(gsc::vm::Vm& vm, host::GameHost& host, bool run_without_blocks = false);

}  // namespace brov::game::script

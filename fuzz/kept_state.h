#pragma once
// For the targets that keep a level or a host from one input to the next:
// libFuzzer's check for leaks after each input is left off. That check runs
// an input a second time and then scans the whole heap whenever the input
// ended with more blocks allocated than freed, which a kept level's rings,
// logs and entities do for most inputs; it took nine tenths of such a
// target's time until libFuzzer gave it up by itself, after 1,000 checks. A
// leak is still reported: LeakSanitizer checks the heap when the run ends,
// after the kept level is freed. A "-detect_leaks=" of the command line wins.
//
// A target that wants more defaults (fuzz/default_flags.h) defines
// BROV_FUZZ_MORE_DEFAULTS, a list of flags each led by a comma, before it
// includes this.
//
// Include it from the target's one source file. The replay program, which
// has no libFuzzer, compiles none of it.

#include "fuzz/default_flags.h"

#if defined(BROV_LIBFUZZER)
#ifndef BROV_FUZZ_MORE_DEFAULTS
#define BROV_FUZZ_MORE_DEFAULTS
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static const char* const flags[] = {"-detect_leaks=0" BROV_FUZZ_MORE_DEFAULTS};
    brov::fuzz::add_default_flags(argc, argv, flags);
    return 0;
}
#endif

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
// Include it from the target's one source file. The replay program, which
// has no libFuzzer, compiles none of it.

#if defined(BROV_LIBFUZZER)
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::string_view((*argv)[i]).starts_with("-detect_leaks=")) return 0;
    }
    static char no_leak_checks[] = "-detect_leaks=0";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(no_leak_checks);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}
#endif

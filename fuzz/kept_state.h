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
// A target may add libFuzzer flags of its own, each taken unless the command
// line sets the same flag: before the include, define
// BROV_FUZZ_TARGET_FLAGS as a list of string literals, such as
// `#define BROV_FUZZ_TARGET_FLAGS "-entropic=0"`.
//
// Include it from the target's one source file. The replay program, which
// has no libFuzzer, compiles none of it.

#if defined(BROV_LIBFUZZER)
#include <initializer_list>
#include <string_view>
#include <vector>

#ifndef BROV_FUZZ_TARGET_FLAGS
#define BROV_FUZZ_TARGET_FLAGS
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    // "-name=value" unless the command line names the flag.
    const auto add = [&](const char* flag) {
        const std::string_view text(flag);
        const std::string_view name = text.substr(0, text.find('=') + 1);
        for (int i = 1; i < *argc; ++i) {
            if (std::string_view((*argv)[i]).starts_with(name)) return;
        }
        args.push_back(const_cast<char*>(flag));
    };
    add("-detect_leaks=0");
    for (const char* flag : std::initializer_list<const char*>{BROV_FUZZ_TARGET_FLAGS}) add(flag);
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
    return 0;
}
#endif

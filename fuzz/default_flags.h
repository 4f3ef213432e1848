#pragma once
// libFuzzer flags a target runs with unless its command line sets them:
// `make fuzz` starts every target the same way, so a target whose campaign
// is better with other settings carries them itself. Each flag is
// "-name=value"; a "-name=" of the command line wins. The replay program,
// which has no libFuzzer, compiles none of it.

#if defined(BROV_LIBFUZZER)
#include <span>
#include <string_view>
#include <vector>

namespace brov::fuzz {

inline void add_default_flags(int* argc, char*** argv, std::span<const char* const> flags) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    for (const char* flag : flags) {
        const std::string_view text(flag);
        const std::string_view name = text.substr(0, text.find('=') + 1);
        bool given = false;
        for (int i = 1; i < *argc; ++i) given = given || std::string_view((*argv)[i]).starts_with(name);
        if (!given) args.push_back(const_cast<char*>(flag));
    }
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace brov::fuzz
#endif

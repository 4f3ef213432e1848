/*
 * Tests how the address list is built, printed and logged, and how an address is judged against
 * it. Most cases feed made-up names and answers through the provider and resolver, so their
 * results don't depend on the machine. The few that use the real host name, environment or
 * resolver check only what must hold on any host. Two tests change process-wide state, the log
 * settings and an environment variable, and set it again before they end.
 */
#include "platform/lan.h"

#include "base/log.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace brov::platform {
namespace {

ResolvedAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return ResolvedAddress{true, Ipv4Address{a, b, c, d}};
}
// An answer of another family: its address stays zero and has no meaning.
const ResolvedAddress V6{false, {}};

// The name is captured by value, so the provider stays usable after the argument is gone.
HostNameProvider named(std::optional<std::string> name) {
    return [name] { return name; };
}

TEST(LocalAddresses, BuiltFromProviderAndResolver) {
    struct Case {
        const char* label;
        std::optional<std::string> name;
        std::vector<ResolvedAddress> answers;
        LocalAddresses expected;
    };
    const Case cases[] = {
        {"no host name", std::nullopt, {v4(10, 0, 0, 1)}, {{127, 0, 0, 1}}},
        {"empty host name", std::string(), {v4(10, 0, 0, 1)}, {{127, 0, 0, 1}}},
        {"does not resolve", std::string("box"), {}, {{127, 0, 0, 1}}},
        {"loopback and lan, one twice",
         std::string("box"),
         {v4(127, 0, 0, 1), v4(192, 168, 1, 5), v4(192, 168, 1, 5)},
         {{127, 0, 0, 1}, {192, 168, 1, 5}}},
        {"IPv6 only", std::string("box"), {V6, V6}, {{127, 0, 0, 1}}},
        {"mixed, order kept",
         std::string("box"),
         {V6, v4(10, 1, 2, 3), V6, v4(192, 168, 1, 5), v4(10, 1, 2, 3)},
         {{127, 0, 0, 1}, {10, 1, 2, 3}, {192, 168, 1, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Records each name the resolver is given, to show that it is asked once with the exact
        // name, and not at all when the name is none or empty.
        std::vector<std::string> asked;
        const HostResolver resolver = [&](const std::string& name) {
            asked.push_back(name);
            return c.answers;
        };
        EXPECT_EQ(build_local_addresses(named(c.name), resolver), c.expected);
        if (c.name && !c.name->empty()) {
            EXPECT_EQ(asked, std::vector<std::string>{*c.name});
        } else {
            EXPECT_TRUE(asked.empty());
        }
    }
}

// At this stage duplicates stay and loopback is neither added nor moved to the front; both are the
// work of `build_local_addresses`.
TEST(LocalAddresses, ResolveOwnAddressesKeepsIpv4AnswersInOrder) {
    const HostResolver resolver = [](const std::string&) {
        return std::vector<ResolvedAddress>{v4(192, 168, 1, 5), V6, v4(127, 0, 0, 1), v4(192, 168, 1, 5)};
    };
    EXPECT_EQ(resolve_own_addresses(named("box"), resolver),
              (std::vector<Ipv4Address>{{192, 168, 1, 5}, {127, 0, 0, 1}, {192, 168, 1, 5}}));
    EXPECT_TRUE(resolve_own_addresses(named(std::nullopt), resolver).empty());
}

TEST(LocalAddresses, LogsTheListAtDebugLevel) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "lan_log.txt";
    // A log left by an earlier run could hold the expected line and let the test pass without a
    // new one.
    std::filesystem::remove(path);
    log::init("brov_common::net::lan=debug", "never", path.string());
    const HostResolver resolver = [](const std::string&) {
        return std::vector<ResolvedAddress>{v4(127, 0, 0, 1), v4(192, 168, 1, 5), v4(192, 168, 1, 5)};
    };
    build_local_addresses(named("box"), resolver);
    // The lines must have reached the file before it is read back.
    log::flush();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    log::init("info", "never");
    EXPECT_NE(text.find("brov_common::net::lan] local addresses: [127.0.0.1, 192.168.1.5]"), std::string::npos)
        << text;
}

TEST(LocalAddresses, Format) {
    EXPECT_EQ(format_ipv4({255, 0, 10, 1}), "255.0.10.1");
    EXPECT_EQ(format_address_list({{127, 0, 0, 1}}), "[127.0.0.1]");
    EXPECT_EQ(format_address_list({}), "[]");
}

TEST(LocalAddresses, ProcessListIsBuiltOnce) {
    std::vector<const LocalAddresses*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Each thread writes its own element, so the vector needs no lock.
        threads.emplace_back([&seen, i] { seen[i] = &local_addresses(); });
    }
    // The pointers may be read only after the joins, which make the threads' writes visible here.
    for (auto& t : threads) t.join();
    const LocalAddresses& list = local_addresses();
    for (const auto* p : seen) EXPECT_EQ(p, &list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), (Ipv4Address{127, 0, 0, 1}));
    // The entries depend on the machine, so beyond the leading loopback only the absence of
    // duplicates is checked, pair by pair.
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    }
}

TEST(LocalAddresses, PlatformHostNamePrefersComputerName) {
    const char* old = std::getenv("COMPUTERNAME");
    // Copied into a string, since the pointer from getenv may no longer be valid once the variable
    // is changed.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("COMPUTERNAME", "brov-test-host", 1);
    EXPECT_EQ(platform_host_name(), std::optional<std::string>("brov-test-host"));
    ::setenv("COMPUTERNAME", "bad\xFFname", 1);
    // The byte 0xFF never occurs in UTF-8. The result must be none here, not the name gethostname
    // would give.
    EXPECT_EQ(platform_host_name(), std::nullopt);
    ::unsetenv("COMPUTERNAME");
    const auto fallback = platform_host_name();  // gethostname()
    // A host may have no name at all, so none is accepted; an empty string is not.
    if (fallback) {
        EXPECT_FALSE(fallback->empty());
    }
    // When the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) ::setenv("COMPUTERNAME", saved->c_str(), 1);
}

TEST(LocalAddresses, PlatformResolverGivesIpv4Answers) {
    // A numeric address is parsed without a name server, so this works without a network.
    const auto answers = platform_resolve("127.0.0.1");
    ASSERT_FALSE(answers.empty());
    EXPECT_TRUE(answers.front().ipv4);
    EXPECT_EQ(answers.front().address, (Ipv4Address{127, 0, 0, 1}));
}

}  // namespace
}  // namespace brov::platform

namespace brov::platform {
namespace {

// Fills the address from its first byte on; the list may hold at most the 16 bytes of `ip`.
SocketAddress v6(std::initializer_list<std::uint8_t> bytes) {
    SocketAddress a;
    a.family = SocketAddress::Family::V6;
    std::size_t i = 0;
    for (std::uint8_t b : bytes) a.ip[i++] = b;
    return a;
}

TEST(LanAddressClassful, ByTheClassOfTheTestedAddress) {
    struct Case {
        const char* label;
        SocketAddress address;
        LocalAddresses local;
        bool lan;
    };
    const Case cases[] = {
        {"class C, 192.168 anywhere", SocketAddress::v4(0xC0A80105, 1), {{127, 0, 0, 1}, {192, 168, 7, 2}}, true},
        {"class C, same /24", SocketAddress::v4(0xC1020305, 1), {{193, 2, 3, 9}}, true},
        {"class C, another /24", SocketAddress::v4(0xC1020405, 1), {{193, 2, 3, 9}}, false},
        {"class A, same first byte", SocketAddress::v4(0x0A010203, 1), {{10, 9, 9, 9}}, true},
        {"class A, another first byte", SocketAddress::v4(0x0B010203, 1), {{10, 9, 9, 9}}, false},
        {"class B, 172.16/12 anywhere", SocketAddress::v4(0xAC140001, 1), {{172, 31, 0, 1}}, true},
        {"class B, same two bytes", SocketAddress::v4(0x82010203, 1), {{130, 1, 9, 9}}, true},
        {"class B, another second byte", SocketAddress::v4(0x82020203, 1), {{130, 1, 9, 9}}, false},
        {"loopback with an empty list", SocketAddress::v4(0x7F000001, 1), {}, true},
        {"an empty list", SocketAddress::v4(0xC0A80105, 1), {}, false},
        {"::1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), {{127, 0, 0, 1}}, true},
        {"another IPv6", v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), {{127, 0, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_lan_address_classful(c.address, c.local), c.lan);
    }
}

}  // namespace
}  // namespace brov::platform

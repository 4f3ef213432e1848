/*
 * Checks the start-up pieces one by one against exact values and messages, without starting a
 * server: address choice, sockets, version texts, the client log and the internal-error hook. The
 * log switch, its writer and the hook are process-wide, so the tests that change them put them
 * back before they end.
 */
#include "server/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/udp_socket.h"
#include "server/client_log.h"
#include "server/panic_hook.h"
#include "testing/test_output.h"

namespace brov::server {
namespace {
namespace stdfs = std::filesystem;

using brov::testing::normalized;

TEST(ChooseBindAddress, LastNetIpDecides) {
    struct Case {
        std::vector<std::string> set;
        std::uint32_t ip;
    };
    const Case cases[] = {
        {{}, 0},
        {{"net_ip=localhost"}, 0},
        {{"net_ip="}, 0},
        {{"net_ip=  "}, 0},
        {{"NET_IP= 127.0.0.2 "}, 0x7f000002},
        {{"net_ip=127.0.0.1", "net_ip=localhost"}, 0},
        {{"net_ip=localhost", "net_ip=127.0.0.3"}, 0x7f000003},
        {{"net_ip=LOCALHOST"}, 0x7f000001},
        {{"net_ip=0.0.0.0"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.empty() ? "(none)" : c.set.back());
        auto r = platform::choose_bind_address(c.set);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.ip);
    }
    auto bad = platform::choose_bind_address({"net_ip= no such host "});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "net_ip \"no such host\" is no IPv4 address or host name");
    // The quote and the control byte must come out escaped in the message; names under .invalid
    // are reserved and never resolve.
    auto quoted = platform::choose_bind_address({"net_ip=a\"b\x01.invalid"});
    ASSERT_FALSE(quoted);
    EXPECT_EQ(quoted.error().message(), "net_ip \"a\\\"b\\x01.invalid\" is no IPv4 address or host name");
}

TEST(ResolveIpv4Host, CutsAtTheLastColon) {
    EXPECT_EQ(platform::resolve_ipv4_host("localhost"), (platform::Ipv4Endpoint{0x7f000001, 0}));
    // The port after the colon is cut off, not returned: the result has port 0.
    EXPECT_EQ(platform::resolve_ipv4_host("127.0.0.1:28960"), (platform::Ipv4Endpoint{0x7f000001, 0}));
    EXPECT_EQ(platform::resolve_ipv4_host("no such host"), std::nullopt);
    EXPECT_EQ((platform::Ipv4Endpoint{0x7f000001, 28960}).text(), "127.0.0.1:28960");
}

TEST(UdpSocket, BindReportsAHeldPort) {
    auto first = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(first) << first.error().message();
    auto at = first->local_endpoint();
    ASSERT_TRUE(at);
    EXPECT_NE(at->port, 0);
    // `first` still holds the exact port the system picked, so this bind must fail, while a clone
    // of `first` reports the same port.
    auto second = platform::UdpSocket::bind(*at);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message().find("Address already in use"), std::string::npos);
    auto clone = first->try_clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->local_endpoint()->port, at->port);
}

TEST(Banner, VersionAndVanilla) {
    EXPECT_EQ(normalized(banner_text(false)), "brov-server <V>");
    EXPECT_EQ(banner_text(true), banner_text(false) + " (vanilla)");
    EXPECT_EQ(client_log_header("mp_x"), banner_text(false) + " client log, map mp_x");
}

TEST(ClientLog, WritesTheHeaderAndTurnsTheSwitchOn) {
    stdfs::path path = stdfs::temp_directory_path() / ("brov-client-log-" + std::to_string(getpid()));
    set_client_logging(false);
    // A failed open must leave the switch off and carry one cause beneath its message.
    Status missing = open_client_log("/missing/dir/x", "h");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "opening --client-log /missing/dir/x");
    EXPECT_EQ(missing.error().causes().size(), 1u);
    EXPECT_FALSE(client_logging());

    ASSERT_TRUE(open_client_log(path, "brov-server v client log, map mp_x"));
    EXPECT_TRUE(client_logging());
    ASSERT_NE(client_log_writer(), nullptr);
    ASSERT_TRUE(client_log_writer()->write_line("line"));
    // Flushed before the file is read through a second stream, which cannot see what is still in
    // the writer's buffer.
    ASSERT_TRUE(client_log_writer()->flush());
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "# brov-server v client log, map mp_x\nline\n");
    set_client_log_writer(nullptr);
    set_client_logging(false);
    stdfs::remove(path);
}

TEST(PanicHook, BannerThenThePreviousReport) {
    std::vector<std::string> seen;
    InternalErrorHook hook = make_panic_hook(
        [&](std::string_view message, std::string_view location) { seen.push_back(std::string(message) + "@" + std::string(location)); });
    ::testing::internal::CaptureStderr();
    // Called directly, so no internal error is raised; the hook writes its line to stderr and
    // passes message and location on.
    hook("broken", "x.cpp:1");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(normalized(err), "brov-server <V> panicked\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"broken@x.cpp:1"}));
}

TEST(InternalError, RunsTheHookThenThrows) {
    std::vector<std::string> seen;
    InternalErrorHook previous =
        set_internal_error_hook([&](std::string_view message, std::string_view) { seen.emplace_back(message); });
    EXPECT_THROW(internal_error("host state on the wrong host"), InternalError);
    std::vector<int> v(2);
    // Valid indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(at(v, 2), InternalError);
    // The hook captures `seen` by reference and must be replaced before that vector goes out of
    // scope.
    set_internal_error_hook(std::move(previous));
    EXPECT_EQ(seen, (std::vector<std::string>{"host state on the wrong host", "index out of range"}));
}

}  // namespace
}  // namespace brov::server

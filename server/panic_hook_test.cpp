/*
 * Checks what the server's hook does with an internal error in two situations: caught at a
 * containment point, and raised on a thread where containment is off. Both tests install the hook
 * for their own scope over a previous one that counts its calls, so a report handed on shows as a
 * number.
 */
#include "server/panic_hook.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "base/internal_error.h"
#include "engine/contain.h"
#include "gsc/vm/builtin_containment.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::server {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;

// The server's hook, over a previous one that counts its calls.
struct HookScope {
    int previous_calls = 0;
    InternalErrorHook saved;
    HookScope() {
        // The inner hook holds `this`, so the object must stay where it was built; the destructor
        // takes the hook out before the counter goes away.
        saved = set_internal_error_hook(make_panic_hook([this](std::string_view, std::string_view) { ++previous_calls; }));
    }
    ~HookScope() { set_internal_error_hook(std::move(saved)); }
};

TEST(PanicHook, InsideAContainmentPointTheServerGoesOn) {
    engine::enable_containment();
    LogCapture capture("panic_hook_log.txt");
    HookScope hook;
    // The contained call hands back the error's message as its result.
    EXPECT_EQ(engine::contain(engine::CONTEXT_LOUD, [] { internal_error("boom"); }), "boom");
    EXPECT_EQ(engine::contain(engine::CONTEXT_QUIET, [] { internal_error("hush"); }), "hush");
    std::string text = capture.text();
    // One record for the loud point, none for the quiet one, and no banner.
    EXPECT_EQ(count_of(text, "ERROR brov_server] internal error: boom at "), 1u) << text;
    EXPECT_EQ(count_of(text, "hush"), 0u) << text;
    EXPECT_EQ(hook.previous_calls, 0);
}

TEST(PanicHook, BeforeTheLoopNothingIsContained) {
    // A fresh thread: containment was never turned on there.
    HookScope hook;
    bool escaped = false;
    std::optional<std::string> result;
    ::testing::internal::CaptureStderr();
    std::thread([&] {
        EXPECT_FALSE(gsc::vm::builtin_containment());
        // The exception has to be caught inside the thread, since one that leaves a thread's
        // function ends the process.
        try {
            result = engine::contain(engine::CONTEXT_LOUD, [] { internal_error("too early"); });
        } catch (const InternalError& e) {
            escaped = e.message() == "too early";
        }
    }).join();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(escaped);
    EXPECT_EQ(hook.previous_calls, 1);
    EXPECT_EQ(err.rfind("brov-server ", 0), 0u) << err;
    EXPECT_NE(err.find(" panicked\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace brov::server

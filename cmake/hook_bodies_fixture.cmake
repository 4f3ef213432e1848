# Runs the hook body checker on scratch trees: one whose virtual functions are
# pure, answer a hook, are destructors, sit in a test helper or a comment, or
# stand on the allow-list must pass, written in the header or out of line;
# one with a body of each kind the checker refuses, in the header or in a
# source file, must fail and name each file, line and function; an
# allow-list entry without a reason is a usage error.
set(tree ${WORK_DIR}/hook_bodies_fixture)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/good/game/hooks.h [=[
#pragma once
#include <optional>
namespace brov::game {
// virtual int commented() { return 0; }
class Hooks {
public:
    virtual ~Hooks() = default;
    virtual std::optional<int> pure_one(const char* text = "virtual x() {}") const = 0;
    virtual void pure_two(std::array<int, 2> pair) = 0;
    virtual int shared_answer() const { return 1; }
    virtual bool pending_one() { return false; }
};
class Answer final : public Hooks {
public:
    std::optional<int> pure_one(const char*) const override { return 3; }
    void pure_two(std::array<int, 2>) override {}
    virtual int shared_answer() const override { return 2; }
};
}  // namespace brov::game
]=])
file(WRITE ${tree}/good/game/later.h [=[
#pragma once
namespace brov::game {
class Later : public Hooks {
public:
    virtual ~Later();
    virtual void pending_out();
    virtual void told() override;
    virtual bool pending_one();
    virtual void called();
    void helper();
};
}  // namespace brov::game
]=])
# Out-of-line bodies: a destructor, an override (with and without the
# keyword), a listed one, a non-virtual and a call inside a body are no default.
file(WRITE ${tree}/good/game/later.cpp [=[
#include "game/later.h"
#define LATER_CALL(x) Later::called(x) {
namespace brov::game {
Later::~Later() {}
void Later::pending_out() {}
void Later::told() {}
bool Later::pending_one() { return true; }
void Later::helper() {
    called();
    if (true) { Later::called(); }
}
}  // namespace brov::game
]=])
file(WRITE ${tree}/good/game/hooks_testing.h [=[
#pragma once
struct HooksTesting : Hooks {
    virtual void pure_two(std::array<int, 2>) {}
};
]=])
file(WRITE ${tree}/good/tests/double_test.cpp "struct D { virtual int a() { return 0; } };\n")
file(WRITE ${tree}/good/tools/hook_bodies.allow [=[
# comment
game/hooks.h Hooks::shared_answer -- every game answers one

[pending]
# being made pure
game/hooks.h Hooks::pending_one
game/later.h Later::pending_out
]=])
execute_process(COMMAND ${CHECKER} ${tree}/good RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree without default bodies was refused (${rc}): ${out}${err}")
endif()
file(WRITE ${tree}/bad/engine/side.h [=[
#pragma once
namespace brov::engine {
template <typename T>
struct Side : Base<T> {
    virtual bool has_state() const { return false; }
    virtual std::optional<std::pair<int, int>> pair_of(int id)
    {
        return std::nullopt;
    }
    virtual void nothing() = default;
    struct Inner {
        virtual void step() {}
    };
    virtual int listed() const { return 0; }
};
}
namespace brov::engine {
class Late {
public:
    virtual ~Late();
    virtual std::optional<int>
    later(int id) const;
    virtual void also();
    virtual void pure_late() = 0;
};
}
]=])
file(WRITE ${tree}/bad/engine/other.h [=[
#pragma once
class Late {
    virtual void also();
};
]=])
file(WRITE ${tree}/bad/engine/inline.h [=[
#pragma once
struct Inl {
    virtual int value() const;
};
inline int Inl::value() const { return 1; }
]=])
file(WRITE ${tree}/bad/engine/side.cpp [=[
#include "engine/side.h"

namespace brov::engine {
Late::~Late() {}

std::optional<int>
Late::later(int id) const
{
    return id;
}
}  // namespace brov::engine
void brov::engine::Late::also() {}
]=])
file(WRITE ${tree}/bad/tools/hook_bodies.allow "engine/side.h Side::listed -- a reason\n")
execute_process(COMMAND ${CHECKER} ${tree}/bad RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(expected "engine/side.h:5: Side::has_state has a default body"
        "engine/side.h:6: Side::pair_of has a default body"
        "engine/side.h:10: Side::nothing has a default body"
        "engine/side.h:12: Inner::step has a default body"
        "engine/side.h:21: Late::later has a default body, out of line at engine/side.cpp:7"
        "engine/side.h:23: Late::also has a default body, out of line at engine/side.cpp:12"
        "engine/inline.h:3: Inl::value has a default body, out of line at engine/inline.h:5")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not report '${expected}': ${out}")
  endif()
endforeach()
string(FIND "${out}" "listed" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the checker reported an allowed body: ${out}")
endif()
foreach(unexpected "~" "other.h" "pure_late")
  string(FIND "${out}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the checker reported '${unexpected}', which gives no default: ${out}")
  endif()
endforeach()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the checker exited ${rc} on a default body")
endif()
file(WRITE ${tree}/bad/tools/hook_bodies.allow "engine/side.h Side::listed\n")
execute_process(COMMAND ${CHECKER} ${tree}/bad RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "Side::listed keeps its body without a reason")
  message(FATAL_ERROR "an entry without a reason gave ${rc}: ${err}")
endif()
execute_process(COMMAND ${CHECKER} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "the checker exited ${rc} without a root")
endif()

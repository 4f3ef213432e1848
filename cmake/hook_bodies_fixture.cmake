# Runs the hook body checker on scratch trees: one whose virtual functions are
# pure, answer a hook, are destructors, sit in a test helper or a comment, or
# stand on the allow-list must pass; one with a body of each kind the checker
# refuses must fail and name each file, line and function; an allow-list entry
# without a reason is a usage error.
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
]=])
file(WRITE ${tree}/bad/tools/hook_bodies.allow "engine/side.h Side::listed -- a reason\n")
execute_process(COMMAND ${CHECKER} ${tree}/bad RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(expected "engine/side.h:5: Side::has_state has a default body"
        "engine/side.h:6: Side::pair_of has a default body"
        "engine/side.h:10: Side::nothing has a default body"
        "engine/side.h:12: Inner::step has a default body")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not report '${expected}': ${out}")
  endif()
endforeach()
string(FIND "${out}" "listed" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the checker reported an allowed body: ${out}")
endif()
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

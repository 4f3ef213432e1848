/*
 * Pins down the instruction set, the stack depth verifier and the fusion of instruction runs,
 * using hand-written code vectors. The short helpers build single instructions, so a case reads
 * like a listing: the position in the vector is the instruction index, and jump targets are such
 * indices. Depth tests compare recorded depths or exact refusal texts, while fusion tests ask
 * fuse_at for the form at index 0 and compare its debug text. Two tests go on to check_operands,
 * which needs a whole CompiledFunction with its tables filled in by hand.
 */
#include "gsc/bytecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::gsc {
namespace {

// The atom these tests pass to fuse_at and verify_and_record_depths as the `size` field. The size
// forms below, such as StepLtSize, expect a LoadField carrying this atom; a LoadField with F{7}
// gives an ordinary field form such as LocalField.
const Atom SIZE{1};

Op ll(std::uint16_t n) { return Op::slot(OpKind::LoadLocal, n); }
Op sl(std::uint16_t n) { return Op::slot(OpKind::StoreLocal, n); }
Op kc(std::uint16_t n) { return Op::slot(OpKind::Const, n); }
Op plain(OpKind k) { return Op::plain(k); }
Op jmp(OpKind k, std::uint32_t t) { return Op::jump(k, t); }
Op sl_ensure(std::uint16_t n) { return Op::slot(OpKind::EnsureArrayLocal, n); }

TEST(Bytecode, TagsFollowTheInstructionOrder) {
    // The names are listed in enum order and joined with single spaces, so inserting, removing or
    // moving an OpKind breaks this comparison. A new kind has to be added here at the same
    // position.
    const char* names =
        "Const LoadLocal StoreLocal LoadField StoreField LoadIndex StoreIndex ClearIndex EnsureArrayLocal OwnLocal "
        "EnsureArrayField EnsureArrayIndex LoadSelf LoadLevel LoadGame LoadAnim NewArray MakeVector Call CallBuiltin "
        "CallPtr Add Sub Mul Div DivFloat MulNumber MulVector DivVector Mod Neg Not BitAnd BitOr BitXor Shl Shr Eq Ne "
        "SwitchKey CaseEq Lt Gt Le Ge CastInt CastFloat CastVector Jump JumpIfFalse JumpIfTrue Pop Dup Return "
        "ReturnUndef Wait WaitTillFrameEnd WaitTill WaitTillMatch Notify EndOn LoadLocal2 StoreLoad ReturnLocal "
        "LevelField LocalField IndexLocals LevelIndexField IndexLocalsField LtJumpIfFalse GtJumpIfFalse LeJumpIfFalse "
        "GeJumpIfFalse LtLocalJumpIfFalse GtLocalJumpIfFalse LtConstJumpIfFalse GtConstJumpIfFalse StoreLoad2 "
        "IndexLocal AddStore AndJump OrJump StepLtSize LtLevelSizeJumpIfFalse LtLocalConstJumpIfFalse SubLocals "
        "LtSizeJumpIfFalse AddConst ConstAdd ConstMul ConstMod StepLtConst StoreLevelField StoreIndexLocals "
        "LocalAddConst";
    std::string joined;
    for (std::size_t i = 0; i < OP_KIND_COUNT; ++i) {
        if (i) joined += ' ';
        joined += op_name(static_cast<OpKind>(i));
    }
    EXPECT_EQ(joined, names);
    // EndOn at 60 is the last plain kind and LoadLocal2 at 61 the first fused one, so the two
    // is_fused checks below test both sides of that border.
    EXPECT_EQ(static_cast<int>(OpKind::EndOn), 60);
    EXPECT_EQ(static_cast<int>(OpKind::AddConst), 87);
    EXPECT_TRUE(is_fused(OpKind::LoadLocal2));
    EXPECT_FALSE(is_fused(OpKind::EndOn));
}

// The fusion tests compare through debug_form, so a change of format here also changes the texts
// they expect.
TEST(Bytecode, DebugForms) {
    EXPECT_EQ(debug_form(ll(3)), "LoadLocal(3)");
    EXPECT_EQ(debug_form(jmp(OpKind::JumpIfFalse, 17)), "JumpIfFalse(17)");
    EXPECT_EQ(debug_form(Op::wait_till({2, 3})), "WaitTill { binds: [2, 3] }");
    EXPECT_EQ(debug_form(plain(OpKind::Pop)), "Pop");
    EXPECT_EQ(debug_form(Op::count(OpKind::Notify, 2)), "Notify(2)");
    EXPECT_EQ(debug_form(Op::call_ptr(1, true, false)), "CallPtr { argc: 1, has_recv: true, threaded: false }");
    EXPECT_EQ(debug_form(Op::field(OpKind::LoadField, Atom{9})), "LoadField(Atom(9))");
}

TEST(Bytecode, StackEffectsResolveCounts) {
    // Pops come first in the pair, pushes second. Three arguments and a receiver make 4 pops; the
    // pointer call adds the function value for 5. WaitTillMatch(2) pops its 2 values, the event
    // name and the receiver, also 4, and pushes nothing.
    EXPECT_EQ(stack_effect(Op::call(FuncRef{}, 3, true, false)), (std::pair<std::uint32_t, std::uint32_t>{4, 1}));
    EXPECT_EQ(stack_effect(Op::call_ptr(3, true, true)), (std::pair<std::uint32_t, std::uint32_t>{5, 1}));
    EXPECT_EQ(stack_effect(Op::count(OpKind::WaitTillMatch, 2)), (std::pair<std::uint32_t, std::uint32_t>{4, 0}));
    EXPECT_EQ(stack_effect(plain(OpKind::MakeVector)), (std::pair<std::uint32_t, std::uint32_t>{3, 1}));
}

TEST(Verifier, RefusalMessages) {
    struct Case {
        const char* name;
        std::vector<Op> code;
        const char* message;
    };
    // Messages name the instruction index and the depth before that instruction runs. In "return
    // depth", two constants give depth 2, Neg swaps one value for another, and Return at 3 still
    // sees 2. A jump past the end gets the same text as running off the end, reported at the jump
    // itself: target 9 in a one-instruction list is refused at instruction 0.
    std::vector<Case> cases = {
        {"falls off", {kc(0), kc(0), plain(OpKind::Add), plain(OpKind::Pop), kc(0)},
         "instruction 4 falls off the end of code"},
        {"underflow", {plain(OpKind::Pop), plain(OpKind::ReturnUndef)},
         "stack underflow at instruction 0 (Pop): depth 0, needs 1"},
        {"return depth", {kc(0), kc(0), plain(OpKind::Neg), plain(OpKind::Return)},
         "instruction 3 (Return) exits with stack depth 2, expected 1"},
        {"undef depth", {kc(0), plain(OpKind::ReturnUndef)},
         "instruction 1 (ReturnUndef) exits with stack depth 1, expected 0"},
        // 2 branches to 4 at depth 1; 3 falls into 4 at depth 2.
        {"two depths", {kc(0), kc(0), jmp(OpKind::JumpIfTrue, 4), kc(0), plain(OpKind::Return)},
         "instruction 4 is reached at stack depth 2 from instruction 3, but at depth 1 from another path"},
        {"dup on empty", {plain(OpKind::Dup), plain(OpKind::Return)},
         "stack underflow at instruction 0 (Dup): depth 0, needs 1"},
        {"jump outside", {jmp(OpKind::Jump, 9)}, "instruction 0 falls off the end of code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = verify_stack_depths(c.code);
        // An ASSERT, because error() on the next line has a meaning only when the verifier
        // refused.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(Verifier, RecordsDepthsAndTheGreatestDepth) {
    // Empty code is accepted, although it has no instruction that returns.
    EXPECT_TRUE(verify_stack_depths({}).has_value());
    // 0 Const; 1 JumpIfFalse 4; 2 ReturnUndef; 3 Const (unreached); 4 ReturnUndef
    std::vector<Op> code = {kc(0), jmp(OpKind::JumpIfFalse, 4), plain(OpKind::ReturnUndef), kc(0),
                            plain(OpKind::ReturnUndef)};
    auto d = verify_stack_depths(code);
    ASSERT_TRUE(d.has_value());
    // A depth is the one on entry to the instruction. The Const at 0 starts at 0 and leaves 1 for
    // the JumpIfFalse at 1, which pops it, so both of its successors start at 0.
    EXPECT_EQ(d->at(0), 0u);
    EXPECT_EQ(d->at(1), 1u);
    EXPECT_FALSE(d->at(3).has_value());
    auto v = verify_and_record_depths(code, SIZE);
    ASSERT_TRUE(v.has_value());
    // The recorded form has no empty entries: the unreached instruction 3, which has no value in
    // `d`, is written as 0 here.
    EXPECT_EQ(v->depths, (std::vector<std::uint32_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(v->max_depth, 1u);
    EXPECT_EQ(v->fused.size(), code.size());
}

TEST(Verifier, SwitchTargetDropsTheKey) {
    // SwitchKey leaves the key on the stack when it falls through, so Return at 2 has its one
    // value. The branch to 3 drops it, which ReturnUndef needs, since that exit demands depth 0.
    std::vector<Op> code = {kc(0), jmp(OpKind::SwitchKey, 3), plain(OpKind::Return), plain(OpKind::ReturnUndef)};
    auto d = verify_stack_depths(code);
    ASSERT_TRUE(d.has_value()) << d.error().message();
    EXPECT_EQ(d->at(3), 0u);
}

TEST(Verifier, RefusesFusedInstructionsInPlainCode) {
    // The verifier works on plain code, and fused forms are derived from it afterwards. The
    // refusal must come from the kind, so a harmless ReturnUndef follows.
    Op f;
    f.kind = OpKind::StepLtSize;
    f.t = 100;
    f.t2 = 200;
    EXPECT_FALSE(verify_stack_depths({f, plain(OpKind::ReturnUndef)}).has_value());
}

// for (i = 0; i < a.size; i++) body: the increment and the test.
std::vector<Op> loop(bool jump_between, std::uint16_t test_local) {
    std::vector<Op> code = {ll(0), kc(0), plain(OpKind::Add), sl(0)};
    // Index where the loop test starts. The increment fills 0 to 3, so the test starts at 4, or at
    // 5 when a Jump sits between them.
    std::uint32_t q = jump_between ? 5 : 4;
    if (jump_between) code.push_back(jmp(OpKind::Jump, q));
    code.push_back(ll(test_local));
    code.push_back(ll(1));
    code.push_back(Op::field(OpKind::LoadField, SIZE));
    code.push_back(plain(OpKind::Lt));
    // The test takes five instructions and the jump back one, so q + 6 is the ReturnUndef: 10
    // without the extra jump, 11 with it.
    code.push_back(jmp(OpKind::JumpIfFalse, q + 6));
    code.push_back(jmp(OpKind::Jump, 0));
    code.push_back(plain(OpKind::ReturnUndef));
    return code;
}

TEST(Fusion, CountedLoops) {
    auto direct = fuse_at(loop(false, 0), 0, SIZE);
    ASSERT_TRUE(direct);
    // `body` is the instruction after the JumpIfFalse and `exit` its target. `extra` equals the
    // number of plain instructions covered beyond the first: 0 to 8 are nine, so 8, and the Jump
    // in the next case makes it 9.
    EXPECT_EQ(debug_form(*direct), "StepLtSize { i: 0, c: 0, a: 1, body: 9, exit: 10, extra: 8 }");
    auto jumped = fuse_at(loop(true, 0), 0, SIZE);
    ASSERT_TRUE(jumped);
    EXPECT_EQ(debug_form(*jumped), "StepLtSize { i: 0, c: 0, a: 1, body: 10, exit: 11, extra: 9 }");
    // The test reads local 2 while the increment writes local 0, so the whole loop step does not
    // fuse. The shorter AddConst matches instead, and its `to` holds the target of a Jump that
    // follows, or None.
    auto other = fuse_at(loop(false, 2), 0, SIZE);
    ASSERT_TRUE(other);
    EXPECT_EQ(debug_form(*other), "AddConst { dst: 0, src: 0, c: 0, to: None }");
    auto other_jump = fuse_at(loop(true, 2), 0, SIZE);
    EXPECT_EQ(debug_form(*other_jump), "AddConst { dst: 0, src: 0, c: 0, to: Some(5) }");
    auto v = verify_and_record_depths(loop(false, 0), SIZE);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    // The fused list stays index for index with the plain code, which lets jump targets hold in
    // both. A branch straight to the test at 4 therefore finds an instruction of its own there,
    // even though entry 0 already covers it.
    EXPECT_EQ(v->fused.size(), loop(false, 0).size());
    EXPECT_EQ(v->fused[0].kind, OpKind::StepLtSize);
    EXPECT_EQ(v->fused[4].kind, OpKind::LtSizeJumpIfFalse);  // the test keeps its own fused form
}

// for (i = 0; i < 100; i++) body: the increment, a jump or none, and the test
// of `i` against a constant.
TEST(Fusion, CountedLoopsToAConstant) {
    auto step = [](bool jump, std::uint16_t test_local) {
        std::vector<Op> code = {ll(0), kc(0), plain(OpKind::Add), sl(0)};
        // As in loop() above, but the test is one instruction shorter, so the exit is at q + 5: 9
        // without the jump and 10 with it.
        std::uint32_t q = jump ? 5 : 4;
        if (jump) code.push_back(jmp(OpKind::Jump, q));
        code.push_back(ll(test_local));
        code.push_back(kc(1));
        code.push_back(plain(OpKind::Lt));
        code.push_back(jmp(OpKind::JumpIfFalse, q + 5));
        code.push_back(jmp(OpKind::Jump, 0));
        code.push_back(plain(OpKind::ReturnUndef));
        return code;
    };
    EXPECT_EQ(debug_form(*fuse_at(step(false, 0), 0, SIZE)),
              "StepLtConst { i: 0, c: 0, k: 1, body: 8, exit: 9, extra: 7 }");
    EXPECT_EQ(debug_form(*fuse_at(step(true, 0), 0, SIZE)),
              "StepLtConst { i: 0, c: 0, k: 1, body: 9, exit: 10, extra: 8 }");
    EXPECT_EQ(debug_form(*fuse_at(step(true, 2), 0, SIZE)), "AddConst { dst: 0, src: 0, c: 0, to: Some(5) }");
    auto v = verify_and_record_depths(step(true, 0), SIZE);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(v->fused[0].kind, OpKind::StepLtConst);
    EXPECT_EQ(v->fused[5].kind, OpKind::LtLocalConstJumpIfFalse);  // the test keeps its own fused form
    // check_operands looks at the plain and the fused list against the function's own limits: one
    // local, two constants and eleven instructions. The lists of code, fused forms and lines have
    // equal length.
    CompiledFunction fn;
    fn.local_count = 1;
    fn.code = step(true, 0);
    fn.fused = v->fused;
    fn.lines.assign(fn.code.size(), 1);
    fn.constants = {Value::integer(1), Value::integer(100)};
    EXPECT_TRUE(check_operands(fn).has_value());
    fn.fused[0].b = 2;  // a bound constant outside the function
    EXPECT_FALSE(check_operands(fn).has_value());
    // The valid index is put back, so the next refusal can come only from the exit. With eleven
    // instructions, 10 is the last valid target.
    fn.fused[0].b = 1;
    fn.fused[0].t2 = 11;  // an exit outside the code
    EXPECT_FALSE(check_operands(fn).has_value());
}

TEST(Fusion, SequenceTable) {
    // A field atom that differs from SIZE, so that the field forms can be told from the size
    // forms.
    const Atom F{7};
    struct Case {
        const char* name;
        std::vector<Op> code;
        const char* fused;  // nullptr: none
    };
    // Where several patterns fit, the longer one is expected: two local loads give LoadLocal2
    // alone, but IndexLocals with a LoadIndex after them and IndexLocalsField with a field read as
    // well. The nullptr rows matter as much. "StoreLocal before a step" must not become StoreLoad,
    // which would take in the load that begins an AddConst step. ConstMul covers Mul but not
    // MulNumber, and a Dup with a jump needs the Pop after it.
    std::vector<Case> cases = {
        {"LoadLocal2 at the end", {ll(1), ll(2)}, "LoadLocal2(1, 2)"},
        {"LoadLocal2 of four", {ll(1), ll(2), plain(OpKind::Add), plain(OpKind::Return)}, "LoadLocal2(1, 2)"},
        {"SubLocals", {ll(1), ll(2), plain(OpKind::Sub)}, "SubLocals(1, 2)"},
        {"IndexLocals", {ll(1), ll(2), plain(OpKind::LoadIndex)}, "IndexLocals(1, 2)"},
        {"IndexLocalsField", {ll(1), ll(2), plain(OpKind::LoadIndex), Op::field(OpKind::LoadField, F)},
         "IndexLocalsField(1, 2, Atom(7))"},
        {"LtSizeJumpIfFalse",
         {ll(1), ll(2), Op::field(OpKind::LoadField, SIZE), plain(OpKind::Lt), jmp(OpKind::JumpIfFalse, 9)},
         "LtSizeJumpIfFalse { i: 1, a: 2, to: 9 }"},
        {"LocalField", {ll(1), Op::field(OpKind::LoadField, F)}, "LocalField(1, Atom(7))"},
        {"IndexLocal", {ll(1), plain(OpKind::LoadIndex)}, "IndexLocal(1)"},
        {"LtLocalJumpIfFalse", {ll(1), plain(OpKind::Lt), jmp(OpKind::JumpIfFalse, 5)}, "LtLocalJumpIfFalse(1, 5)"},
        {"GtLocalJumpIfFalse", {ll(1), plain(OpKind::Gt), jmp(OpKind::JumpIfFalse, 5)}, "GtLocalJumpIfFalse(1, 5)"},
        {"ReturnLocal", {ll(1), plain(OpKind::Return)}, "ReturnLocal(1)"},
        {"LtLocalConst", {ll(1), kc(2), plain(OpKind::Lt), jmp(OpKind::JumpIfFalse, 5)},
         "LtLocalConstJumpIfFalse { a: 1, c: 2, to: 5 }"},
        {"LtLevelSize",
         {ll(1), plain(OpKind::LoadLevel), Op::field(OpKind::LoadField, F), Op::field(OpKind::LoadField, SIZE),
          plain(OpKind::Lt), jmp(OpKind::JumpIfFalse, 8)},
         "LtLevelSizeJumpIfFalse { i: 1, f: Atom(7), to: 8 }"},
        {"LtConst", {kc(3), plain(OpKind::Lt), jmp(OpKind::JumpIfFalse, 5)}, "LtConstJumpIfFalse(3, 5)"},
        {"GtConst", {kc(3), plain(OpKind::Gt), jmp(OpKind::JumpIfFalse, 5)}, "GtConstJumpIfFalse(3, 5)"},
        {"ConstAdd", {kc(3), plain(OpKind::Add)}, "ConstAdd(3)"},
        {"LocalAddConst", {ll(1), kc(2), plain(OpKind::Add), plain(OpKind::Return)}, "LocalAddConst(1, 2)"},
        {"LocalAddConst at the end", {ll(1), kc(2), plain(OpKind::Add)}, "LocalAddConst(1, 2)"},
        {"Local and constant before Sub", {ll(1), kc(2), plain(OpKind::Sub)}, nullptr},
        {"ConstMul", {kc(3), plain(OpKind::Mul), plain(OpKind::Return)}, "ConstMul(3)"},
        {"ConstMod", {kc(4), plain(OpKind::Mod), sl(1)}, "ConstMod(4)"},
        {"Const before Sub", {kc(3), plain(OpKind::Sub)}, nullptr},
        {"Const before MulNumber", {kc(3), plain(OpKind::MulNumber)}, nullptr},
        {"Const before Lt without a jump", {kc(3), plain(OpKind::Lt), plain(OpKind::Return)}, nullptr},
        {"StoreLoad2", {sl(1), ll(2), ll(3)}, "StoreLoad2(1, 2, 3)"},
        {"StoreLoad", {sl(1), ll(2)}, "StoreLoad(1, 2)"},
        {"StoreLocal before a step", {sl(1), ll(2), kc(3), plain(OpKind::Add), sl(2)}, nullptr},
        {"LevelIndexField",
         {plain(OpKind::LoadLevel), Op::field(OpKind::LoadField, F), ll(2), plain(OpKind::LoadIndex),
          Op::field(OpKind::LoadField, Atom{8})},
         "LevelIndexField(Atom(7), 2, Atom(8))"},
        {"LevelField", {plain(OpKind::LoadLevel), Op::field(OpKind::LoadField, F)}, "LevelField(Atom(7))"},
        {"StoreLevelField",
         {plain(OpKind::LoadLevel), Op::field(OpKind::StoreField, F)},
         "StoreLevelField(Atom(7))"},
        {"StoreIndexLocals",
         {ll(1), sl_ensure(2), ll(3), plain(OpKind::StoreIndex)},
         "StoreIndexLocals(1, 2, 3)"},
        {"EnsureArrayLocal without a store", {ll(1), sl_ensure(2), ll(3), plain(OpKind::LoadIndex)}, nullptr},
        {"AddStore", {plain(OpKind::Add), sl(4)}, "AddStore(4)"},
        {"LeJumpIfFalse", {plain(OpKind::Le), jmp(OpKind::JumpIfFalse, 4)}, "LeJumpIfFalse(4)"},
        {"AndJump", {plain(OpKind::Dup), jmp(OpKind::JumpIfFalse, 4), plain(OpKind::Pop)}, "AndJump(4)"},
        {"OrJump", {plain(OpKind::Dup), jmp(OpKind::JumpIfTrue, 4), plain(OpKind::Pop)}, "OrJump(4)"},
        {"Dup without Pop", {plain(OpKind::Dup), jmp(OpKind::JumpIfTrue, 4), plain(OpKind::Add)}, nullptr},
        {"single instruction", {ll(1)}, nullptr},
        {"plain Return", {plain(OpKind::Return), plain(OpKind::Return)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fuse_at(c.code, 0, SIZE);
        if (c.fused == nullptr) {
            EXPECT_FALSE(f.has_value());
        } else {
            ASSERT_TRUE(f.has_value());
            EXPECT_EQ(debug_form(*f), c.fused);
        }
    }
}

TEST(Bytecode, IdentIsWaittill) {
    EXPECT_TRUE(ident_is_waittill("waittill"));
    EXPECT_TRUE(ident_is_waittill("WaitTill"));
    EXPECT_FALSE(ident_is_waittill("waittil"));
    // This word has the same length as the real one, so a check of length or prefix alone would
    // fail here.
    EXPECT_FALSE(ident_is_waittill("waittilm"));
}

TEST(Bytecode, OperandChecksRefuseOutsideSlots) {
    // With one local, slot 1 is refused and slot 0 accepted. The constant table stays empty, so
    // even Const(0) is refused. `fused` is left empty too, which the accepted case shows to be
    // allowed.
    CompiledFunction fn;
    fn.local_count = 1;
    fn.code = {ll(1), plain(OpKind::Return)};
    fn.lines = {1, 1};
    ASSERT_FALSE(check_operands(fn).has_value());
    fn.code[0] = ll(0);
    EXPECT_TRUE(check_operands(fn).has_value());
    fn.code[0] = kc(0);
    EXPECT_FALSE(check_operands(fn).has_value());
    // Disassembly works on a function that was just refused, so it can be used to look into bad
    // code.
    EXPECT_NE(disassemble(fn).find("   0  Const(0)  ; line 1"), std::string::npos);
}

}  // namespace
}  // namespace brov::gsc

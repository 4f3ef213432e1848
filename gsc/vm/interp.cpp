#include "gsc/vm/interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "gsc/vm/host.h"

// Forces a small accessor of the dispatch loop inline: the loop is too large
// for the compiler's own inlining limits.
#if defined(__GNUC__) || defined(__clang__)
#define BROV_GSC_INLINE __attribute__((always_inline))
#else
#define BROV_GSC_INLINE
#endif

namespace brov::gsc::vm {

namespace {

constexpr std::string_view INTERP_LOG_TARGET = "brov_gsc::vm";

// ---------------------------------------------------------------------------
// Value helpers

float flip_sign(float x) {
    std::uint32_t w;
    std::memcpy(&w, &x, 4);
    w ^= 0x80000000u;
    std::memcpy(&x, &w, 4);
    return x;
}

bool is_key_kind(const Value& v) {
    return v.kind() == ValueKind::Int || v.kind() == ValueKind::String || v.kind() == ValueKind::Float;
}

// The array key of a key value; only Int, String and Float make one.
BROV_GSC_INLINE inline ArrayKey key_of(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Int: return ArrayKey::int_key(v.as_int());
        case ValueKind::String: return ArrayKey::str_key(v.as_atom());
        default: return ArrayKey::int_key(saturating_f32_to_i32(v.as_float()));
    }
}

VmResult<ArrayKey> make_key(const Value& v) {
    if (!is_key_kind(v)) return VmError::bad_type("array key must be a string or a number");
    return key_of(v);
}

Value bool_value(bool b) { return Value::integer(b ? 1 : 0); }

// Writes a value of one payload word (the other two zero, as the factories
// keep them) in a single 16-byte store. The slots written here are soon
// copied whole, and a 16-byte load of bytes that several narrower stores
// wrote cannot take them from the store buffer: it waits for those stores to
// reach the cache, a stall on every loop turn that writes an Int to a local
// or the stack and reads it back. The tag is the first word of a value, the
// payload word the second.
BROV_GSC_INLINE inline void put_one_word(Value& dst, ValueKind kind, std::uint32_t word) {
#if defined(__SSE2__)
    const std::uint64_t low = static_cast<std::uint64_t>(word) << 32 | static_cast<std::uint32_t>(kind);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&dst), _mm_cvtsi64_si128(static_cast<long long>(low)));
#else
    dst = Value::from_raw(static_cast<std::uint32_t>(kind), word, 0, 0);
#endif
}

BROV_GSC_INLINE inline void put_int(Value& dst, std::int32_t v) {
    put_one_word(dst, ValueKind::Int, static_cast<std::uint32_t>(v));
}

BROV_GSC_INLINE inline void put_float(Value& dst, float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    put_one_word(dst, ValueKind::Float, w);
}

BROV_GSC_INLINE inline void put_bool(Value& dst, bool b) { put_int(dst, b ? 1 : 0); }

// The signed comparison of Lt, Gt, Le and Ge: 0 < 1 < 2 < 3.
bool compare(OpKind k, const Value& l, const Value& r) {
    if (l.is_int() && r.is_int()) {
        std::int32_t a = l.as_int(), b = r.as_int();
        switch (k) {
            case OpKind::Lt: return a < b;
            case OpKind::Gt: return a > b;
            case OpKind::Le: return a <= b;
            default: return a >= b;
        }
    }
    float a = l.as_f32(), b = r.as_f32();
    switch (k) {
        case OpKind::Lt: return a < b;
        case OpKind::Gt: return a > b;
        case OpKind::Le: return a <= b;
        default: return a >= b;
    }
}

VmResult<Value> compare_values(OpKind k, const Value& l, const Value& r) {
    if (!l.is_number() || !r.is_number()) return VmError::bad_type("< > <= >= need numbers");
    return bool_value(compare(k, l, r));
}

bool case_equal(const Value& l, const Value& r) {
    if (l.kind() != r.kind()) return false;
    if (l.is_float()) return l.as_float() == r.as_float();
    if (l.kind() == ValueKind::Vector) {
        math::Vec3 a = l.as_vector(), b = r.as_vector();
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    return l == r;
}

// Truth of a jump condition: an Int is false when 0; every other kind by
// `value_is_false`.
VmResult<bool> is_false(const Value& v, const AtomTable& atoms_) {
    if (v.is_int()) return v.as_int() == 0;
    return value_is_false(v, atoms_);
}

// Whether the truth of `v` is known without an error, and if so whether false.
std::optional<bool> quiet_falsity(const Value& v, const AtomTable& atoms_) {
    if (v.is_int()) return v.as_int() == 0;
    VmResult<bool> r = value_is_false(v, atoms_);
    if (!r) return std::nullopt;
    return r.value();
}

Value vec_sub(const Value& l, const Value& r) {
    math::Vec3 a = l.as_vector(), b = r.as_vector();
    return Value::vector(math::Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// The element count of an array value as LoadField's size gives it.
BROV_GSC_INLINE inline std::int32_t array_count(const Heap& heap, const Value& a) {
    return static_cast<std::int32_t>(std::min<std::size_t>(heap.array_len(a.as_array()), 0x7fffffffu));
}

// The number-below-size test of the loop forms: `i` an Int or Float, `arr`
// an Array.
BROV_GSC_INLINE inline bool below_size(const Heap& heap, const Value& i, const Value& arr) {
    const std::int32_t n = array_count(heap, arr);
    if (i.is_int()) return i.as_int() < n;
    return i.as_float() < static_cast<float>(n);
}

// Writes the struct's field into `dst` (Undefined when missing), copied from
// the field cache when it holds it. `Heap::struct_get` hands its value back
// in two registers, which the caller stores in two halves; a slot that the
// next instruction copies whole is better written in one piece.
BROV_GSC_INLINE inline void copy_field(const Heap& heap, StructId s, Atom f, Value& dst) {
    if (const Value* v = heap.cached_field(s, f)) {
        dst = *v;
    } else {
        dst = heap.struct_get(s, f);
    }
}

// The size pseudo-field and the struct, array and string cases of LoadField
// that raise no error and need no host; none for the others.
BROV_GSC_INLINE inline std::optional<Value> plain_field(const Heap& heap, const AtomTable& atoms, Atom size_atom,
                                                         const Value& o, Atom f) {
    const bool size = f == size_atom;
    switch (o.kind()) {
        case ValueKind::String:
            if (size) return Value::integer(static_cast<std::int32_t>(atoms.text(o.as_atom()).size()));
            return std::nullopt;
        case ValueKind::Struct:
            if (size) return Value::integer(1);
            return heap.struct_get(o.as_struct(), f);
        case ValueKind::Array:
            if (size) return Value::integer(array_count(heap, o));
            return std::nullopt;
        default: return std::nullopt;
    }
}

// `Heap::array_get` and `Heap::array_set` with the dense cases inline: an
// element of the dense range, and an append to an array of dense keys only
// (no sparse keys to absorb, no key list to extend).
BROV_GSC_INLINE inline Value dense_get(const Heap& heap, ArrayId a, ArrayKey k) {
    if (k.is_int() && a.id < heap.arrays.size()) {
        const std::vector<Value>& dense = heap.arrays[a.id].dense;
        if (k.index() >= 0 && static_cast<std::size_t>(k.index()) < dense.size())
            return dense[static_cast<std::size_t>(k.index())];
    }
    return heap.array_get(a, k);
}

BROV_GSC_INLINE inline void dense_set(Heap& heap, ArrayId a, ArrayKey k, const Value& v) {
    if (k.is_int() && k.index() >= 0 && a.id < heap.arrays.size()) {
        ArrayRecord& r = heap.arrays[a.id];
        const auto i = static_cast<std::size_t>(k.index());
        if (i < r.dense.size()) {
            r.dense[i] = v;
            return;
        }
        if (i == r.dense.size() && i < 2147483647u && r.sparse.empty() && !r.key_order) {
            r.dense.push_back(v);
            heap.slot_count += 1;
            return;
        }
    }
    heap.array_set(a, k, v);
}

// The operators of `int_binary` whose result is an Int: the result in
// `out`, or false for the other operators and the divisors that take the
// general path.
BROV_GSC_INLINE inline bool int_result(OpKind k, std::int32_t a, std::int32_t b, std::int32_t& out) {
    switch (k) {
        case OpKind::Add: out = wrapping_add(a, b); return true;
        case OpKind::Sub: out = wrapping_sub(a, b); return true;
        case OpKind::Mul:
        case OpKind::MulNumber: out = wrapping_mul(a, b); return true;
        case OpKind::Div:
            if (b == 0) return false;
            out = b == -1 ? wrapping_neg(a) : a / b;
            return true;
        case OpKind::Mod:
            if (b == 0) return false;
            out = b == -1 ? 0 : a % b;
            return true;
        case OpKind::BitAnd: out = a & b; return true;
        case OpKind::BitOr: out = a | b; return true;
        case OpKind::BitXor: out = a ^ b; return true;
        case OpKind::Shl: {
            const std::uint32_t shift = static_cast<std::uint32_t>(b) & 31u;
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift);
            return true;
        }
        case OpKind::Shr: out = a >> (static_cast<std::uint32_t>(b) & 31u); return true;
        default: return false;
    }
}

// A two-operand operator on two Ints, where the result needs neither an
// error nor a setting: exactly what `binary` gives for them. False for the
// operators and divisors that take the general path.
BROV_GSC_INLINE inline bool int_binary(OpKind k, std::int32_t a, std::int32_t b, Value& out) {
    switch (k) {
        case OpKind::Add: put_int(out, wrapping_add(a, b)); return true;
        case OpKind::Sub: put_int(out, wrapping_sub(a, b)); return true;
        case OpKind::Mul:
        case OpKind::MulNumber: put_int(out, wrapping_mul(a, b)); return true;
        case OpKind::Div:
            if (b == 0) return false;
            put_int(out, b == -1 ? wrapping_neg(a) : a / b);
            return true;
        case OpKind::DivFloat:
            if (b == 0) return false;
            put_float(out, static_cast<float>(a) / static_cast<float>(b));
            return true;
        case OpKind::Mod:
            if (b == 0) return false;
            put_int(out, b == -1 ? 0 : a % b);
            return true;
        case OpKind::BitAnd: put_int(out, a & b); return true;
        case OpKind::BitOr: put_int(out, a | b); return true;
        case OpKind::BitXor: put_int(out, a ^ b); return true;
        case OpKind::Shl: {
            const std::uint32_t shift = static_cast<std::uint32_t>(b) & 31u;
            const std::uint32_t shifted = static_cast<std::uint32_t>(a) << shift;
            put_int(out, static_cast<std::int32_t>(shifted));
            return true;
        }
        case OpKind::Shr: put_int(out, a >> (static_cast<std::uint32_t>(b) & 31u)); return true;
        case OpKind::Eq:
        case OpKind::CaseEq: put_bool(out, a == b); return true;
        case OpKind::Ne: put_bool(out, a != b); return true;
        case OpKind::Lt: put_bool(out, a < b); return true;
        case OpKind::Gt: put_bool(out, a > b); return true;
        case OpKind::Le: put_bool(out, a <= b); return true;
        case OpKind::Ge: put_bool(out, a >= b); return true;
        default: return false;
    }
}

// Two-operand operators, under the VM's caps and options.
VmResult<Value> binary(AtomTable& atoms, const VmSettings& settings, OpKind k, const Value& l, const Value& r) {
    bool ints = l.is_int() && r.is_int();
    bool nums = l.is_number() && r.is_number();
    switch (k) {
        case OpKind::Add:
            if (ints) return Value::integer(wrapping_add(l.as_int(), r.as_int()));
            return add_values(atoms, settings.max_atom_bytes, l, r);
        case OpKind::Sub:
            if (ints) return Value::integer(wrapping_sub(l.as_int(), r.as_int()));
            if (nums) return Value::number(l.as_f32() - r.as_f32());
            if (l.kind() == ValueKind::Vector && r.kind() == ValueKind::Vector) return vec_sub(l, r);
            return VmError::bad_type("- needs numbers or vectors");
        case OpKind::Mul:
            if (ints) return Value::integer(wrapping_mul(l.as_int(), r.as_int()));
            if (l.is_float() && r.is_float()) return Value::number(l.as_float() * r.as_float());
            return mul_values(l, r);
        case OpKind::MulNumber:
            if (ints) return Value::integer(wrapping_mul(l.as_int(), r.as_int()));
            if (l.is_float() && r.is_float()) return Value::number(l.as_float() * r.as_float());
            if (l.kind() == ValueKind::Vector || r.kind() == ValueKind::Vector)
                return VmError::bad_type("pair has unmatching types");
            return mul_values(l, r);
        case OpKind::MulVector: return mul_div_vector(l, r, false);
        case OpKind::DivVector: return mul_div_vector(l, r, true);
        case OpKind::Div:
            if (ints) {
                if (r.as_int() == 0) return VmError::bad_type("division by zero");
                return Value::integer(int_quotient(l.as_int(), r.as_int()));
            }
            if (nums) return Value::number(l.as_f32() / r.as_f32());
            return VmError::bad_type("/ needs numbers");
        case OpKind::DivFloat:
            if (ints) {
                if (r.as_int() == 0) return VmError::bad_type("division by zero");
                return Value::number(l.as_f32() / r.as_f32());
            }
            if (nums) {
                if (r.is_float() && r.as_float() == 0.0f) return VmError::bad_type("division by zero");
                return Value::number(l.as_f32() / r.as_f32());
            }
            return VmError::bad_type("/ needs numbers");
        case OpKind::Mod:
            if (ints) {
                if (r.as_int() == 0) return VmError::bad_type("modulo by zero");
                return Value::integer(int_remainder(l.as_int(), r.as_int()));
            }
            if (nums) return Value::number(std::fmod(l.as_f32(), r.as_f32()));
            return VmError::bad_type("% needs numbers");
        case OpKind::BitAnd:
            if (ints) return Value::integer(l.as_int() & r.as_int());
            return VmError::bad_type("& needs integers");
        case OpKind::BitOr:
            if (ints) return Value::integer(l.as_int() | r.as_int());
            return VmError::bad_type("| needs integers");
        case OpKind::BitXor:
            if (ints) return Value::integer(l.as_int() ^ r.as_int());
            return VmError::bad_type("^ needs integers");
        case OpKind::Shl:
            if (ints) {
                auto u = static_cast<std::uint32_t>(l.as_int()) << (static_cast<std::uint32_t>(r.as_int()) & 31u);
                return Value::integer(static_cast<std::int32_t>(u));
            }
            return VmError::bad_type("<< and >> need integers");
        case OpKind::Shr:
            if (ints) return Value::integer(l.as_int() >> (static_cast<std::uint32_t>(r.as_int()) & 31u));
            return VmError::bad_type("<< and >> need integers");
        case OpKind::Eq: {
            VmResult<bool> eq = values_equal(atoms, settings.options.single_precision_compare, l, r);
            if (!eq) return std::move(eq).error();
            return bool_value(eq.value());
        }
        case OpKind::Ne: {
            VmResult<bool> eq = values_equal(atoms, settings.options.single_precision_compare, l, r);
            if (!eq) return std::move(eq).error();
            if (eq.value()) return bool_value(false);
            if (settings.options.ne_is_not_equal) return bool_value(true);
            if (nums && !ints) return bool_value(!std::isnan(l.as_f32() - r.as_f32()));
            return bool_value(true);
        }
        case OpKind::CaseEq: return bool_value(case_equal(l, r));
        case OpKind::Lt:
        case OpKind::Gt:
        case OpKind::Le:
        case OpKind::Ge: return compare_values(k, l, r);
        default: internal_error("not a two-operand operator");
    }
}

VmResult<Value> unary(AtomTable& atoms, OpKind k, const Value& v) {
    switch (k) {
        case OpKind::Neg:
            if (v.is_int()) return Value::integer(wrapping_neg(v.as_int()));
            if (v.is_float()) return Value::number(flip_sign(v.as_float()));
            if (v.kind() == ValueKind::Vector) {
                math::Vec3 a = v.as_vector();
                return Value::vector(math::Vec3{flip_sign(a[0]), flip_sign(a[1]), flip_sign(a[2])});
            }
            return VmError::bad_type("unary - needs a number or a vector");
        case OpKind::Not: {
            VmResult<bool> f = value_is_false(v, atoms);
            if (!f) return std::move(f).error();
            return bool_value(f.value());
        }
        case OpKind::CastInt:
            if (v.is_int()) return v;
            if (v.is_float()) return Value::integer(saturating_f32_to_i32(v.as_float()));
            if (v.kind() == ValueKind::String || v.kind() == ValueKind::Localized) {
                const std::string& text = atoms.text(v.as_atom());
                if (auto n = parse_int_text(text)) return Value::integer(*n);
                return VmError::custom(fmt::format("cannot cast \"{}\" to int", text));
            }
            return VmError::bad_type("(int) needs a number");
        case OpKind::CastFloat:
            if (v.is_int()) return Value::number(static_cast<float>(v.as_int()));
            if (v.is_float()) return v;
            if (v.kind() == ValueKind::String || v.kind() == ValueKind::Localized) {
                const std::string& text = atoms.text(v.as_atom());
                if (auto n = parse_float_text(text)) return Value::number(*n);
                return VmError::custom(fmt::format("cannot cast \"{}\" to float", text));
            }
            return VmError::bad_type("(float) needs a number");
        case OpKind::CastVector:
            if (v.kind() == ValueKind::Vector) return v;
            return VmError::bad_type("(vector) needs a vector");
        default: internal_error("not a one-operand operator");
    }
}

// The one-character string of byte `b` read as Latin-1, as a permanent atom.
Value string_char(AtomTable& atoms_, unsigned char b) {
    char buf[2];
    std::size_t n = 1;
    if (b < 0x80) {
        buf[0] = static_cast<char>(b);
    } else {
        buf[0] = static_cast<char>(0xC0 + (b >> 6));
        buf[1] = static_cast<char>(0x80 + (b & 0x3F));
        n = 2;
    }
    return Value::string(atoms_.intern_exact(std::string_view(buf, n)));
}

// The receiver a value names for a callee or a builtin: Entity kind 0, Struct
// kind 1, anything else none.
Receiver receiver_of(const Value& v) {
    if (v.kind() == ValueKind::Entity) return Receiver::entity(v.as_entity());
    if (v.kind() == ValueKind::Struct) return Receiver::structure(v.as_struct());
    return Receiver::none();
}

Value self_value(const Receiver& r) {
    if (r.is_entity()) return Value::entity(r.entity_id());
    if (r.is_none()) return Value();
    return Value::structure(r.struct_id());
}

// The builtin's result. While builtin containment is on, an internal error
// it raises becomes a Panic script error of this thread instead of unwinding
// to the server's containment point.
VmResult<Value> call_builtin_contained(ScriptHost& host, ScriptCtx& ctx, Atom name, Receiver self,
                                       std::span<const Value> args) {
    if (!gsc::vm::builtin_containment()) return host.call_builtin(ctx, name, self, args);
    try {
        return host.call_builtin(ctx, name, self, args);
    } catch (const InternalError& e) {
        return VmError::panic(e.message());
    } catch (...) {
        return VmError::panic("a non-text panic");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_neg(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }

std::int32_t saturating_f32_to_i32(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

std::int32_t int_quotient(std::int32_t a, std::int32_t b) {
    if (b == 0) internal_error("integer division by zero");
    if (b == -1) return wrapping_neg(a);
    return a / b;
}

std::int32_t int_remainder(std::int32_t a, std::int32_t b) {
    if (b == 0) internal_error("integer remainder by zero");
    if (b == -1) return 0;
    return a % b;
}

// ---------------------------------------------------------------------------
// Reports

LocatedError locate_error(const Frame& frame, VmError e) {
    if (!frame.function) internal_error("a running frame holds its function");
    const CompiledFunction& fn = *frame.function;
    std::uint32_t i = frame.pc == 0 ? 0 : frame.pc - 1;
    std::uint32_t line = i < fn.lines.size() ? fn.lines[i] : 0;
    return LocatedError{std::move(e), fn.file, fn.name, line};
}

void report_script_error(Vm& vm, const LocatedError& e, bool runs_on) {
    report_script_error(vm, e, runs_on, std::chrono::steady_clock::now());
}

void report_script_error(Vm& vm, const LocatedError& e, bool runs_on, std::chrono::steady_clock::time_point now) {
    std::string text = script_error_location(vm, e);
    std::string message =
        runs_on ? fmt::format("script error, thread runs on, in {}", text) : fmt::format("thread aborted in {}", text);
    ErrorReportKey key{static_cast<std::uint32_t>(e.error.kind()), e.file, e.function, e.line, runs_on};
    auto it = vm.error_repeats_.find(key);
    if (it != vm.error_repeats_.end()) {
        ErrorRepeat& r = it->second;
        r.count += 1;
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - r.last_line).count();
        if (secs > 9) {
            log::warn(INTERP_LOG_TARGET, "gsc: {} (again {} times in {} s)", r.message, r.count, secs);
            r.last_line = now;
            r.count = 0;
        }
    } else {
        log::warn(INTERP_LOG_TARGET, "gsc: {}", message);
        if (vm.error_repeats_.size() > 4095) vm.error_repeats_.clear();
        vm.error_repeats_.emplace(key, ErrorRepeat{std::move(message), now, 0});
    }
    if (vm.error_count_ != std::numeric_limits<std::uint32_t>::max()) vm.error_count_ += 1;
    if (vm.error_log_.size() < ERROR_LOG_CAP) vm.error_log_.push_back(e);
}

// ---------------------------------------------------------------------------
// Frames

// The instructions a frame of `fn` runs: the fused list when it has the
// code's length, else the code. The lengths are compared in bytes, which is
// the same test without a division.
BROV_GSC_INLINE inline const Op* running_code(const CompiledFunction& fn) {
    const auto bytes = [](const std::vector<Op>& v) BROV_GSC_INLINE {
        return reinterpret_cast<std::uintptr_t>(std::to_address(v.end())) -
               reinterpret_cast<std::uintptr_t>(std::to_address(v.begin()));
    };
    return bytes(fn.fused) == bytes(fn.code) ? fn.fused.data() : fn.code.data();
}

bool Vm::killed(std::uint32_t thread) const {
    return std::find(kill_list_.begin(), kill_list_.end(), thread) != kill_list_.end();
}

// Checked after every store that may add a slot: inline in the dispatch loop.
BROV_GSC_INLINE inline bool Vm::caps_exceeded() const {
    return static_cast<std::uint64_t>(threads_.size()) + heap_.slot_count > settings_.max_variables ||
           atoms_.total_bytes() > settings_.max_atom_bytes;
}

// The arguments of a call into the callee's `count` locals: the first
// `params` of them (at most) in order, every other local Undefined. Every
// array passed is shared from here on, the ones past the parameters too.
BROV_GSC_INLINE inline void Vm::copy_arguments(Value* locals, std::size_t count, std::size_t params,
                                               std::span<const Value> args) {
    const std::size_t n = std::min<std::size_t>(args.size(), std::min<std::size_t>(params, count));
    // A few values each: plain loops, not calls of memmove or memset. The
    // copy looks for arrays without a branch per value; a call that passes
    // one marks them in a second pass.
    bool any_array = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = args[i];
        any_array |= v.kind() == ValueKind::Array;
        locals[i] = v;
    }
    for (std::size_t i = n; i < args.size(); ++i) any_array |= args[i].kind() == ValueKind::Array;
    if (any_array) {
        for (const Value& v : args) {
            if (v.kind() == ValueKind::Array) heap_.mark_shared(v.as_array());
        }
    }
    for (std::size_t i = n; i < count; ++i) locals[i] = Value();
}

// Each script call fills a frame: inline in the dispatch loop. A kept or
// pooled locals list keeps its stale values and is cut or grown to the
// callee's count, which costs no loop for the values cut.
BROV_GSC_INLINE inline void Vm::fill_frame(Frame& f, Atom file, Atom name, const FunctionRecord& function,
                                           Receiver receiver, std::span<const Value> args) {
    if (!function) internal_error("a frame needs a function");
    // A slot kept by the frame stack reuses its own buffers; a new one takes
    // a pooled pair.
    if (f.stack.capacity() == 0 && f.locals.capacity() == 0 && !frame_pool_.empty()) {
        FrameBuffers& spare = frame_pool_.back();
        f.locals.swap(spare.locals);
        f.stack.swap(spare.stack);
        frame_pool_.pop_back();
    }
    const std::size_t count = function->local_count;
    // A slot refilled for a function of the same count keeps its size.
    if (f.locals.size() != count) f.locals.resize(count);
    copy_arguments(f.locals.data(), count, function->param_count, args);
    f.function = function;
    f.code = running_code(*function);
    f.consts = function->constants.data();
    f.lookup_generation = 0;
    f.file = file;
    f.name = name;
    f.receiver = receiver;
    f.pc = 0;
    f.sp = 0;
}

BROV_GSC_INLINE inline void pool_frame(std::vector<FrameBuffers>& pool, Frame&& frame) {
    frame.function.reset();
    frame.lookup_generation = 0;
    if (frame.locals.capacity() == 0 && frame.stack.capacity() == 0) return;
    if (pool.size() < FRAME_POOL_CAP) {
        pool.push_back(FrameBuffers{std::move(frame.locals), std::move(frame.stack)});
        // Both buffers moved out: the frame holds no storage now.
        return;
    }
    frame.locals = std::vector<Value>();
    frame.stack = std::vector<Value>();
}

void Vm::recycle_frame(Frame&& frame) { pool_frame(frame_pool_, std::move(frame)); }

Frame Vm::make_frame(Atom file, Atom name, FunctionRecord function, Receiver receiver, std::span<const Value> args) {
    Frame f;
    fill_frame(f, file, name, function, receiver, args);
    return f;
}

std::optional<Value> Vm::read_entity_field(ScriptHost& host, NotifyQueue& notifies, CallQueue& calls,
                                           std::uint32_t number, std::uint32_t generation, Atom field) {
    ScriptCtx ctx(atoms_, heap_, notifies, calls, level_, game_);
    std::optional<Value> v = host.read_field(ctx, number, generation, field);
    if (v && v->kind() == ValueKind::Entity) heap_.register_entity_ref(v->word(0), v->word(1));
    return v;
}

// ---------------------------------------------------------------------------
// The frame stack

RunOutcome Vm::run_frames(ScriptHost& host, FrameStack& frames, std::uint32_t& budget, bool scheduled,
                          std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors) {
    CallQueue builtin_calls;
    CallQueue host_calls;
    for (;;) {
        if (scheduled && !kill_list_.empty() && killed(thread)) return RunFinished{Value()};
        if (frames.empty()) internal_error("a frame is running");
        ExecOutcome out =
            execute(host, frames, budget, scheduled, thread, notifies, errors, builtin_calls, host_calls);
        if (std::holds_alternative<ExecCall>(out)) {
            continue;
        } else if (auto* ret = std::get_if<ExecReturn>(&out)) {
            Value v = ret->value;
            frames.pop_back();
            if (settings_.options.endon_unwinds_to_caller && scheduled) {
                ThreadLookup t = find_thread(thread);
                if (t.found) {
                    auto& endons = threads_[t.index].endons;
                    std::uint64_t left = frames.size();
                    endons.erase(std::remove_if(endons.begin(), endons.end(),
                                                [&](const EndOnEntry& e) { return e.depth > left; }),
                                 endons.end());
                }
            }
            if (frames.empty()) return RunFinished{v};
            Frame& top = frames.back();
            if (top.receiver.is_entity() && !host.entity_alive(top.receiver.word0, top.receiver.word1))
                return RunFinished{Value()};
            top.sp = push_stack_value(top.stack, top.sp, v);
        } else if (auto* stop = std::get_if<Suspension>(&out)) {
            return RunStopped{std::move(*stop)};
        } else {
            Frame& top = frames.back();
            LocatedError located = locate_error(top, std::move(std::get<VmError>(out)));
            if (!settings_.options.errors_run_on || !located.error.is_recoverable())
                return RunFailed{std::move(located)};
            builtin_calls.clear();
            host_calls.clear();
            report_script_error(*this, located, true);
            errors.push_back(std::move(located));
            const CompiledFunction& fn = *top.function;
            std::uint32_t i = top.pc == 0 ? 0 : top.pc - 1;
            const Op& failed = at(fn.code, i);
            auto [pops, pushes] = stack_effect(failed);
            std::uint64_t d = i < fn.depths.size() ? fn.depths[i] : top.sp;
            std::uint64_t cut = d > pops ? d - pops : 0;
            top.sp = static_cast<std::uint32_t>(std::min<std::uint64_t>(top.sp, cut));
            if (failed.kind == OpKind::SwitchKey && settings_.options.switch_key_mode == SwitchKeyMode::SkipSwitch) {
                top.pc = failed.t;
            } else {
                for (std::uint32_t k = 0; k < pushes; ++k) top.sp = push_stack_value(top.stack, top.sp, Value());
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Calls that leave the dispatch loop

std::optional<ExecOutcome> Vm::exec_threaded_call(ScriptHost& host, Frame& top, FuncRef func, Receiver receiver,
                                                  std::span<const Value> args, std::uint32_t base,
                                                  std::size_t frame_count, std::uint32_t& budget, bool scheduled,
                                                  std::uint32_t thread, ErrorList& errors) {
    auto fail = [](VmError e) { return ExecOutcome(std::in_place_type<VmError>, std::move(e)); };
    if (frame_count + nested_depth_ >= MAX_FRAMES) return fail(VmError::stack_overflow());
    if (caps_exceeded()) return fail(VmError::too_many_variables());
    std::vector<Value> arg_list(args.begin(), args.end());
    nested_depth_ += frame_count;
    carried_budget_ = budget;
    spawn_thread(host, func.file, func.name, receiver, std::move(arg_list), errors);
    nested_depth_ -= frame_count;
    budget = carried_budget_.value_or(0);
    carried_budget_.reset();
    Value result = nested_result_ && settings_.options.thread_call_result ? *nested_result_ : Value();
    nested_result_.reset();
    top.sp = push_stack_value(top.stack, base, result);
    // Built in place here and below: a moved temporary suspension has g++ 12
    // see the wait's vectors as maybe uninitialised.
    if (scheduled && killed(thread))
        return ExecOutcome(std::in_place_type<Suspension>, std::in_place_type<SuspendFinished>, SuspendFinished{Value()});
    return std::nullopt;
}

std::optional<ExecOutcome> Vm::exec_builtin_call(ScriptHost& host, Frame& top, const CompiledFunction& fn, const Op& op,
                                                 std::size_t frame_count, std::uint32_t& budget, bool scheduled,
                                                 std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors,
                                                 CallQueue& builtin_calls, CallQueue& host_calls) {
    auto fail = [](VmError e) { return ExecOutcome(std::in_place_type<VmError>, std::move(e)); };
    std::uint32_t recv = op.has_recv ? 1u : 0u;
    std::uint32_t taken = op.argc + recv;
    if (top.sp < taken || top.sp > top.stack.size()) internal_error("operand stack underflow");
    std::uint32_t base = top.sp - taken;
    Receiver receiver = Receiver::none();
    if (op.has_recv) {
        const Value& rv = top.stack[base];
        if (rv.kind() == ValueKind::Entity && !host.entity_alive(rv.as_entity().number, rv.as_entity().generation))
            return fail(VmError::bad_type("dead entity is not an entity"));
        receiver = receiver_of(rv);
    }
    std::span<const Value> args(top.stack.data() + base + recv, op.argc);
    ScriptCtx ctx(atoms_, heap_, notifies, builtin_calls, level_, game_);
    bool temp_text = std::any_of(args.begin(), args.end(), [&](const Value& v) {
        return v.has_atom() && atoms_.is_temporary(v.as_atom());
    });
    if (temp_text && !host.is_print_builtin(ctx, op.f)) {
        for (const Value& v : args) {
            if (v.has_atom()) atoms_.pin(v.as_atom());
        }
    }
    VmResult<Value> result = call_builtin_contained(host, ctx, op.f, receiver, args);
    if (!result) return fail(std::move(result).error());
    Value v = std::move(result).value();
    if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
    top.sp = base;
    bool started = false;
    if (!builtin_calls.empty()) {
        nested_depth_ += frame_count;
        carried_budget_ = budget;
        started = spawn_call(host, fn, top.pc, builtin_calls, host_calls, notifies, errors);
        nested_depth_ -= frame_count;
        budget = carried_budget_.value_or(0);
        carried_budget_.reset();
    }
    if (caps_exceeded()) return fail(VmError::too_many_variables());
    top.sp = push_stack_value(top.stack, top.sp, v);
    if (started && scheduled && killed(thread))
        return ExecOutcome(std::in_place_type<Suspension>, std::in_place_type<SuspendFinished>, SuspendFinished{Value()});
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The fast path

Vm::FastRun Vm::run_fast_path(FrameStack& frames, bool scheduled, const Op* code, Value* stack,
                              Value* locals, const Value* consts, std::uint32_t pc, std::uint32_t sp,
                              std::uint32_t budget) {
    // Each case taken here is exactly what the general handler does for it;
    // any other case declines before it changes anything, with `pc` and the
    // budget as they were before the instruction. The budget is charged one
    // unit at the fetch; a fused instruction that runs its whole sequence of
    // n takes the other n - 1 when they are left.
    const Op* ip = code + pc;
    const Op* opp = nullptr;
    Value* top = stack + sp;  // one past the top value; the stack is the top frame's
    FastStop stop = FastStop::Declined;
    bool switched = false;
    std::int32_t chained = 0;  // see `int_chain`
    auto push = [&](const Value& v) BROV_GSC_INLINE { *top++ = v; };
    auto peek = [&](std::uint32_t k) BROV_GSC_INLINE -> Value& { return top[-1 - static_cast<std::ptrdiff_t>(k)]; };
    // The frame steps below are macros, not lambdas: a lambda that calls
    // another needs the other's closure in memory, and with it the dispatch
    // state. The driver's own steps of a call or return are taken here only
    // when it has nothing else to do for them, as in `execute`; the test is
    // made where needed, not kept, since the loop has few registers to spare.
#define BROV_GSC_DRIVER_CHECKS() \
    (scheduled && (!kill_list_.empty() || settings_.options.endon_unwinds_to_caller))
    // Runs frame `f` from its saved pc and sp, as `execute` enters a frame.
#define BROV_GSC_FAST_ENTER(f)                                                       \
    do {                                                                             \
        Frame& entered = (f);                                                        \
        const CompiledFunction& fn = *entered.function;                              \
        if (entered.stack.size() < fn.max_depth) entered.stack.resize(fn.max_depth); \
        code = entered.code;                                                         \
        locals = entered.locals.data();                                              \
        consts = entered.consts;                                                     \
        ip = code + entered.pc;                                                      \
        top = entered.stack.data() + entered.sp;                                     \
        switched = true;                                                             \
    } while (0)
    // A return into the caller, when the driver would only pop and push.
#define BROV_GSC_MAY_RETURN() \
    (!BROV_GSC_DRIVER_CHECKS() && frames.size() > 1 && !frames[frames.size() - 2].receiver.is_entity())
    // The caller was entered before it called, so its stack already holds
    // its greatest depth: only the push is tested.
#define BROV_GSC_FAST_RETURN(result)                                        \
    do {                                                                    \
        const Value returned = (result);                                    \
        frames.pop_back();                                                  \
        Frame& caller = frames.back();                                      \
        std::uint32_t caller_sp = caller.sp;                                \
        if (caller_sp < caller.stack.size()) {                              \
            caller.stack[caller_sp++] = returned;                           \
        } else {                                                            \
            caller_sp = push_stack_value(caller.stack, caller_sp, returned); \
        }                                                                   \
        code = caller.code;                                                 \
        locals = caller.locals.data();                                      \
        consts = caller.consts;                                             \
        ip = code + caller.pc;                                              \
        top = caller.stack.data() + caller_sp;                              \
        switched = true;                                                    \
    } while (0)
    // Whether the caller's stack holds the slot a returned value goes to, so
    // that an Int result can be handed on in `chained`.
#define BROV_GSC_CALLER_HAS_ROOM() (frames[frames.size() - 2].sp < frames[frames.size() - 2].stack.size())
    // A return of the Int held in `chained`: the caller runs next with the
    // value still held, on top of its stack.
#define BROV_GSC_FAST_RETURN_HELD()                \
    do {                                           \
        frames.pop_back();                         \
        Frame& caller = frames.back();             \
        code = caller.code;                        \
        locals = caller.locals.data();             \
        consts = caller.consts;                    \
        ip = code + caller.pc;                     \
        top = caller.stack.data() + caller.sp + 1; \
        switched = true;                           \
    } while (0)

    // One label per instruction kind, `fast_` and its name; the kinds taken
    // nowhere here sit at `decline`.
#define BROV_GSC_FAST_LABEL(name, shape, pops, pushes, meaning) &&fast_##name,
    static const void* const fast_labels[] = {BROV_GSC_OPS(BROV_GSC_FAST_LABEL)};
#undef BROV_GSC_FAST_LABEL

#define BROV_GSC_FAST_NEXT()                                     \
    do {                                                         \
        if (budget == 0) goto out;                               \
        opp = ip++;                                              \
        budget -= 1;                                             \
        goto* fast_labels[static_cast<std::size_t>(opp->kind)];  \
    } while (0)

    BROV_GSC_FAST_NEXT();

fast_Const:
    push(consts[opp->a]);
    BROV_GSC_FAST_NEXT();
fast_LoadLocal:
    push(locals[opp->a]);
    BROV_GSC_FAST_NEXT();
fast_StoreLocal:
    // An Array stored marks the array shared: the general path's case.
    if (peek(0).kind() == ValueKind::Array) goto decline;
    locals[opp->a] = *--top;
    BROV_GSC_FAST_NEXT();
fast_LoadLevel:
    put_one_word(*top++, ValueKind::Struct, level_.id);
    BROV_GSC_FAST_NEXT();
fast_LoadField: {
    const std::optional<Value> v = plain_field(heap_, atoms_, size_atom_, peek(0), opp->f);
    if (!v) goto decline;
    peek(0) = *v;
    BROV_GSC_FAST_NEXT();
}
fast_StoreField: {
    const Value o = peek(0), x = peek(1);
    if (o.kind() != ValueKind::Struct || x.kind() == ValueKind::Array) goto decline;
    heap_.struct_set(o.as_struct(), opp->f, x);
    top -= 2;
    if (caps_exceeded()) {
        stop = FastStop::TooManyVariables;
        goto out;
    }
    BROV_GSC_FAST_NEXT();
}
fast_LoadIndex: {
    const Value key = peek(0), c = peek(1);
    if (c.kind() != ValueKind::Array || !is_key_kind(key)) goto decline;
    top -= 1;
    peek(0) = dense_get(heap_, c.as_array(), key_of(key));
    BROV_GSC_FAST_NEXT();
}
fast_StoreIndex: {
    const Value key = peek(0), c = peek(1), x = peek(2);
    if (c.kind() != ValueKind::Array || !is_key_kind(key) || x.kind() == ValueKind::Array) goto decline;
    dense_set(heap_, c.as_array(), key_of(key), x);
    top -= 3;
    if (caps_exceeded()) {
        stop = FastStop::TooManyVariables;
        goto out;
    }
    BROV_GSC_FAST_NEXT();
}
fast_EnsureArrayLocal: {
    Value& l = locals[opp->a];
    if (l.is_undefined()) {
        l = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
    } else if (l.kind() == ValueKind::Array) {
        // An unshared array is written through as it is.
        if (heap_.is_shared(l.as_array())) l = Value::array(heap_.array_unshare(l.as_array()));
    } else {
        goto decline;
    }
    const Value v = l;
    if (caps_exceeded()) {
        stop = FastStop::TooManyVariables;
        goto out;
    }
    push(v);
    BROV_GSC_FAST_NEXT();
}
    // Two Ints, each operator with its own handler so that `int_binary`
    // folds to the one operation; everything else, and a zero divisor, goes
    // to the general path.
#define BROV_GSC_FAST_INT_BINARY(name)                                                                   \
    fast_##name:                                                                                         \
    if (peek(0).is_int() && peek(1).is_int() &&                                                          \
        int_binary(OpKind::name, peek(1).as_int(), peek(0).as_int(), peek(1))) {                         \
        top -= 1;                                                                                        \
        BROV_GSC_FAST_NEXT();                                                                            \
    }                                                                                                    \
    goto decline;
    // The operators with an Int result hand it to `int_chain` in a register.
#define BROV_GSC_FAST_INT_CHAINED(name)                                                                  \
    fast_##name:                                                                                         \
    if (peek(0).is_int() && peek(1).is_int() &&                                                          \
        int_result(OpKind::name, peek(1).as_int(), peek(0).as_int(), chained)) {                         \
        top -= 1;                                                                                        \
        goto int_chain;                                                                                  \
    }                                                                                                    \
    goto decline;
    BROV_GSC_FAST_INT_CHAINED(Add)
    BROV_GSC_FAST_INT_CHAINED(Sub)
    BROV_GSC_FAST_INT_CHAINED(Mul)
    BROV_GSC_FAST_INT_CHAINED(Div)
    BROV_GSC_FAST_INT_BINARY(DivFloat)
    BROV_GSC_FAST_INT_CHAINED(MulNumber)
    BROV_GSC_FAST_INT_CHAINED(Mod)
    BROV_GSC_FAST_INT_CHAINED(BitAnd)
    BROV_GSC_FAST_INT_CHAINED(BitOr)
    BROV_GSC_FAST_INT_CHAINED(BitXor)
    BROV_GSC_FAST_INT_CHAINED(Shl)
    BROV_GSC_FAST_INT_CHAINED(Shr)
    BROV_GSC_FAST_INT_BINARY(Eq)
    BROV_GSC_FAST_INT_BINARY(Ne)
    BROV_GSC_FAST_INT_BINARY(CaseEq)
    BROV_GSC_FAST_INT_BINARY(Lt)
    BROV_GSC_FAST_INT_BINARY(Gt)
    BROV_GSC_FAST_INT_BINARY(Le)
    BROV_GSC_FAST_INT_BINARY(Ge)
fast_Jump:
    ip = code + opp->t;
    BROV_GSC_FAST_NEXT();
fast_JumpIfFalse:
fast_JumpIfTrue: {
    if (!peek(0).is_int()) goto decline;
    const bool is_zero = peek(0).as_int() == 0;
    top -= 1;
    if (is_zero == (opp->kind == OpKind::JumpIfFalse)) ip = code + opp->t;
    BROV_GSC_FAST_NEXT();
}
fast_Pop:
    top -= 1;
    BROV_GSC_FAST_NEXT();
fast_Dup: {
    const Value v = peek(0);
    push(v);
    BROV_GSC_FAST_NEXT();
}
fast_Call: {
    if (opp->threaded || BROV_GSC_DRIVER_CHECKS()) goto decline;
    const std::uint32_t recv = opp->has_recv ? 1u : 0u;
    Value* const base = top - (opp->argc + recv);
    const FuncRef func = opp->func;
    if (Frame* kept = frames.kept_next(); kept != nullptr && kept->lookup_generation == table_generation_ &&
                                          kept->file == func.file && kept->name == func.name) {
        // The last call at this depth found the same function under the same
        // table: its slot holds the function, its code and constants, and
        // buffers of the function's sizes.
        if (nested_depth_ + frames.size() > MAX_FRAMES - 1) goto decline;
        Frame& caller = frames.back();
        kept->receiver = opp->has_recv ? receiver_of(*base) : caller.receiver;
        caller.pc = static_cast<std::uint32_t>(ip - code);
        caller.sp = static_cast<std::uint32_t>(base - caller.stack.data());
        const CompiledFunction& fn = *kept->function;
        copy_arguments(kept->locals.data(), fn.local_count, fn.param_count,
                       std::span<const Value>(base + recv, opp->argc));
        kept->pc = 0;
        kept->sp = 0;
        frames.reuse_kept_next();
        code = kept->code;
        locals = kept->locals.data();
        consts = kept->consts;
        ip = code;
        top = kept->stack.data();
        switched = true;
        BROV_GSC_FAST_NEXT();
    }
    // The cache probe of `find_function`, here where it is always taken.
    const FunctionCacheEntry& cached =
        function_cache_[static_cast<std::size_t>(FuncRefHash{}(func) >> (64 - FUNCTION_CACHE_BITS))];
    const FunctionRecord* callee =
        cached.record != nullptr && cached.key == func ? cached.record : find_function(func.file, func.name);
    if (callee == nullptr || nested_depth_ + frames.size() > MAX_FRAMES - 1) goto decline;
    Frame& caller = frames.back();
    const Receiver receiver = opp->has_recv ? receiver_of(*base) : caller.receiver;
    caller.pc = static_cast<std::uint32_t>(ip - code);
    caller.sp = static_cast<std::uint32_t>(base - caller.stack.data());
    // The caller's stack buffer stays put when `frames` grows.
    const std::span<const Value> args(base + recv, opp->argc);
    frames.emplace_back();
    fill_frame(frames.back(), func.file, func.name, *callee, receiver, args);
    BROV_GSC_FAST_ENTER(frames.back());
    // Found by its name under this table, and its stack sized.
    frames.back().lookup_generation = table_generation_;
    BROV_GSC_FAST_NEXT();
}
fast_Return:
    if (!BROV_GSC_MAY_RETURN()) goto decline;
    if (top[-1].is_int() && BROV_GSC_CALLER_HAS_ROOM()) {
        chained = top[-1].as_int();
        BROV_GSC_FAST_RETURN_HELD();
        goto int_chain;
    }
    BROV_GSC_FAST_RETURN(top[-1]);
    BROV_GSC_FAST_NEXT();
fast_ReturnUndef:
    if (!BROV_GSC_MAY_RETURN()) goto decline;
    BROV_GSC_FAST_RETURN(Value());
    BROV_GSC_FAST_NEXT();
fast_ReturnLocal:
    if (budget >= 1) {
        if (!BROV_GSC_MAY_RETURN()) goto decline;
        budget -= 1;
        if (locals[opp->a].is_int() && BROV_GSC_CALLER_HAS_ROOM()) {
            chained = locals[opp->a].as_int();
            BROV_GSC_FAST_RETURN_HELD();
            goto int_chain;
        }
        BROV_GSC_FAST_RETURN(locals[opp->a]);
    } else {
        push(locals[opp->a]);
    }
    BROV_GSC_FAST_NEXT();
fast_LoadLocal2:
    push(locals[opp->a]);
    if (budget >= 1) {
        push(locals[opp->b]);
        budget -= 1;
        ip = opp + 2;
    }
    BROV_GSC_FAST_NEXT();
fast_StoreLoad:
    if (peek(0).kind() == ValueKind::Array) goto decline;
    locals[opp->a] = *--top;
    if (budget >= 1) {
        push(locals[opp->b]);
        budget -= 1;
        ip = opp + 2;
    }
    BROV_GSC_FAST_NEXT();
fast_StoreLoad2:
    if (peek(0).kind() == ValueKind::Array) goto decline;
    locals[opp->a] = *--top;
    if (budget >= 2) {
        push(locals[opp->b]);
        push(locals[opp->c]);
        budget -= 2;
        ip = opp + 3;
    }
    BROV_GSC_FAST_NEXT();
fast_LevelField:
    if (budget >= 1) {
        if (opp->f == size_atom_) {
            put_int(*top++, 1);
        } else {
            copy_field(heap_, level_, opp->f, *top++);
        }
        budget -= 1;
        ip = opp + 2;
    } else {
        push(Value::structure(level_));
    }
    BROV_GSC_FAST_NEXT();
fast_LocalField: {
    const Value o = locals[opp->a];
    if (o.kind() == ValueKind::Entity) goto decline;
    std::optional<Value> v;
    if (budget >= 1) v = plain_field(heap_, atoms_, size_atom_, o, opp->f);
    if (v) {
        push(*v);
        budget -= 1;
        ip = opp + 2;
    } else {
        push(o);
    }
    BROV_GSC_FAST_NEXT();
}
fast_IndexLocal: {
    const Value key = locals[opp->a];
    if (budget >= 1 && peek(0).kind() == ValueKind::Array && is_key_kind(key)) {
        peek(0) = dense_get(heap_, peek(0).as_array(), key_of(key));
        budget -= 1;
        ip = opp + 2;
    } else {
        push(key);
    }
    BROV_GSC_FAST_NEXT();
}
fast_IndexLocals: {
    const Value c = locals[opp->a], key = locals[opp->b];
    if (budget >= 2 && c.kind() == ValueKind::Array && is_key_kind(key)) {
        push(dense_get(heap_, c.as_array(), key_of(key)));
        budget -= 2;
        ip = opp + 3;
    } else {
        push(c);
    }
    BROV_GSC_FAST_NEXT();
}
fast_LevelIndexField:
fast_IndexLocalsField: {
    const bool from_level = opp->kind == OpKind::LevelIndexField;
    const std::uint32_t n = from_level ? 5 : 4;
    const Value c = from_level ? heap_.struct_get(level_, opp->f) : locals[opp->a];
    const Value key = locals[from_level ? opp->a : opp->b];
    const Atom field = from_level ? opp->g : opp->f;
    std::optional<Value> v;
    if (budget >= n - 1 && c.kind() == ValueKind::Array && c.as_array().id < heap_.arrays.size() && is_key_kind(key)) {
        const Value e = dense_get(heap_, c.as_array(), key_of(key));
        // An entity element reads through the host: the general path's case.
        if (e.kind() == ValueKind::Entity) goto decline;
        if (e.kind() == ValueKind::String || e.kind() == ValueKind::Struct || e.kind() == ValueKind::Array)
            v = plain_field(heap_, atoms_, size_atom_, e, field);
    }
    if (v) {
        push(*v);
        budget -= n - 1;
        ip = opp + n;
    } else {
        push(from_level ? Value::structure(level_) : c);
    }
    BROV_GSC_FAST_NEXT();
}
fast_SubLocals: {
    const Value a = locals[opp->a], b = locals[opp->b];
    std::optional<Value> v;
    if (budget >= 2) {
        if (a.is_int() && b.is_int()) {
            v = Value::integer(wrapping_sub(a.as_int(), b.as_int()));
        } else if (a.is_number() && b.is_number()) {
            v = Value::number(a.as_f32() - b.as_f32());
        } else if (a.kind() == ValueKind::Vector && b.kind() == ValueKind::Vector) {
            v = vec_sub(a, b);
        }
    }
    if (v) {
        push(*v);
        budget -= 2;
        ip = opp + 3;
    } else {
        push(a);
    }
    BROV_GSC_FAST_NEXT();
}
fast_AddStore:
    if (!peek(0).is_int() || !peek(1).is_int()) goto decline;
    if (budget >= 1) {
        put_int(locals[opp->a], wrapping_add(peek(1).as_int(), peek(0).as_int()));
        top -= 2;
        budget -= 1;
        ip = opp + 2;
    } else {
        put_int(peek(1), wrapping_add(peek(1).as_int(), peek(0).as_int()));
        top -= 1;
    }
    BROV_GSC_FAST_NEXT();
fast_AddConst: {
    const std::uint32_t n = opp->has_to ? 5 : 4;
    const Value& src = locals[opp->b];
    const Value& c = consts[opp->c];
    if (budget >= n - 1 && src.kind() == c.kind() && (src.is_int() || src.is_float())) {
        if (src.is_int()) {
            put_int(locals[opp->a], wrapping_add(src.as_int(), c.as_int()));
        } else {
            put_float(locals[opp->a], src.as_float() + c.as_float());
        }
        budget -= n - 1;
        ip = opp->has_to ? code + opp->t : opp + 4;
    } else {
        push(src);
    }
    BROV_GSC_FAST_NEXT();
}
    // An Int operator with an Int constant right operand. Any other pair, a
    // zero divisor and a budget left for the constant alone push the
    // constant and leave the operator to its own instruction. The Int result
    // goes on to `int_chain`.
#define BROV_GSC_FAST_CONST_BINARY(name, plain)                                                     \
    fast_##name: {                                                                                  \
        const Value& c = consts[opp->a];                                                            \
        if (budget >= 1 && c.is_int() && peek(0).is_int() &&                                        \
            int_result(OpKind::plain, peek(0).as_int(), c.as_int(), chained)) {                     \
            ip = opp + 2;                                                                           \
            budget -= 1;                                                                            \
            goto int_chain;                                                                         \
        }                                                                                           \
        push(c);                                                                                    \
        BROV_GSC_FAST_NEXT();                                                                       \
    }
    BROV_GSC_FAST_CONST_BINARY(ConstAdd, Add)
    BROV_GSC_FAST_CONST_BINARY(ConstMul, Mul)
    BROV_GSC_FAST_CONST_BINARY(ConstMod, Mod)
int_chain:
    // The Int result of the instruction just run belongs on top of the stack
    // and is still held in `chained`. The instructions that take it next
    // run here on the register, each charged as its own dispatch would
    // charge it: a plain store into a local, an Int constant's add,
    // multiply or remainder, a plain add, subtract or multiply with an Int
    // below it, a store into a level field, and a return that the driver
    // would only pop and push (the caller then runs on with the value
    // held). Written through the stack, each of these would wait on the
    // store of the value it reads. Anything else, or a budget too short for
    // the next one, finds the value written on top.
    for (;;) {
        const OpKind next = ip->kind;
        if (next == OpKind::StoreLocal) {
            if (budget == 0) break;
            put_int(locals[ip->a], chained);
            top -= 1;
            budget -= 1;
            ip += 1;
            BROV_GSC_FAST_NEXT();
        }
        if (next == OpKind::ConstAdd || next == OpKind::ConstMul || next == OpKind::ConstMod) {
            const Value& c = consts[ip->a];
            if (budget < 2 || !c.is_int()) break;
            const std::int32_t b = c.as_int();
            const bool taken = next == OpKind::ConstAdd   ? int_result(OpKind::Add, chained, b, chained)
                               : next == OpKind::ConstMul ? int_result(OpKind::Mul, chained, b, chained)
                                                          : int_result(OpKind::Mod, chained, b, chained);
            if (!taken) break;
            budget -= 2;
            ip += 2;
        } else if (next == OpKind::Add || next == OpKind::Sub || next == OpKind::Mul) {
            if (budget == 0 || !peek(1).is_int()) break;
            const std::int32_t a = peek(1).as_int();
            chained = next == OpKind::Add   ? wrapping_add(a, chained)
                      : next == OpKind::Sub ? wrapping_sub(a, chained)
                                            : wrapping_mul(a, chained);
            top -= 1;
            budget -= 1;
            ip += 1;
        } else if (next == OpKind::StoreLevelField) {
            if (budget < 2) break;
            // Written whole first: the store copies it whole.
            Value held;
            put_int(held, chained);
            heap_.struct_set(level_, ip->f, held);
            top -= 1;
            budget -= 2;
            ip += 2;
            if (caps_exceeded()) {
                stop = FastStop::TooManyVariables;
                goto out;
            }
            BROV_GSC_FAST_NEXT();
        } else if (next == OpKind::Return) {
            if (budget == 0 || !BROV_GSC_MAY_RETURN() || !BROV_GSC_CALLER_HAS_ROOM()) break;
            budget -= 1;
            BROV_GSC_FAST_RETURN_HELD();
        } else {
            break;
        }
    }
    put_int(top[-1], chained);
    BROV_GSC_FAST_NEXT();
fast_LtJumpIfFalse:
fast_GtJumpIfFalse:
fast_LeJumpIfFalse:
fast_GeJumpIfFalse: {
    if (!peek(0).is_number() || !peek(1).is_number()) goto decline;
    const OpKind cmp = opp->kind == OpKind::LtJumpIfFalse   ? OpKind::Lt
                       : opp->kind == OpKind::GtJumpIfFalse ? OpKind::Gt
                       : opp->kind == OpKind::LeJumpIfFalse ? OpKind::Le
                                                            : OpKind::Ge;
    const bool holds = compare(cmp, peek(1), peek(0));
    top -= 2;
    if (budget >= 1) {
        budget -= 1;
        ip = holds ? opp + 2 : code + opp->t;
    } else {
        push(bool_value(holds));
    }
    BROV_GSC_FAST_NEXT();
}
fast_LtLocalJumpIfFalse:
fast_GtLocalJumpIfFalse:
fast_LtConstJumpIfFalse:
fast_GtConstJumpIfFalse: {
    const bool from_const = opp->kind == OpKind::LtConstJumpIfFalse || opp->kind == OpKind::GtConstJumpIfFalse;
    const bool lt = opp->kind == OpKind::LtLocalJumpIfFalse || opp->kind == OpKind::LtConstJumpIfFalse;
    const Value rhs = from_const ? consts[opp->a] : locals[opp->a];
    if (budget >= 2 && peek(0).is_number() && rhs.is_number()) {
        const bool holds = compare(lt ? OpKind::Lt : OpKind::Gt, peek(0), rhs);
        top -= 1;
        budget -= 2;
        ip = holds ? opp + 3 : code + opp->t;
    } else {
        push(rhs);
    }
    BROV_GSC_FAST_NEXT();
}
fast_LtLocalConstJumpIfFalse: {
    const Value& a = locals[opp->a];
    const Value& c = consts[opp->c];
    if (budget >= 3 && a.is_int() && c.is_int()) {
        budget -= 3;
        ip = a.as_int() < c.as_int() ? opp + 4 : code + opp->t;
    } else if (budget >= 3 && a.is_number() && c.is_number()) {
        budget -= 3;
        ip = compare(OpKind::Lt, a, c) ? opp + 4 : code + opp->t;
    } else {
        push(a);
    }
    BROV_GSC_FAST_NEXT();
}
fast_LtLevelSizeJumpIfFalse:
fast_LtSizeJumpIfFalse: {
    const bool from_level = opp->kind == OpKind::LtLevelSizeJumpIfFalse;
    const std::uint32_t n = from_level ? 6 : 5;
    const Value i = locals[opp->a];
    if (budget >= n - 1 && i.is_number()) {
        const Value arr = from_level ? heap_.struct_get(level_, opp->f) : locals[opp->b];
        if (arr.kind() == ValueKind::Array) {
            budget -= n - 1;
            ip = below_size(heap_, i, arr) ? opp + n : code + opp->t;
            BROV_GSC_FAST_NEXT();
        }
    }
    push(i);
    BROV_GSC_FAST_NEXT();
}
fast_StepLtSize: {
    const std::uint32_t n = opp->extra + 1u;
    const Value i = locals[opp->a];
    const Value& c = consts[opp->c];
    const Value arr = locals[opp->b];
    std::optional<Value> next;
    if (budget >= n - 1 && arr.kind() == ValueKind::Array) {
        if (i.is_int() && c.is_int()) {
            next = Value::integer(wrapping_add(i.as_int(), c.as_int()));
        } else if (i.is_float() && c.is_float()) {
            next = Value::number(i.as_float() + c.as_float());
        }
    }
    if (next) {
        put_one_word(locals[opp->a], next->kind(), next->word(0));
        budget -= n - 1;
        ip = code + (below_size(heap_, *next, arr) ? opp->t : opp->t2);
    } else {
        push(i);
    }
    BROV_GSC_FAST_NEXT();
}
fast_StepLtConst: {
    // Int step and bound only; any other kinds run the step one
    // instruction at a time.
    const Value& i = locals[opp->a];
    const Value& c = consts[opp->c];
    const Value& k = consts[opp->b];
    if (budget >= opp->extra && i.is_int() && c.is_int() && k.is_int()) {
        const std::int32_t next = wrapping_add(i.as_int(), c.as_int());
        put_int(locals[opp->a], next);
        budget -= opp->extra;
        ip = code + (next < k.as_int() ? opp->t : opp->t2);
    } else {
        push(i);
    }
    BROV_GSC_FAST_NEXT();
}
fast_StoreLevelField:
    // An Array stored marks the array shared: the general path's case.
    if (budget >= 1 && peek(0).kind() != ValueKind::Array) {
        heap_.struct_set(level_, opp->f, peek(0));
        top -= 1;
        budget -= 1;
        ip = opp + 2;
        if (caps_exceeded()) {
            stop = FastStop::TooManyVariables;
            goto out;
        }
    } else {
        put_one_word(*top++, ValueKind::Struct, level_.id);
    }
    BROV_GSC_FAST_NEXT();
fast_StoreIndexLocals: {
    // A store into an unshared array that is already there, checked for the
    // caps as the array's ensuring would before the store; anything else
    // runs one instruction at a time.
    const Value x = locals[opp->a];
    if (budget >= 3 && x.kind() != ValueKind::Array) {
        const Value c = locals[opp->b];
        const Value key = locals[opp->c];
        if (c.kind() == ValueKind::Array && !heap_.is_shared(c.as_array()) && is_key_kind(key) &&
            !caps_exceeded()) {
            dense_set(heap_, c.as_array(), key_of(key), x);
            budget -= 3;
            ip = opp + 4;
            if (caps_exceeded()) {
                stop = FastStop::TooManyVariables;
                goto out;
            }
            BROV_GSC_FAST_NEXT();
        }
    }
    push(x);
    BROV_GSC_FAST_NEXT();
}
fast_LocalAddConst: {
    // Two Ints or two Floats, as AddConst takes them; any other pair runs
    // one instruction at a time.
    const Value& src = locals[opp->a];
    const Value& c = consts[opp->c];
    if (budget >= 2 && src.kind() == c.kind() && (src.is_int() || src.is_float())) {
        budget -= 2;
        ip = opp + 3;
        if (src.is_int()) {
            chained = wrapping_add(src.as_int(), c.as_int());
            top += 1;
            goto int_chain;
        }
        put_float(*top++, src.as_float() + c.as_float());
    } else {
        push(src);
    }
    BROV_GSC_FAST_NEXT();
}
fast_AndJump:
fast_OrJump: {
    // Only an Int's truth is read here; the others take the general path.
    if (!peek(0).is_int()) goto decline;
    const bool falsity = peek(0).as_int() == 0;
    const bool jumps = falsity == (opp->kind == OpKind::AndJump);
    const std::uint32_t n = jumps ? 2 : 3;
    if (budget >= n - 1) {
        budget -= n - 1;
        if (jumps) {
            ip = code + opp->t;
        } else {
            top -= 1;
            ip = opp + 3;
        }
    } else {
        const Value v = peek(0);
        push(v);
    }
    BROV_GSC_FAST_NEXT();
}
fast_ClearIndex:
fast_OwnLocal:
fast_EnsureArrayField:
fast_EnsureArrayIndex:
fast_LoadSelf:
fast_LoadGame:
fast_LoadAnim:
fast_NewArray:
fast_MakeVector:
fast_CallBuiltin:
fast_CallPtr:
fast_MulVector:
fast_DivVector:
fast_Neg:
fast_Not:
fast_SwitchKey:
fast_CastInt:
fast_CastFloat:
fast_CastVector:
fast_Wait:
fast_WaitTillFrameEnd:
fast_WaitTill:
fast_WaitTillMatch:
fast_Notify:
fast_EndOn:
decline:
    ip = opp;
    budget += 1;
out:
#undef BROV_GSC_FAST_NEXT
#undef BROV_GSC_FAST_INT_BINARY
#undef BROV_GSC_FAST_INT_CHAINED
#undef BROV_GSC_FAST_CONST_BINARY
#undef BROV_GSC_FAST_RETURN
#undef BROV_GSC_FAST_RETURN_HELD
#undef BROV_GSC_CALLER_HAS_ROOM
#undef BROV_GSC_MAY_RETURN
#undef BROV_GSC_FAST_ENTER
#undef BROV_GSC_DRIVER_CHECKS
    return FastRun{static_cast<std::uint32_t>(ip - code), static_cast<std::uint32_t>(top - frames.back().stack.data()),
                   budget, stop, switched};
}

// ---------------------------------------------------------------------------
// Dispatch

ExecOutcome Vm::execute(ScriptHost& host, FrameStack& frames, std::uint32_t& budget_io, bool scheduled,
                        std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors, CallQueue& builtin_calls,
                        CallQueue& host_calls) {
    // The budget is counted in a local, which no store through a Value can
    // alias, and written back wherever the frame is saved.
    std::uint32_t budget = budget_io;
    // A script call or return that needs nothing of the frame-stack driver
    // (no kill list to test, no endons to unwind, no entity receiver to test)
    // switches frames here and comes back to this point, the driver's own
    // steps done in place; every other one returns to the driver.
    auto driver_checks = [&]() BROV_GSC_INLINE {
        return scheduled && (!kill_list_.empty() || settings_.options.endon_unwinds_to_caller);
    };
enter_frame:
    Frame& top = frames.back();
    const std::size_t frame_count = frames.size();
    if (!top.function) internal_error("a running frame holds its function");
    // Keeps the record alive across nested starts; taken only when one runs.
    FunctionRecord fn_ref;
    auto keep_function = [&] {
        if (!fn_ref) fn_ref = top.function;
    };
    const CompiledFunction& fn = *top.function;
    const std::vector<Op>& code = fn.fused.size() == fn.code.size() ? fn.fused : fn.code;
    if (top.stack.size() < fn.max_depth) top.stack.resize(fn.max_depth);

    std::vector<Value>& stack = top.stack;
    std::vector<Value>& locals = top.locals;
    const std::vector<Value>& consts = fn.constants;
    std::uint32_t pc = top.pc;
    std::uint32_t sp = top.sp;

    // Every accessor that touches `pc`, `sp` or `budget` is forced inline, so
    // no closure takes their addresses and they stay in registers.
    auto save = [&]() BROV_GSC_INLINE {
        top.pc = pc;
        top.sp = sp;
        budget_io = budget;
    };
    // Installed code has passed the stack verifier and the operand checks
    // (Vm::install refuses other code): the stack never runs under zero or
    // over `max_depth`, the stack holds `max_depth` slots from here on, every
    // local and constant index is inside its function, and no instruction
    // runs off the end of the code. The accessors below therefore index
    // directly.
    auto push = [&](const Value& v) BROV_GSC_INLINE { stack[sp++] = v; };
    auto pop = [&]() BROV_GSC_INLINE -> Value { return stack[--sp]; };
    // The value k below the top (0 = top).
    auto peek = [&](std::uint32_t k) BROV_GSC_INLINE -> Value& { return stack[sp - 1 - k]; };
    auto local = [&](std::uint16_t n) BROV_GSC_INLINE -> Value& { return locals[n]; };
    auto store_local = [&](std::uint16_t n, const Value& v) BROV_GSC_INLINE {
        if (v.kind() == ValueKind::Array) heap_.mark_shared(v.as_array());
        local(n) = v;
    };
    auto fail = [&](VmError e) BROV_GSC_INLINE -> ExecOutcome {
        save();
        return ExecOutcome(std::in_place_type<VmError>, std::move(e));
    };
    auto ctx_over = [&](CallQueue& calls) { return ScriptCtx(atoms_, heap_, notifies, calls, level_, game_); };
    // The size pseudo-field and the cases of LoadField that raise no error:
    // those of `plain_field`, and an entity's fields read through the host.
    auto quiet_field = [&](const Value& o, Atom f) -> std::optional<Value> {
        if (o.kind() != ValueKind::Entity) return plain_field(heap_, atoms_, size_atom_, o, f);
        if (f == size_atom_) return Value::integer(1);
        EntId e = o.as_entity();
        return read_entity_field(host, notifies, host_calls, e.number, e.generation, f);
    };

    // The common instructions run in `run_fast_path`, whose few live values
    // stay in registers; the handlers here take what it declines, one
    // instruction at a time, and then hand back to it. A handler that ends
    // in `break` reaches the same point through the top of the loop; the
    // `switch` only holds the labels.
    const Op* opp = nullptr;
    std::uint32_t r = 0;  // budget before this instruction
    std::uint32_t p = 0;
#define BROV_GSC_OP_LABEL(name, shape, pops, pushes, meaning) &&op_##name,
    static const void* const op_labels[] = {BROV_GSC_OPS(BROV_GSC_OP_LABEL)};
#undef BROV_GSC_OP_LABEL
#define BROV_GSC_NEXT() goto dispatch

    // A return: the callee's frame recycled and its result pushed on the
    // caller's stack, as the driver does, when the driver has nothing else to
    // do for it.
#define BROV_GSC_RETURN(result)                                                                               \
    do {                                                                                                      \
        const Value returned = (result);                                                                      \
        save();                                                                                               \
        if (!driver_checks() && frames.size() > 1 && !frames[frames.size() - 2].receiver.is_entity()) {         \
            frames.pop_back();                                                                                \
            Frame& caller = frames.back();                                                                    \
            caller.sp = push_stack_value(caller.stack, caller.sp, returned);                                  \
            goto enter_frame;                                                                                 \
        }                                                                                                     \
        return ExecOutcome(std::in_place_type<ExecReturn>, ExecReturn{returned});                             \
    } while (0)

    for (;;) {
    dispatch: {
        const FastRun run = run_fast_path(frames, scheduled, code.data(), stack.data(), locals.data(), consts.data(),
                                          pc, sp, budget);
        pc = run.pc;
        sp = run.sp;
        budget = run.budget;
        if (run.switched) {
            // Another frame runs now: save where it stands and enter it.
            Frame& now = frames.back();
            now.pc = pc;
            now.sp = sp;
            if (run.stop == FastStop::TooManyVariables) {
                budget_io = budget;
                return ExecOutcome(std::in_place_type<VmError>, VmError::too_many_variables());
            }
            goto enter_frame;
        }
        if (run.stop == FastStop::TooManyVariables) return fail(VmError::too_many_variables());
    }
        if (budget == 0) goto budget_spent;
        opp = &code[pc];
        r = budget;
        p = pc;
        budget -= 1;
        pc += 1;
        goto* op_labels[static_cast<std::size_t>(opp->kind)];
        switch (opp->kind) {
            // ---- data
            case OpKind::StoreLocal:
            op_StoreLocal: store_local(opp->a, pop()); BROV_GSC_NEXT();
            case OpKind::OwnLocal:
            op_OwnLocal: {
                Value& l = local(opp->a);
                if (l.kind() == ValueKind::Array) l = Value::array(heap_.array_unshare(l.as_array()));
                Value v = l;
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                push(v);
                BROV_GSC_NEXT();
            }
            case OpKind::EnsureArrayLocal:
            op_EnsureArrayLocal: {
                Value& l = local(opp->a);
                if (l.is_undefined()) {
                    l = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
                } else if (l.kind() == ValueKind::Array) {
                    l = Value::array(heap_.array_unshare(l.as_array()));
                } else {
                    return fail(VmError::bad_type("indexing needs an array"));
                }
                Value v = l;
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                push(v);
                BROV_GSC_NEXT();
            }
            case OpKind::LoadSelf:
            op_LoadSelf: push(self_value(top.receiver)); BROV_GSC_NEXT();
            case OpKind::LoadGame:
            op_LoadGame: push(Value::array(game_)); BROV_GSC_NEXT();
            case OpKind::LoadAnim:
            op_LoadAnim: push(Value::structure(anim_)); BROV_GSC_NEXT();
            case OpKind::NewArray:
            op_NewArray: {
                Value v = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                push(v);
                BROV_GSC_NEXT();
            }
            case OpKind::MakeVector:
            op_MakeVector: {
                Value z = peek(0), y = peek(1), x = peek(2);
                if (!x.is_number() || !y.is_number() || !z.is_number())
                    return fail(VmError::bad_type("vector component must be a number"));
                sp -= 3;
                push(Value::vector(math::Vec3{x.as_f32(), y.as_f32(), z.as_f32()}));
                BROV_GSC_NEXT();
            }
            case OpKind::LoadField:
            op_LoadField: {
                Value o = peek(0);
                std::optional<Value> v = quiet_field(o, opp->f);
                if (!v) {
                    if (o.kind() == ValueKind::Entity) return fail(VmError::bad_type("dead entity is not an object"));
                    return fail(VmError::bad_type("field access needs a struct or entity"));
                }
                peek(0) = *v;
                BROV_GSC_NEXT();
            }
            case OpKind::StoreField:
            op_StoreField: {
                Value o = peek(0), x = peek(1);
                if (x.kind() == ValueKind::Array) heap_.mark_shared(x.as_array());
                if (o.kind() == ValueKind::Entity) {
                    EntId e = o.as_entity();
                    if (!host.entity_alive(e.number, e.generation))
                        return fail(VmError::bad_type("dead entity is not an object"));
                    if (x.has_atom()) atoms_.pin(x.as_atom());
                    ScriptCtx ctx = ctx_over(host_calls);
                    if (auto set = host.set_field(ctx, e.number, e.generation, opp->f, x); !set)
                        return fail(std::move(set).error());
                } else if (o.kind() == ValueKind::Struct) {
                    heap_.struct_set(o.as_struct(), opp->f, x);
                } else {
                    return fail(VmError::bad_type("field assignment needs a struct or entity"));
                }
                sp -= 2;
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                BROV_GSC_NEXT();
            }
            case OpKind::EnsureArrayField:
            op_EnsureArrayField: {
                Value o = peek(0);
                Value held;
                if (o.kind() == ValueKind::Entity) {
                    EntId e = o.as_entity();
                    if (!host.entity_alive(e.number, e.generation))
                        return fail(VmError::bad_type("dead entity is not an object"));
                    ScriptCtx ctx = ctx_over(host_calls);
                    Value cur = host.get_field(ctx, e.number, e.generation, opp->f);
                    if (cur.is_undefined()) {
                        held = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
                        if (auto set = host.set_field(ctx, e.number, e.generation, opp->f, held); !set)
                            return fail(std::move(set).error());
                    } else if (cur.kind() == ValueKind::Array) {
                        ArrayId a2 = heap_.array_unshare(cur.as_array());
                        held = Value::array(a2);
                        if (a2 != cur.as_array()) {
                            if (auto set = host.set_field(ctx, e.number, e.generation, opp->f, held); !set)
                                return fail(std::move(set).error());
                        }
                    } else {
                        if (cur.kind() == ValueKind::Entity) heap_.register_entity_ref(cur.word(0), cur.word(1));
                        return fail(VmError::bad_type("indexing needs an array"));
                    }
                } else if (o.kind() == ValueKind::Struct) {
                    Value cur = heap_.struct_get(o.as_struct(), opp->f);
                    if (cur.is_undefined()) {
                        held = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
                        heap_.struct_set(o.as_struct(), opp->f, held);
                    } else if (cur.kind() == ValueKind::Array) {
                        ArrayId a2 = heap_.array_unshare(cur.as_array());
                        held = Value::array(a2);
                        if (a2 != cur.as_array()) heap_.struct_set(o.as_struct(), opp->f, held);
                    } else {
                        return fail(VmError::bad_type("indexing needs an array"));
                    }
                } else {
                    return fail(VmError::bad_type("field assignment needs a struct or entity"));
                }
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                peek(0) = held;
                BROV_GSC_NEXT();
            }
            case OpKind::LoadIndex:
            op_LoadIndex: {
                Value key = peek(0), c = peek(1);
                Value v;
                switch (c.kind()) {
                    case ValueKind::String: {
                        if (!key.is_int()) return fail(VmError::bad_type("string index must be an int"));
                        const std::string& text = atoms_.text(c.as_atom());
                        std::int32_t i = key.as_int();
                        if (i < 0 || static_cast<std::size_t>(i) >= text.size())
                            return fail(VmError::bad_type("string index out of range"));
                        v = string_char(atoms_, static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
                        break;
                    }
                    case ValueKind::Vector: {
                        if (!key.is_int() || key.as_int() < 0 || key.as_int() > 2)
                            return fail(VmError::bad_type("vector index must be 0, 1 or 2"));
                        v = Value::number(c.as_vector()[static_cast<std::size_t>(key.as_int())]);
                        break;
                    }
                    case ValueKind::Struct:
                        if (!settings_.options.struct_index_undefined)
                            return fail(VmError::bad_type("struct is not an array"));
                        break;
                    case ValueKind::Array: {
                        VmResult<ArrayKey> k = make_key(key);
                        if (!k) return fail(std::move(k).error());
                        v = heap_.array_get(c.as_array(), k.value());
                        break;
                    }
                    default: return fail(VmError::bad_type("indexing needs an array"));
                }
                sp -= 2;
                push(v);
                BROV_GSC_NEXT();
            }
            case OpKind::StoreIndex:
            op_StoreIndex: {
                Value key = peek(0), c = peek(1), x = peek(2);
                if (x.kind() == ValueKind::Array) heap_.mark_shared(x.as_array());
                if (c.kind() != ValueKind::Array) return fail(VmError::bad_type("indexing needs an array"));
                VmResult<ArrayKey> k = make_key(key);
                if (!k) return fail(std::move(k).error());
                if (x.kind() == ValueKind::Array && heap_.array_reaches(x.as_array(), c.as_array())) {
                    ArrayId copy = heap_.array_deep_copy(x.as_array());
                    heap_.mark_shared(copy);
                    x = Value::array(copy);
                }
                heap_.array_set(c.as_array(), k.value(), x);
                sp -= 3;
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::ClearIndex:
            op_ClearIndex: {
                Value key = peek(0), c = peek(1);
                if (c.kind() != ValueKind::Array) return fail(VmError::bad_type("indexing needs an array"));
                VmResult<ArrayKey> k = make_key(key);
                if (!k) return fail(std::move(k).error());
                heap_.array_clear(c.as_array(), k.value());
                sp -= 2;
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::EnsureArrayIndex:
            op_EnsureArrayIndex: {
                Value key = peek(0), c = peek(1);
                if (c.kind() != ValueKind::Array) return fail(VmError::bad_type("indexing needs an array"));
                VmResult<ArrayKey> k = make_key(key);
                if (!k) return fail(std::move(k).error());
                Value cur = heap_.array_get(c.as_array(), k.value());
                Value held;
                if (cur.kind() == ValueKind::Array) {
                    ArrayId a2 = heap_.array_unshare(cur.as_array());
                    held = Value::array(a2);
                    if (a2 != cur.as_array()) heap_.array_set(c.as_array(), k.value(), held);
                } else if (cur.is_undefined()) {
                    held = Value::array(heap_alloc_object(heap_, ArrayRecord{}));
                    heap_.array_set(c.as_array(), k.value(), held);
                } else {
                    return fail(VmError::bad_type("indexing needs an array"));
                }
                if (caps_exceeded()) return fail(VmError::too_many_variables());
                sp -= 2;
                push(held);
                break;  // clang takes no indirect jump out of a scope with destructors
            }

            // ---- calls
            case OpKind::Call:
            op_Call:
            case OpKind::CallPtr:
            op_CallPtr: {
                FuncRef func = opp->func;
                if (opp->kind == OpKind::CallPtr) {
                    Value target = pop();
                    if (target.kind() != ValueKind::Function)
                        return fail(VmError::bad_type("call target is not a function pointer"));
                    func = target.as_function();
                }
                std::uint32_t recv = opp->has_recv ? 1u : 0u;
                std::uint32_t taken = opp->argc + recv;
                if (sp < taken || sp > stack.size()) internal_error("operand stack underflow");
                std::uint32_t base = sp - taken;
                const FunctionRecord* callee = find_function(func.file, func.name);
                if (callee == nullptr)
                    return fail(VmError::custom(fmt::format("{} {}::{}", "no such function", atoms_.text(func.file),
                                                            atoms_.text(func.name))));
                Receiver receiver = opp->has_recv ? receiver_of(stack[base]) : top.receiver;
                std::span<const Value> args(stack.data() + base + recv, opp->argc);
                if (!opp->threaded) {
                    sp = base;
                    save();
                    if (nested_depth_ + frame_count > MAX_FRAMES - 1) {
                        for (const Value& v : args) {
                            if (v.kind() == ValueKind::Array) heap_.mark_shared(v.as_array());
                        }
                        return ExecOutcome(std::in_place_type<VmError>, VmError::stack_overflow());
                    }
                    // The caller's stack buffer stays put when `frames` grows,
                    // so `args` still reads it; `top` is not used again.
                    frames.emplace_back();
                    fill_frame(frames.back(), func.file, func.name, *callee, receiver, args);
                    if (!driver_checks()) goto enter_frame;
                    return ExecOutcome(std::in_place_type<ExecCall>);
                }
                keep_function();
                save();
                std::optional<ExecOutcome> out =
                    exec_threaded_call(host, top, func, receiver, args, base, frame_count, budget_io, scheduled,
                                       thread, errors);
                budget = budget_io;
                sp = top.sp;
                if (out) return std::move(*out);
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::CallBuiltin:
            op_CallBuiltin: {
                keep_function();
                save();
                std::optional<ExecOutcome> out = exec_builtin_call(host, top, fn, *opp, frame_count, budget_io,
                                                                   scheduled, thread, notifies, errors, builtin_calls,
                                                                   host_calls);
                budget = budget_io;
                sp = top.sp;
                if (out) return std::move(*out);
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::Return:
            op_Return: BROV_GSC_RETURN(pop());
            case OpKind::ReturnUndef:
            op_ReturnUndef: BROV_GSC_RETURN(Value());

            // ---- operators
            // Two Ints take their own kind's fast path; the rest, and the
            // Int cases with an error, the general rules.
#define BROV_GSC_INT_BINARY(kind)                                                                              \
    if (peek(0).is_int() && peek(1).is_int() && int_binary(kind, peek(1).as_int(), peek(0).as_int(), peek(1))) { \
        sp -= 1;                                                                                               \
        BROV_GSC_NEXT();                                                                                       \
    }                                                                                                          \
    goto binary_general
            case OpKind::Add:
            op_Add: BROV_GSC_INT_BINARY(OpKind::Add);
            case OpKind::Sub:
            op_Sub: BROV_GSC_INT_BINARY(OpKind::Sub);
            case OpKind::Mul:
            op_Mul: BROV_GSC_INT_BINARY(OpKind::Mul);
            case OpKind::Div:
            op_Div: BROV_GSC_INT_BINARY(OpKind::Div);
            case OpKind::DivFloat:
            op_DivFloat: BROV_GSC_INT_BINARY(OpKind::DivFloat);
            case OpKind::MulNumber:
            op_MulNumber: BROV_GSC_INT_BINARY(OpKind::MulNumber);
            case OpKind::MulVector:
            op_MulVector: BROV_GSC_INT_BINARY(OpKind::MulVector);
            case OpKind::DivVector:
            op_DivVector: BROV_GSC_INT_BINARY(OpKind::DivVector);
            case OpKind::Mod:
            op_Mod: BROV_GSC_INT_BINARY(OpKind::Mod);
            case OpKind::BitAnd:
            op_BitAnd: BROV_GSC_INT_BINARY(OpKind::BitAnd);
            case OpKind::BitOr:
            op_BitOr: BROV_GSC_INT_BINARY(OpKind::BitOr);
            case OpKind::BitXor:
            op_BitXor: BROV_GSC_INT_BINARY(OpKind::BitXor);
            case OpKind::Shl:
            op_Shl: BROV_GSC_INT_BINARY(OpKind::Shl);
            case OpKind::Shr:
            op_Shr: BROV_GSC_INT_BINARY(OpKind::Shr);
            case OpKind::Eq:
            op_Eq: BROV_GSC_INT_BINARY(OpKind::Eq);
            case OpKind::Ne:
            op_Ne: BROV_GSC_INT_BINARY(OpKind::Ne);
            case OpKind::CaseEq:
            op_CaseEq: BROV_GSC_INT_BINARY(OpKind::CaseEq);
            case OpKind::Lt:
            op_Lt: BROV_GSC_INT_BINARY(OpKind::Lt);
            case OpKind::Gt:
            op_Gt: BROV_GSC_INT_BINARY(OpKind::Gt);
            case OpKind::Le:
            op_Le: BROV_GSC_INT_BINARY(OpKind::Le);
            case OpKind::Ge:
            op_Ge: BROV_GSC_INT_BINARY(OpKind::Ge);
#undef BROV_GSC_INT_BINARY
            binary_general: {
                VmResult<Value> v = binary(atoms_, settings_, opp->kind, peek(1), peek(0));
                if (!v) return fail(std::move(v).error());
                sp -= 1;
                peek(0) = v.value();
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::Neg:
            op_Neg:
            case OpKind::Not:
            op_Not:
            case OpKind::CastInt:
            op_CastInt:
            case OpKind::CastFloat:
            op_CastFloat:
            case OpKind::CastVector:
            op_CastVector: {
                VmResult<Value> v = unary(atoms_, opp->kind, peek(0));
                if (!v) return fail(std::move(v).error());
                peek(0) = v.value();
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::SwitchKey:
            op_SwitchKey: {
                Value& key = peek(0);
                if (key.is_int()) {
                    std::int32_t k = key.as_int();
                    if (settings_.switch_range_check && (k > SWITCH_KEY_MAX || k < settings_.switch_key_min))
                        return fail(VmError::custom(fmt::format("switch index {} out of range", k)));
                    switch_key_ = key;
                } else if (key.kind() == ValueKind::String) {
                    switch_key_ = key;
                } else if (settings_.options.switch_key_mode == SwitchKeyMode::LastValidKey) {
                    key = switch_key_;
                } else {
                    return fail(switch_key_error(key));
                }
                BROV_GSC_NEXT();
            }

            // ---- jumps and stack
            case OpKind::JumpIfFalse:
            op_JumpIfFalse:
            case OpKind::JumpIfTrue:
            op_JumpIfTrue: {
                if (peek(0).is_int()) {
                    const bool is_zero = peek(0).as_int() == 0;
                    sp -= 1;
                    if (is_zero == (opp->kind == OpKind::JumpIfFalse)) pc = opp->t;
                    BROV_GSC_NEXT();
                }
                VmResult<bool> f = is_false(peek(0), atoms_);
                if (!f) return fail(std::move(f).error());
                sp -= 1;
                if (f.value() == (opp->kind == OpKind::JumpIfFalse)) pc = opp->t;
                break;  // clang takes no indirect jump out of a scope with destructors
            }

            // ---- waits, notifies, endons
            case OpKind::Wait:
            op_Wait:
            case OpKind::WaitTillFrameEnd:
            op_WaitTillFrameEnd:
            case OpKind::WaitTill:
            op_WaitTill:
            case OpKind::WaitTillMatch:
            op_WaitTillMatch:
            case OpKind::Notify:
            op_Notify:
            case OpKind::EndOn:
            op_EndOn: {
                top.pc = pc;
                top.sp = sp;
                keep_function();
                std::optional<ExecOutcome> out = exec_wait_op(host, top, *opp, frame_count, scheduled, thread);
                pc = top.pc;
                sp = top.sp;
                if (out) {
                    save();
                    return std::move(*out);
                }
                break;  // clang takes no indirect jump out of a scope with destructors
            }

            // ---- fused: each runs its whole sequence when the budget covers
            // it and the operands are in its fast path, else only its first
            // instruction (pc then at the sequence's second instruction).
            case OpKind::StoreLoad:
            op_StoreLoad:
                store_local(opp->a, pop());
                if (r >= 2) {
                    push(local(opp->b));
                    budget = r - 2;
                    pc = p + 2;
                }
                BROV_GSC_NEXT();
            case OpKind::StoreLoad2:
            op_StoreLoad2:
                store_local(opp->a, pop());
                if (r >= 3) {
                    push(local(opp->b));
                    push(local(opp->c));
                    budget = r - 3;
                    pc = p + 3;
                }
                BROV_GSC_NEXT();
            case OpKind::ReturnLocal:
            op_ReturnLocal:
                if (r >= 2) {
                    budget = r - 2;
                    pc = p + 2;
                    BROV_GSC_RETURN(local(opp->a));
                }
                push(local(opp->a));
                BROV_GSC_NEXT();
            case OpKind::LocalField:
            op_LocalField: {
                const Value o = local(opp->a);
                std::optional<Value> v;
                if (r >= 2) v = quiet_field(o, opp->f);
                if (v) {
                    push(*v);
                    budget = r - 2;
                    pc = p + 2;
                } else {
                    push(o);
                }
                BROV_GSC_NEXT();
            }
            case OpKind::IndexLocalsField:
            op_IndexLocalsField:
            case OpKind::LevelIndexField:
            op_LevelIndexField: {
                const bool from_level = opp->kind == OpKind::LevelIndexField;
                const std::uint32_t n = from_level ? 5 : 4;
                const Value c = from_level ? heap_.struct_get(level_, opp->f) : local(opp->a);
                const Value key = local(from_level ? opp->a : opp->b);
                const Atom field = from_level ? opp->g : opp->f;
                std::optional<Value> v;
                if (r >= n && c.kind() == ValueKind::Array && c.as_array().id < heap_.arrays.size() &&
                    is_key_kind(key)) {
                    Value e = heap_.array_get(c.as_array(), key_of(key));
                    if (e.kind() == ValueKind::String || e.kind() == ValueKind::Entity ||
                        e.kind() == ValueKind::Struct || e.kind() == ValueKind::Array)
                        v = quiet_field(e, field);
                }
                if (v) {
                    push(*v);
                    budget = r - n;
                    pc = p + n;
                } else {
                    push(from_level ? Value::structure(level_) : c);
                }
                BROV_GSC_NEXT();
            }
            case OpKind::AddStore:
            op_AddStore: {
                if (r >= 2 && peek(0).is_int() && peek(1).is_int()) {
                    local(opp->a) = Value::integer(wrapping_add(peek(1).as_int(), peek(0).as_int()));
                    sp -= 2;
                    budget = r - 2;
                    pc = p + 2;
                    BROV_GSC_NEXT();
                }
                VmResult<Value> v = binary(atoms_, settings_, OpKind::Add, peek(1), peek(0));
                if (!v) return fail(std::move(v).error());
                sp -= 2;
                if (r >= 2) {
                    store_local(opp->a, v.value());
                    budget = r - 2;
                    pc = p + 2;
                } else {
                    push(v.value());
                }
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::LtJumpIfFalse:
            op_LtJumpIfFalse:
            case OpKind::GtJumpIfFalse:
            op_GtJumpIfFalse:
            case OpKind::LeJumpIfFalse:
            op_LeJumpIfFalse:
            case OpKind::GeJumpIfFalse:
            op_GeJumpIfFalse: {
                OpKind cmp = opp->kind == OpKind::LtJumpIfFalse   ? OpKind::Lt
                             : opp->kind == OpKind::GtJumpIfFalse ? OpKind::Gt
                             : opp->kind == OpKind::LeJumpIfFalse ? OpKind::Le
                                                                : OpKind::Ge;
                VmResult<Value> v = compare_values(cmp, peek(1), peek(0));
                if (!v) return fail(std::move(v).error());
                sp -= 2;
                if (r >= 2) {
                    budget = r - 2;
                    pc = v.value().as_int() != 0 ? p + 2 : opp->t;
                } else {
                    push(v.value());
                }
                break;  // clang takes no indirect jump out of a scope with destructors
            }
            case OpKind::AndJump:
            op_AndJump:
            case OpKind::OrJump:
            op_OrJump: {
                std::optional<bool> falsity = quiet_falsity(peek(0), atoms_);
                bool jumps = falsity && (*falsity == (opp->kind == OpKind::AndJump));
                std::uint32_t n = jumps ? 2 : 3;
                if (falsity && r >= n) {
                    budget = r - n;
                    if (jumps) {
                        pc = opp->t;
                    } else {
                        sp -= 1;
                        pc = p + 3;
                    }
                } else {
                    Value v = peek(0);
                    push(v);
                }
                BROV_GSC_NEXT();
            }

            // ---- always run by `run_fast_path`, which declines none of
            // their cases, so they never reach this loop.
            case OpKind::Const:
            op_Const:
            case OpKind::LoadLocal:
            op_LoadLocal:
            case OpKind::LoadLevel:
            op_LoadLevel:
            case OpKind::Jump:
            op_Jump:
            case OpKind::Pop:
            op_Pop:
            case OpKind::Dup:
            op_Dup:
            case OpKind::LoadLocal2:
            op_LoadLocal2:
            case OpKind::LevelField:
            op_LevelField:
            case OpKind::IndexLocal:
            op_IndexLocal:
            case OpKind::IndexLocals:
            op_IndexLocals:
            case OpKind::SubLocals:
            op_SubLocals:
            case OpKind::AddConst:
            op_AddConst:
            case OpKind::LtLocalJumpIfFalse:
            op_LtLocalJumpIfFalse:
            case OpKind::GtLocalJumpIfFalse:
            op_GtLocalJumpIfFalse:
            case OpKind::LtConstJumpIfFalse:
            op_LtConstJumpIfFalse:
            case OpKind::GtConstJumpIfFalse:
            op_GtConstJumpIfFalse:
            case OpKind::LtLocalConstJumpIfFalse:
            op_LtLocalConstJumpIfFalse:
            case OpKind::LtSizeJumpIfFalse:
            op_LtSizeJumpIfFalse:
            case OpKind::LtLevelSizeJumpIfFalse:
            op_LtLevelSizeJumpIfFalse:
            case OpKind::StepLtSize:
            op_StepLtSize:
            case OpKind::ConstAdd:
            op_ConstAdd:
            case OpKind::ConstMul:
            op_ConstMul:
            case OpKind::ConstMod:
            op_ConstMod:
            case OpKind::StepLtConst:
            op_StepLtConst:
            case OpKind::StoreLevelField:
            op_StoreLevelField:
            case OpKind::StoreIndexLocals:
            op_StoreIndexLocals:
            case OpKind::LocalAddConst:
            op_LocalAddConst:
                internal_error("an instruction of the fast path reached the general handlers");
        }
    }
budget_spent:
    save();
    return ExecOutcome(std::in_place_type<Suspension>, std::in_place_type<SuspendBudgetSpent>);
#undef BROV_GSC_RETURN
#undef BROV_GSC_NEXT
}

}  // namespace brov::gsc::vm

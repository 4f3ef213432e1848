#!/usr/bin/env bash
# Keeps the code clang-clean while CI builds with g++ only: every unit that
# `make fuzz` compiles (the libraries' unity batches, the tools, the fuzz
# targets) is checked with clang++-14 -fsyntax-only under the tree's own flags,
# warnings as errors. Checks are remembered per unit with its header
# dependencies, so a rerun checks only what changed (and a deleted header
# or source leaves no rule behind that fails the rerun).
# The standard library and fmt are parsed once per set of flags, into a
# precompiled header each unit of that set starts from: they are most of what
# a small unit parses, and clang reports nothing in system headers anyway.
# The project's own headers stay out of it, so each unit sees them as it
# would on its own.
# Usage: scripts/clang-check.sh BUILD_DIR [JOBS]
set -euo pipefail
dir=$(cd "${1:?usage: clang-check.sh BUILD_DIR [JOBS]}" && pwd)
jobs=${2:-$(nproc)}
out=$dir/clang-check
mkdir -p "$out"
python3 - "$dir/compile_commands.json" "$out" > "$out/Makefile.new" <<'PY'
import json, shlex, sys, hashlib, os
commands, out = sys.argv[1], sys.argv[2]
# Headers nearly every unit includes; one that a unit does not include costs
# it nothing but the lookup.
SYSTEM_HEADERS = '''algorithm any array atomic bit cfloat charconv chrono climits cmath concepts
cstddef cstdint cstdio cstdlib cstring deque exception filesystem fstream functional
initializer_list iterator limits map memory mutex numbers optional random set span
sstream stdexcept string string_view system_error thread tuple type_traits
unordered_map unordered_set utility variant vector fmt/format.h'''.split()
prefix = os.path.join(out, 'prefix.h')
text = ''.join(f'#include <{h}>\n' for h in SYSTEM_HEADERS)
if not os.path.exists(prefix) or open(prefix).read() != text:
    with open(prefix, 'w') as f:
        f.write(text)
# A set of flags shared by fewer units than this is not worth its header.
PCH_MIN_UNITS = 3
units, groups = [], {}
for entry in json.load(open(commands)):
    args = [a for a in shlex.split(entry['command']) if not a.endswith('ccache')]
    at = args.index('-o')
    output = args[at + 1]
    target = output.split('CMakeFiles/')[1].split('.dir/')[0] if 'CMakeFiles/' in output else ''
    # Test binaries are g++'s alone; clang meets only what the fuzz build compiles.
    # The g++ precompiled headers' owners compile an empty file.
    if target.endswith('_tests') or target.startswith('brov_pch_'):
        continue
    del args[at:at + 2]
    # g++'s precompiled header is no header clang can read; the prefix below
    # stands in for it. g++'s --param tunes its code generation alone.
    if '-include' in args and args[args.index('-include') + 1].endswith('cmake_pch.hxx'):
        at = args.index('-include')
        del args[at:at + 2]
    args = ['clang++-14'] + [a for a in args[1:]
                             if a not in ('-c', '-Winvalid-pch') and not a.startswith('--param=')]
    # The flags without the unit's own file and dependency output.
    flags, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ('-MT', '-MF'):
            skip = True
        elif a != '-MD' and a != entry['file']:
            flags.append(a)
    key = hashlib.sha1(('\0'.join(flags) + '\0' + entry['directory']).encode()).hexdigest()[:16]
    groups.setdefault(key, (flags, entry['directory'], []))[2].append(len(units))
    units.append((entry, args, key))
rules, stamps = [], []
pch_of = {}
for key, (flags, directory, members) in groups.items():
    if len(members) < PCH_MIN_UNITS:
        continue
    pch = f'{key}.pch'
    pch_of[key] = pch
    cmd = ' '.join(shlex.quote(a) for a in flags).replace('$', '$$')
    rules.append(f"{pch}: prefix.h\n\t@cd {shlex.quote(directory)} && {cmd} -x c++-header {out}/prefix.h -o {out}/{pch}.tmp -MD -MP -MF {out}/{pch}.d -MT {pch} && mv {out}/{pch}.tmp {out}/{pch}\n")
for entry, args, key in units:
    stamp = hashlib.sha1(entry['file'].encode()).hexdigest()[:16] + '.ok'
    stamps.append(stamp)
    cmd = ' '.join(shlex.quote(a) for a in args).replace('$', '$$')
    pch = pch_of.get(key)
    use = f' -include-pch {out}/{pch}' if pch else ''
    rules.append(f"{stamp}:{' ' + pch if pch else ''}\n\t@cd {shlex.quote(entry['directory'])} && {cmd}{use} -fsyntax-only -MD -MP -MF {out}/{stamp}.d -MT {stamp} && touch {out}/{stamp}\n")
print('all: ' + ' '.join(stamps))
print('.PHONY: all')
print(''.join(rules))
print(f'-include $(wildcard {out}/*.d)')
PY
mv "$out/Makefile.new" "$out/Makefile"
make -r -s -C "$out" -j "$jobs" -k all
echo "clang-check: clean"

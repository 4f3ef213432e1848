#!/usr/bin/env bash
# Keeps the code clang-clean while CI builds with g++ only: every unit that
# `make fuzz` compiles (the libraries' unity batches, the tools, the fuzz
# targets) is checked with clang++-14 -fsyntax-only under the tree's own flags,
# warnings as errors. Checks are remembered per unit with its header
# dependencies, so a rerun checks only what changed (and a deleted header
# or source leaves no rule behind that fails the rerun).
# Usage: scripts/clang-check.sh BUILD_DIR [JOBS]
set -euo pipefail
dir=$(cd "${1:?usage: clang-check.sh BUILD_DIR [JOBS]}" && pwd)
jobs=${2:-$(nproc)}
out=$dir/clang-check
mkdir -p "$out"
python3 - "$dir/compile_commands.json" "$out" > "$out/Makefile.new" <<'PY'
import json, shlex, sys, hashlib
commands, out = sys.argv[1], sys.argv[2]
rules, stamps = [], []
for entry in json.load(open(commands)):
    args = [a for a in shlex.split(entry['command']) if not a.endswith('ccache')]
    at = args.index('-o')
    output = args[at + 1]
    target = output.split('CMakeFiles/')[1].split('.dir/')[0] if 'CMakeFiles/' in output else ''
    # Test binaries are g++'s alone; clang meets only what the fuzz build compiles.
    if target.endswith('_tests'):
        continue
    del args[at:at + 2]
    args = ['clang++-14'] + [a for a in args[1:] if a != '-c']
    stamp = hashlib.sha1(entry['file'].encode()).hexdigest()[:16] + '.ok'
    stamps.append(stamp)
    cmd = ' '.join(shlex.quote(a) for a in args).replace('$', '$$')
    rules.append(f"{stamp}:\n\t@cd {shlex.quote(entry['directory'])} && {cmd} -fsyntax-only -MD -MP -MF {out}/{stamp}.d -MT {stamp} && touch {out}/{stamp}\n")
print('all: ' + ' '.join(stamps))
print('.PHONY: all')
print(''.join(rules))
print(f'-include $(wildcard {out}/*.d)')
PY
mv "$out/Makefile.new" "$out/Makefile"
make -r -s -C "$out" -j "$jobs" -k all
echo "clang-check: clean"

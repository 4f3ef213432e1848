#!/usr/bin/env python3
"""One line per bench binary from the JSON files its runs wrote: the
headline of its first benchmark, that is the first counter that is a share
or a ratio (its name holds "share", "over", "vs" or "ratio"), else its first
counter, else its real time. The parts of a tick share ("user_share",
"system_share", "syscall_share") are never the headline: the counters come
in name order, and a part would stand before the whole.

    bench_summary.py RESULT.json...
"""
import json
import os
import sys

RATIO_WORDS = ("share", "over", "vs", "ratio")
PARTS = {"user_share", "system_share", "syscall_share"}
# What Google Benchmark puts in a run beside the bench's own counters.
NOT_COUNTERS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label",
    "bytes_per_second", "items_per_second",
}


def headline(run):
    counters = [(k, v) for k, v in run.items() if k not in NOT_COUNTERS and isinstance(v, (int, float))]
    for key, value in counters:
        if key not in PARTS and any(word in key for word in RATIO_WORDS):
            return f"{key}={value:.4g}"
    if counters:
        key, value = counters[0]
        return f"{key}={value:.4g}"
    return f"real_time={run.get('real_time', 0):.4g} {run.get('time_unit', '')}".rstrip()


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status = 0
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0]
        try:
            with open(path, encoding="utf-8") as f:
                runs = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as e:
            print(f"{name}: no results ({e})")
            status = 1
            continue
        runs = [r for r in runs if not r.get("error_occurred")]
        if not runs:
            print(f"{name}: no benchmark ran")
            continue
        first = runs[0]
        more = f" (+{len(runs) - 1} more)" if len(runs) > 1 else ""
        print(f"{name}: {first['name']} {headline(first)}{more}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

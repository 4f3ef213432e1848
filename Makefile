# The README's commands. Build trees: build/release, build/test, build/fuzz.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
COD_DIR ?=
# cod1 (the default: the demo install is CoD1), uo, cod2 or cod4; with
# COD_DIR, empty lets the server tell the game from the install. United
# Offensive is the CoD1 server with the mod directory uo.
GAME ?=
# The map to start: the demo install's own (mp_vehicle on uo, mp_demo on
# the others) unless given.
MAP ?= $(if $(filter uo,$(GAME)),mp_vehicle,mp_demo)
# Bots to add at start (`make run BOTS=4`); none by default.
BOTS ?=
SERVER_GAME = $(if $(filter uo,$(GAME)),--mod-dir uo,$(if $(GAME),--game $(GAME)))
SERVER_BOTS = $(if $(BOTS),--bots $(BOTS))
# Paths relative to the source root in ccache's keys, so a clean clone on the
# same machine reuses the cache of an earlier build.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test bench fuzz deps release clean build-cost

deps:
	bash scripts/install-deps.sh

# Release with line tables only (-g1): a crash's backtrace and a profile
# still name file and line, the build costs a fifth less CPU than with full
# debug information, and the server binary is a tenth of the size.
build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
		-DBROV_TESTS=OFF -DBROV_BENCH=ON

# What `make run` runs and nothing more: the benchmarks are `make bench`'s.
release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target brov-server make_demo_install

run: release
	@if [ -n "$(COD_DIR)" ]; then \
		exec ./build/release/brov-server $(SERVER_GAME) $(SERVER_BOTS) --game-dir "$(COD_DIR)" $(MAP); \
	else \
		rm -rf build/demo-install && \
		./build/release/make_demo_install $(if $(GAME),--game $(GAME)) build/demo-install && \
		exec ./build/release/brov-server $(SERVER_GAME) $(SERVER_BOTS) $(if $(filter cod4,$(GAME)),--gametype dm) --game-dir build/demo-install $(MAP); \
	fi

# The sanitized test tree. Line tables only (-g1): sanitizer reports still
# name file and line, and the build costs a third less than with full debug
# information. -Og rather than -O1: g++ compiles the sanitized libraries in
# a third less time (it leaves out the passes, such as inlining functions
# called once, that grow the instrumented code most), and most tests run
# as fast. The base, file, maths and engine libraries, whose code reads and
# hashes whole installs at each start, keep -O1 (BROV_HOT_OPTIMIZE): under
# -Og a start with bots runs twice as long. Both leave the arithmetic as
# written (no contraction, no fast-math).
TEST_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
	-DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DBROV_HOT_OPTIMIZE=-O1 -DBROV_SANITIZE=ON

build/test/build.ninja: | deps
	cmake -S . -B build/test $(TEST_CONFIG)

# CI builds with g++ alone; the clang check (syntax only, about a tenth of
# the build's CPU time, and only what changed on a rerun) keeps the code
# building under `make fuzz`'s clang too.
test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	bash scripts/clang-check.sh build/test $(JOBS)
	cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# Each bench prints its own table, then one summary line per bench with its
# headline share or ratio (scripts/bench_summary.py). Every bench runs even
# when an earlier one fails; the rule fails at the end, naming those that did.
bench: release
	cmake --build build/release -j $(JOBS)
	@rm -rf build/release/bench-results && mkdir -p build/release/bench-results
	@failed=""; \
	for b in build/release/bench_*; do [ -x "$$b" ] || continue; \
		"$$b" --benchmark_out=build/release/bench-results/$$(basename "$$b").json \
			--benchmark_out_format=json || failed="$$failed $$(basename "$$b")"; done; \
	echo "== summary"; \
	python3 scripts/bench_summary.py build/release/bench-results/*.json; \
	if [ -n "$$failed" ]; then echo "bench: failed:$$failed"; exit 1; fi

build/fuzz/build.ninja: | deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
		-DBROV_FUZZ=ON -DBROV_TESTS=OFF

# Every target runs even when an earlier one finds something; the rule fails
# at the end, naming the targets that did. Their inputs land in build/fuzz/findings.
fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	@failed=""; \
	for f in build/fuzz/fuzz_*; do \
		name=$$(basename $$f); name=$${name#fuzz_}; \
		mkdir -p build/fuzz/corpus/$$name build/fuzz/findings; \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$$f -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/findings/$$name- \
			build/fuzz/corpus/$$name fuzz/corpus/$$name || failed="$$failed $$name"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: findings in:$$failed"; exit 1; fi

# What a clean test build costs: a fresh build/cost tree with the compiler
# cache off, its CPU time and its slowest steps.
build-cost: deps
	rm -rf build/cost
	cmake -S . -B build/cost $(TEST_CONFIG)
	CCACHE_DISABLE=1 bash scripts/build-cost.sh build/cost $(JOBS)

clean:
	rm -rf build

# make demo    - install what is missing, build, write the demo model, open the viewer on it
# make test    - install what is missing, build, run every test (plain, then sanitized, then the fuzzer),
#                and build once without the tests (the benchmark included) to see that it stands alone
# make demo-live - a model written slowly in the background, followed by the viewer as it grows
# make check   - the plain build's tests only, for a quick round while developing
# make build-notests - configure and build without the tests, benchmark included (not run)
# make bench   - the benchmarks (loading, export, long runs and threads, probe, sections, drawing big meshes); rewrite the figures in docs/BENCHMARKS.md
# make deps    - only install the Debian packages that the others need
# make install - the plug-in beside the system's own plug-ins, the viewer and its font under /usr/local

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
BUILD_NOTESTS ?= build-notests
JOBS       ?= $(shell nproc)
DEMO_MODEL ?= $(BUILD)/demo/dambreak.krm
FUZZ_SECONDS ?= 60

.PHONY: all deps build build-notests demo demo-live test check test-asan test-fuzz bench install clean

all: build

deps:
	@tools/install-deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO_MODEL): build
	@mkdir -p $(dir $(DEMO_MODEL))
	@test -f $(DEMO_MODEL) || $(BUILD)/bin/makeDemoModel $(DEMO_MODEL)

demo: deps
	$(MAKE) build $(DEMO_MODEL)
	OSG_LIBRARY_PATH=$(abspath $(BUILD))/lib $(BUILD)/bin/KRMViewer $(DEMO_MODEL)

# The writer goes when the viewer ends, however it ends.
LIVE_MODEL ?= $(BUILD)/demo/live.krm
demo-live: build
	@mkdir -p $(dir $(LIVE_MODEL))
	@$(BUILD)/bin/writeModelStepByStep $(LIVE_MODEL) 600 --every 1 & writer=$$!; \
	trap 'kill $$writer 2>/dev/null' EXIT INT TERM; \
	while [ ! -s $(LIVE_MODEL) ]; do sleep 0.2; done; sleep 1.5; \
	OSG_LIBRARY_PATH=$(abspath $(BUILD))/lib $(BUILD)/bin/KRMViewer --follow $(LIVE_MODEL)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything that is built without the tests, the benchmark's programs
# included: nothing may need what only the tests build.
build-notests:
	cmake -S . -B $(BUILD_NOTESTS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRM_TESTS=OFF
	cmake --build $(BUILD_NOTESTS) -j $(JOBS)

test-asan:
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKRM_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

test-fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRM_FUZZ=ON -DKRM_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzKRMReader
	tests/fuzz/run-fuzzer.sh $(BUILD_FUZZ)/bin/fuzzKRMReader $(FUZZ_SECONDS)

test: deps
	$(MAKE) check build-notests test-asan test-fuzz

bench: build
	bench/run-bench.sh $(BUILD)
	bench/run-export-bench.sh $(BUILD)
	bench/run-stream-bench.sh $(BUILD)
	bench/run-probe-bench.sh $(BUILD)
	bench/run-section-bench.sh $(BUILD)
	bench/run-compact-bench.sh $(BUILD)

# The viewer and its font under the prefix, the plug-in beside the library's
# own; cmake --install $(BUILD) --prefix DIR alone puts all three under DIR.
install: build
	cmake --install $(BUILD) --component viewer
	cmake --install $(BUILD) --component system-plugin

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_NOTESTS)

# make demo  - install what is missing, build, write the demo model, open the viewer on it
# make test  - install what is missing, build, run every test (plain, then sanitized, then the fuzzer)
# make check - the plain build's tests only, for a quick round while developing
# make bench - the benchmarks (loading, then export); rewrite the figures in docs/BENCHMARKS.md

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
DEMO_MODEL ?= $(BUILD)/demo/dambreak.krm
FUZZ_SECONDS ?= 60

.PHONY: all deps build demo test check test-asan test-fuzz bench install clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO_MODEL): build
	@mkdir -p $(dir $(DEMO_MODEL))
	@test -f $(DEMO_MODEL) || $(BUILD)/bin/makeDemoModel $(DEMO_MODEL)

demo: build $(DEMO_MODEL)
	OSG_LIBRARY_PATH=$(abspath $(BUILD))/lib OSG_FILE_PATH=$(abspath $(BUILD))/fonts:$$OSG_FILE_PATH \
	    $(BUILD)/bin/KRMViewer $(DEMO_MODEL)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKRM_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

test-fuzz: deps
	@if [ -f tests/fuzz/CMakeLists.txt ]; then \
	    CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRM_FUZZ=ON -DKRM_TESTS=OFF && \
	    cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzKRMReader && \
	    tests/fuzz/run-fuzzer.sh $(BUILD_FUZZ)/bin/fuzzKRMReader $(FUZZ_SECONDS); \
	fi

test: check test-asan test-fuzz

bench: build
	bench/run-bench.sh $(BUILD)
	bench/run-export-bench.sh $(BUILD)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)

# make demo    - install what is missing, build, write the demo model, open the viewer on it
# make test    - install what is missing, build, run every test (plain, then sanitized, then the fuzzer)
# make check   - the plain build's tests only, for a quick round while developing
# make bench   - the benchmarks (loading, export, long runs and threads); rewrite the figures in docs/BENCHMARKS.md
# make deps    - only install the Debian packages that the others need
# make install - the plug-in beside the system's own plug-ins, the viewer in /usr/local/bin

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

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO_MODEL): build
	@mkdir -p $(dir $(DEMO_MODEL))
	@test -f $(DEMO_MODEL) || $(BUILD)/bin/makeDemoModel $(DEMO_MODEL)

demo: deps
	$(MAKE) build $(DEMO_MODEL)
	OSG_LIBRARY_PATH=$(abspath $(BUILD))/lib OSG_FILE_PATH=$(abspath $(BUILD))/fonts:$$OSG_FILE_PATH \
	    $(BUILD)/bin/KRMViewer $(DEMO_MODEL)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKRM_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

test-fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRM_FUZZ=ON -DKRM_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzKRMReader
	tests/fuzz/run-fuzzer.sh $(BUILD_FUZZ)/bin/fuzzKRMReader $(FUZZ_SECONDS)

test: deps
	$(MAKE) check test-asan test-fuzz

bench: build
	bench/run-bench.sh $(BUILD)
	bench/run-export-bench.sh $(BUILD)
	bench/run-stream-bench.sh $(BUILD)

# cmake --install $(BUILD) --prefix DIR alone puts the plug-in in DIR/lib.
install: build
	cmake -S . -B $(BUILD) -DKRM_INSTALL_SYSTEM_PLUGIN_DIR=ON
	cmake --install $(BUILD)
	cmake -S . -B $(BUILD) -DKRM_INSTALL_SYSTEM_PLUGIN_DIR=OFF

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)

# The two set-up commands of the README are `make demo` and `make test`; both install what is
# missing first (scripts/deps.sh) and build in build/ (Release).
BUILD      ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 600
FUZZ_JOBS  ?= $(shell nproc)

.PHONY: all deps configure build test test-sanitize demo bench fuzz clean

all: build

deps:
	@./scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang in
# build-asan/ (only the tests, the tools they drive and the fuzz corpus replays).
test-sanitize:
	@./scripts/deps.sh --sanitize
	@JOBS=$(JOBS) ./scripts/test_sanitize.sh

demo: build
	@./scripts/demo.sh $(BUILD)

bench: build
	@$(BUILD)/bin/ombrel_bench

# libFuzzer targets, built with clang in build-fuzz/; each runs FUZZ_SECONDS from fuzz/corpus/NAME,
# FUZZ_JOBS at once, and each corpus is then minimized in place.
fuzz:
	@./scripts/deps.sh --fuzz
	@FUZZ_JOBS=$(FUZZ_JOBS) ./scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-fuzz build-asan

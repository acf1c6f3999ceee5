# Velmora: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Looked up each time a recipe configures, that is after `deps` has installed ccache: decided
# before it, a fresh machine's first build would go without it and the next `make` would change
# the launcher, configure again and recompile everything.
LAUNCHER = $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)

DEBUG_BUILD_DIR ?= build-debug
ASAN_BUILD_DIR ?= build-asan
# Leaks are not reported: Qt, fontconfig and GLib keep process-long caches that look like them.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: deps configure build run install test clean test-debug test-asan

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/velmora

# The program, its desktop entry and its icon under PREFIX (e.g. make install PREFIX=$$HOME/.local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

test: build
	@bash scripts/check-structure.sh
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 120 --repeat until-pass:2

# Every test in a Debug build (assertions on, Qt's included), in its own folder.
test-debug: deps
	@cmake -S . -B $(DEBUG_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(LAUNCHER) >/dev/null
	@cmake --build $(DEBUG_BUILD_DIR) -j $(JOBS)
	cd $(DEBUG_BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 240 --repeat until-pass:2

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, built in its own folder.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON $(LAUNCHER) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && $(SANITIZER_ENV) ctest -j $(JOBS) --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD_DIR) $(DEBUG_BUILD_DIR) $(ASAN_BUILD_DIR)

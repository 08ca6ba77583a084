# Front door: `make run` and `make check` set up a fresh Debian 12 machine, build and go.
BUILD      ?= build
JOBS       ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=

configure = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) $(2) >/dev/null
ctest     = ctest --test-dir $(1) --output-on-failure -j$(JOBS) --timeout 300

.PHONY: all deps build run check check-asan check-tsan install clean

all: build

deps:
	@scripts/ensure-deps.sh

build: deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j$(JOBS)

# Ambrel on the user's display, on the default machine or the one NTSIM_MACHINE names. Without a
# display the program says so in one line and exits non-zero. `$(BUILD)/bin/ntsim boot` still
# boots the machine alone.
run: build
	@$(BUILD)/bin/Ambrel

check: build
	@$(call ctest,$(BUILD))

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: deps
	@$(call configure,$(BUILD)-asan,-DZARN_SANITIZE="address;undefined")
	@cmake --build $(BUILD)-asan -j$(JOBS)
	@$(call ctest,$(BUILD)-asan)

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench $(BUILD)-fuzz

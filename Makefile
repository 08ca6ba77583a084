# Front door: `make run` and `make check` set up a fresh Debian 12 machine, build and go.
BUILD      ?= build
JOBS       ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

# The project's own builds treat every warning as an error.
configure = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
            -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
            $(CMAKE_ARGS) $(2) >/dev/null
# The stress tests (label `stress`: many rounds of a race) run in `make check-stress` alone.
ctest     = ctest --test-dir $(1) --output-on-failure -j$(JOBS) --timeout 300 $(if $(2),$(2),-LE stress)

.PHONY: all deps build run check check-stress check-asan check-tsan cross-aarch64 shellcheck fuzz fuzz-build bench install package check-package clean

all: build

deps:
	@scripts/ensure-deps.sh $(BUILD)/deps.log

build: deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j$(JOBS)

# Ambrel on the user's display, on the default machine or the one NTSIM_MACHINE names. Without a
# display the program says so in one line and exits non-zero. `$(BUILD)/bin/ntsim boot` still
# boots the machine alone.
run: deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j$(JOBS) --target Ambrel ZarnDriver
	@$(BUILD)/bin/Ambrel

check: build
	@$(call ctest,$(BUILD))

# The stress tests: each runs its race for many rounds and says how many went wrong.
check-stress: build
	@$(call ctest,$(BUILD),-L stress --timeout 1800)

# Every shell script of the tree, the bash completions among them, as shellcheck reads them.
shellcheck:
	@git ls-files -z '*.sh' '*.bash-completion' .ci/run | xargs -0 shellcheck -x

# The platform's libraries without the window layer, the driver and the library, compiled for
# 64-bit Arm with Debian's cross compiler: what the build assumes of the processor shows there.
cross-aarch64: deps
	@$(call configure,$(BUILD)-aarch64,-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DZARN_DESKTOP=OFF -DBUILD_TESTING=OFF)
	@cmake --build $(BUILD)-aarch64 -j$(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: deps
	@$(call configure,$(BUILD)-asan,-DZARN_SANITIZE="address;undefined")
	@cmake --build $(BUILD)-asan -j$(JOBS)
	@$(call ctest,$(BUILD)-asan)

# The same tests under ThreadSanitizer: the concurrency tests of tests/reliability above all.
check-tsan: deps
	@$(call configure,$(BUILD)-tsan,-DZARN_SANITIZE=thread)
	@cmake --build $(BUILD)-tsan -j$(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/reliability/tsan.supp $(TSAN_OPTIONS)" \
	  $(call ctest,$(BUILD)-tsan)

# The fuzz programs: clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in a tree
# of their own. `make fuzz` runs each for FUZZ_SECONDS and says how many inputs it ran;
# FUZZ_TARGETS chooses among them (fuzz/run.sh).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz-build: deps
	@CC=clang CXX=clang++ $(call configure,$(BUILD)-fuzz,-DZARN_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DZARN_SANITIZE="address;undefined")
	@cmake --build $(BUILD)-fuzz --target zarn_fuzzers -j$(JOBS)

fuzz: fuzz-build
	@fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Benchmarks in a Release tree of their own; prints one table of ratios against their goals.
bench: deps
	@$(call configure,$(BUILD)-bench,-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZARN_BUILD_BENCH=ON)
	@cmake --build $(BUILD)-bench -j$(JOBS)
	@$(BUILD)-bench/bin/zarn_bench $(BENCH_ARGS)

# Installs into PREFIX, /usr/local unless told otherwise: the programs in bin/, libZarn in the
# library directory, the platform's libraries and the driver in its zarn/ folder, the headers in
# include/zarn/. DESTDIR stages the tree elsewhere, as packagers do.
install: build
	@echo "make install: into $(DESTDIR)$(PREFIX) (make install PREFIX=/other/prefix for another)"
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" -eq 0 ] && [ "$(PREFIX)" = /usr/local -o "$(PREFIX)" = /usr ]; then \
	  ldconfig; fi

# Debian packages from a release tree for /usr without the tests: $(BUILD)-package/zarn_*.deb
# (programs, libraries, driver), zarn-dev_*.deb (headers, pkg-config file, CMake package) and
# python3-ntsim_*.deb (the Python package and its pytest plugin).
package: deps
	@$(call configure,$(BUILD)-package,-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF)
	@cmake --build $(BUILD)-package -j$(JOBS)
	@cd $(BUILD)-package && cpack -G DEB | grep 'generated'

# The packages installed by dpkg into a root that holds a fresh system and their declared
# dependencies alone, and run there (needs root).
check-package: package
	@tests/packages/clean_root.sh $(BUILD)-package examples/program examples/pytest

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-aarch64 $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-package

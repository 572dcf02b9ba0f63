# Front door. `make test` and `make demo` do all the set-up they need.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
DLL_DIR    := $(BUILD)/dll
FUZZ_DIR   := $(BUILD)/fuzz
EXAMPLE_DIR := $(BUILD)/example
EXAMPLE_TEST_DIR := $(BUILD)/example-native
DIST_ZIP   := dist/zarvo-velmora-0.1.2.zip
JOBS       ?= $(shell nproc)

# One compiler cache for every build of a run: the DLL's, the native one,
# the example mod's both ways, the mods the kit tests build from their own
# projects, the fuzz targets. A file compiled with the same flags by another
# of them (the framework, the test hosts, GoogleTest) is compiled once. The
# cache lives in the build folder, so a fresh checkout starts with it empty;
# the objects are the compiler's own, byte for byte. Read by each build
# folder's first configure (scripts/setup-deps.sh installs ccache).
# ZARVO_CCACHE= builds without it.
ZARVO_CCACHE ?= ccache
ifneq ($(ZARVO_CCACHE),)
export CMAKE_C_COMPILER_LAUNCHER   := $(ZARVO_CCACHE)
export CMAKE_CXX_COMPILER_LAUNCHER := $(ZARVO_CCACHE)
export CCACHE_DIR     := $(abspath $(BUILD))/ccache
# Build folders share entries although debug info names the folder.
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE := 8G
endif

# One Wine-made prefix for the run, which every test prefix copies
# (testing/wine/run-wine.sh), also those of the kit's and the example's tests.
export ZARVO_WINE_SEED := $(abspath $(BUILD))/wine-seed

FUZZ_TARGETS       ?= $(notdir $(basename $(wildcard fuzz/*_fuzz.cpp)))
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_SECONDS       ?= 300
# Set, `make fuzz` runs each target for this many executions instead.
FUZZ_RUNS          ?=
FUZZ_LIMIT          = $(if $(FUZZ_RUNS),-runs=$(FUZZ_RUNS),-max_total_time=$(FUZZ_SECONDS))

.PHONY: all setup dll native test demo bench clean fuzz-build fuzz-smoke fuzz soak
.PHONY: dist example

all: dll native

setup:
	@scripts/setup-deps.sh

CONFIGURE_DLL    = cmake -S . -B $(DLL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
                   -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake)
CONFIGURE_NATIVE = cmake -S . -B $(NATIVE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                   -DZARVO_DLL_BUILD_DIR=$(abspath $(DLL_DIR))

dll: setup
	$(CONFIGURE_DLL)
	cmake --build $(DLL_DIR) -j $(JOBS)
	@echo "built $(DLL_DIR)/zarvo_velmora.dll"

native: setup
	$(CONFIGURE_NATIVE)
	cmake --build $(NATIVE_DIR) -j $(JOBS)

# The Wine tests load the example mod beside the shipped DLL.
test: dll native example
	ctest --test-dir $(NATIVE_DIR) -j $(JOBS) --output-on-failure --timeout 600
	ctest --test-dir $(EXAMPLE_TEST_DIR) -j $(JOBS) --output-on-failure --timeout 120
	ctest --test-dir $(EXAMPLE_DIR) --output-on-failure --timeout 600
	$(MAKE) fuzz-smoke

# The players' download: the DLL, velmora-doctor.exe, the example zarvo.toml,
# the music folder's layout and README-players.md, packed reproducibly. Only
# what it packs is built, and the zip writer.
dist: setup
	$(CONFIGURE_DLL)
	cmake --build $(DLL_DIR) -j $(JOBS) --target zarvo_velmora velmora-doctor
	$(CONFIGURE_NATIVE)
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target zip_pack
	scripts/dist.sh $(abspath $(DLL_DIR)) $(abspath $(NATIVE_DIR)) $(DIST_ZIP)

# The example mod (examples/reminder) as another mod's build would make it:
# its own project taking the framework with find_package; the menu movie is
# the one the DLL build made, so it needs no Haxe of its own.
example: dll
	cmake -S examples/reminder -B $(EXAMPLE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) -DZarvo_DIR=$(abspath cmake) \
	      -DZARVO_MOVIE_FILE=$(abspath $(DLL_DIR))/assets/zarvo_menu.gfx
	cmake --build $(EXAMPLE_DIR) -j $(JOBS)
	@echo "built $(EXAMPLE_DIR)/zarvo_reminder.dll"
	cmake -S examples/reminder -B $(EXAMPLE_TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DZarvo_DIR=$(abspath cmake) -DZARVO_MOVIE_FILE=$(abspath $(DLL_DIR))/assets/zarvo_menu.gfx
	cmake --build $(EXAMPLE_TEST_DIR) -j $(JOBS)
	@echo "built $(EXAMPLE_TEST_DIR)/zarvo_reminder_tests (the mod's tests, natively)"

demo: dll native
	scripts/demo.sh $(abspath $(DLL_DIR)) $(abspath $(NATIVE_DIR))

# BUILD_TESTING=OFF: the menu movie's own tests are the native build's; here
# they were compiled and never run.
fuzz-build: setup
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_FUZZ=ON -DBUILD_TESTING=OFF \
	      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# $(call run_fuzz,target,limit flag,corpus folder): seeds the folder from the
# committed corpus and runs; a crash is kept in $(FUZZ_DIR)/crashes and fails.
run_fuzz = mkdir -p $(3) $(FUZZ_DIR)/crashes && cp fuzz/corpus/$(1)/* $(3)/ && \
	$(FUZZ_DIR)/$(1) $(2) -timeout=10 -print_final_stats=1 -dict=fuzz/$(1).dict \
	    -artifact_prefix=$(abspath $(FUZZ_DIR))/crashes/$(1)- $(3)

# Every target runs even after a crash; any crash fails the whole run. Each
# smoke run works on a throw-away copy: the committed corpus never grows.
# $(JOBS) targets run at once, one core each.
fuzz-smoke: fuzz-build
	@scripts/fuzz-smoke.sh $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS) $(JOBS) $(FUZZ_TARGETS)

fuzz: fuzz-build
	@failed=; for t in $(FUZZ_TARGETS); do \
	    echo "fuzz: $$t ($(FUZZ_LIMIT)), corpus $(FUZZ_DIR)/corpus/$$t"; \
	    $(call run_fuzz,$$t,$(FUZZ_LIMIT),$(FUZZ_DIR)/corpus/$$t) || failed="$$failed $$t"; \
	done; \
	[ -z "$$failed" ] || { echo "fuzz: failed:$$failed (inputs in $(FUZZ_DIR)/crashes)"; exit 1; }

# Long runs under Wine, one after the other, with their figures; `make test`
# runs each briefly. ZARVO_RELOAD_CYCLES: hot reloads of wine.reload;
# ZARVO_WINE_TIMEOUT: seconds a Wine program may run.
SOAK_TESTS := wine.reload
SOAK_ENV = ZARVO_WINE_TIMEOUT=3600 ZARVO_WINEPREFIX=$(abspath $(BUILD))/soak/wine ZARVO_PULSE_DIR=$(abspath $(BUILD))/soak/pulse

soak: dll native
	@for t in $(SOAK_TESTS); do \
	    ZARVO_RELOAD_CYCLES=100 ZARVO_WINE_TIMEOUT=3000 ctest --test-dir $(NATIVE_DIR) -V --timeout 3600 -R "^$$t\$$" || exit 1; \
	done
	$(SOAK_ENV) testing/audio/with-pulse.sh testing/wine/run-wine.sh $(DLL_DIR)/frames_soak.exe $(DLL_DIR)/zarvo_velmora.dll 100000
	$(SOAK_ENV) testing/wine/run-wine.sh $(DLL_DIR)/hostile_peer_soak.exe $(DLL_DIR) 100000

bench: dll native
	scripts/bench.sh $(abspath $(NATIVE_DIR)) $(abspath $(DLL_DIR))

clean:
	rm -rf $(BUILD)

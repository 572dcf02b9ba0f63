# Front door. `make test` and `make demo` do all the set-up they need.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
DLL_DIR    := $(BUILD)/dll
JOBS       ?= $(shell nproc)

.PHONY: all setup dll native test demo clean

all: dll native

setup:
	@scripts/setup-deps.sh

dll: setup
	cmake -S . -B $(DLL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake)
	cmake --build $(DLL_DIR) -j $(JOBS)
	@echo "built $(DLL_DIR)/zarvo_velmora.dll"

native: setup
	cmake -S . -B $(NATIVE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DZARVO_DLL_BUILD_DIR=$(abspath $(DLL_DIR))
	cmake --build $(NATIVE_DIR) -j $(JOBS)

test: dll native
	ctest --test-dir $(NATIVE_DIR) -j $(JOBS) --output-on-failure --timeout 600

demo: dll native
	scripts/demo.sh $(abspath $(DLL_DIR)) $(abspath $(NATIVE_DIR))

clean:
	rm -rf $(BUILD)

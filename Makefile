# Front door. Every target first runs the idempotent set-up script.
#   make build   build everything into build/out/ (BUILD=dir moves the tree)
#   make test    build, then run every test (native and under Wine)
#   make test-i686  build, then only the 32-bit tests in the guest machine
#   make demo    build the programs, pack the demo movie and play it under
#                the newer Wine (scripts/wine-root.sh)
#   make screenshots  the same, then the pictures of docs/img
#   make release the release archive dist/tumblet-<version>-win32.zip
#   make bench   the extractor benchmarks (optimised native build)
#   make fuzz    run the fuzz targets for a while (clang, libFuzzer)

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= $(CURDIR)/build
export TUMBLET_BUILD := $(abspath $(BUILD))
# Read once Wine is installed: the build trees are made by a second make,
# which reads it after the set-up has run.
TEST_ARCH := $(shell scripts/test-arch.sh)
# Off, the guest stage (the 32-bit tests under a second Wine: in the newer
# Wine's root where this machine runs 32-bit code, else in an emulated
# machine) is left out.
TUMBLET_GUEST_STAGE ?= ON

.PHONY: all setup build build-trees products products-built test test-i686 demo screenshots release bench fuzz clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@$(MAKE) --no-print-directory build-trees

# The Windows trees: $(1) is the processor; the 32-bit products go to
# out/, the 64-bit ones to out/x86_64/.
configure_win = cmake -S . -B $(BUILD)/$(1) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake \
	  -DTUMBLET_TARGET_PROCESSOR=$(1) -DCMAKE_BUILD_TYPE=Release \
	  -DTUMBLET_OUT_DIR=$(BUILD)/out$(if $(filter i686,$(1)),,/$(1)) >/dev/null
configure_native = cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTUMBLET_OUT_DIR=$(BUILD)/out -DTUMBLET_WIN_TEST_DIR=$(BUILD)/$(TEST_ARCH) \
	  -DTUMBLET_GUEST_STAGE=$(TUMBLET_GUEST_STAGE) >/dev/null

build-trees:
	@$(call configure_win,i686)
	@cmake --build $(BUILD)/i686 -j $(JOBS)
ifneq ($(TEST_ARCH),i686)
	@$(call configure_win,$(TEST_ARCH))
	@cmake --build $(BUILD)/$(TEST_ARCH) -j $(JOBS)
endif
	@$(configure_native)
	@cmake --build $(BUILD)/native -j $(JOBS)

# What the demo and the pictures run: the programs alone, no test program,
# and the native packer. They play under the newer Wine of
# scripts/wine-root.sh, which runs the 64-bit build of the same sources.
DEMO_PRODUCTS := tumblet vellorun demo-projector
PRODUCTS := $(DEMO_PRODUCTS) tumblet-pack tumblet-studio
WIN_TARGETS ?= $(PRODUCTS)
products: setup
	@$(MAKE) --no-print-directory products-built

products-built:
	@$(call configure_win,x86_64)
	@cmake --build $(BUILD)/x86_64 -j $(JOBS) --target $(WIN_TARGETS)
	@$(configure_native)
	@cmake --build $(BUILD)/native -j $(JOBS) --target tumblet-pack

# The demo's and the pictures' set-up: their packages, then the newer
# Wine's root (made once; mostly downloads) while the programs build.
# $(1): the Windows targets.
define demo_setup
	@scripts/setup.sh demo
	@scripts/wine-root.sh path >/dev/null & root=$$!; \
	  $(MAKE) --no-print-directory products-built WIN_TARGETS="$(1)"; built=$$?; \
	  wait $$root && [ $$built -eq 0 ]
endef

test: build products
	@scripts/run-tests.sh

# Only the guest stage: the shipped 32-bit build's tests in the emulated
# machine, with the whole soak.
test-i686: build
	@TUMBLET_SOAK_SESSIONS=$${TUMBLET_SOAK_SESSIONS:-50} scripts/run-tests.sh -R '^i686\.'

demo:
	$(call demo_setup,$(DEMO_PRODUCTS))
	@scripts/demo.sh

screenshots:
	$(call demo_setup,$(PRODUCTS))
	@scripts/screenshots.sh

# From the products that `make test` runs on; reproducible (the test
# release.reproducible builds them again elsewhere and compares).
release: build
	@scripts/release.sh

bench: setup
	@cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DTUMBLET_SANITIZE=OFF \
	  -DTUMBLET_OUT_DIR=$(BUILD)/bench/out >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS) --target tumblet_bench
	@$(BUILD)/bench/out/tumblet_bench

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLET_FUZZ=ON \
	  -DTUMBLET_OUT_DIR=$(BUILD)/fuzz/out >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS) --target tumblet_fuzz
	@scripts/fuzz.sh $(BUILD)/fuzz/out

clean:
	rm -rf $(BUILD)

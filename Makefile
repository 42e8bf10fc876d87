# The user's entry. CMake + Ninja do the work in two trees: build/target (cross compiled: the
# loader's code and the programs that run on the emulated board) and build/host-tree (tools,
# board, tests, benchmarks); host programs land in build/host/, the image in build/.
#
#   make / make image [KERNEL=file | STREAM=file.lzma] [UNCHECKED=1] [RAM_MB=64] [MKLOADER_ARGS=...]
#   make demo                     the demo kernel's image, booted on the emulated board
#   make run ELF=file [ARGS="a0 a1 a2 a3"] [BOARD_ARGS=...]
#   make test | make bench | make setup | make clean
#   make fuzz [FUZZ_SECONDS=600] [FUZZ_WORKERS=cores]   the decoder fuzzer beyond CI's minute

CROSS_COMPILE ?= mipsel-linux-gnu-
BUILD ?= build
TARGET_TREE := $(BUILD)/target
HOST_TREE := $(BUILD)/host-tree
HOST_BIN := $(BUILD)/host
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

KERNEL ?=
STREAM ?=
UNCHECKED ?=
RAM_MB ?= 64
MKLOADER_ARGS ?=
ELF ?= $(BUILD)/loader.elf
ARGS ?=
BOARD_ARGS ?=
DEMO_KERNEL := $(TARGET_TREE)/demo/demo-kernel.bin
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= $(shell nproc)

.PHONY: all setup target host image demo run test bench fuzz clean

all: image

setup:
	@scripts/setup

target:
	@cmake -S . -B $(TARGET_TREE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mipsel-toolchain.cmake \
	    -DCROSS_COMPILE=$(CROSS_COMPILE) >/dev/null
	@cmake --build $(TARGET_TREE) -j $(JOBS)

host: target
	@cmake -S . -B $(HOST_TREE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCROSS_COMPILE=$(CROSS_COMPILE) -DLOADER_TARGET_DIR=$(abspath $(TARGET_TREE)) \
	    -DLOADER_HOST_BIN_DIR=$(abspath $(HOST_BIN)) >/dev/null
	@cmake --build $(HOST_TREE) -j $(JOBS)

image: host
	@$(HOST_BIN)/mkloader --out-dir $(BUILD) --ram-mb $(RAM_MB) --cross $(CROSS_COMPILE) \
	    $(if $(STREAM),--stream "$(STREAM)",--kernel "$(or $(KERNEL),$(DEMO_KERNEL))") \
	    $(if $(UNCHECKED),--unchecked) $(MKLOADER_ARGS)

demo: setup
	@$(MAKE) --no-print-directory image KERNEL= STREAM= UNCHECKED=
	@$(HOST_BIN)/mt7621-board $(BUILD)/loader.elf --ram $(RAM_MB) $(BOARD_ARGS)

run:
	@$(HOST_BIN)/mt7621-board "$(ELF)" $(if $(ARGS),--args $(ARGS)) $(BOARD_ARGS)

test: setup
	@$(MAKE) --no-print-directory host
	@ctest --test-dir $(HOST_TREE) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: setup
	@$(MAKE) --no-print-directory host
	@for bench in $(HOST_BIN)/*-bench; do echo "== $$bench"; "$$bench" || exit 1; done

fuzz: setup
	@$(MAKE) --no-print-directory host
	@tests/lzma/fuzz/campaign $(HOST_TREE) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

clean:
	rm -rf $(BUILD)

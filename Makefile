# The user's entry. CMake + Ninja do the work in two trees: build/target (the loader's code, cross
# compiled) and build/host-tree (tools, board, tests); host programs land in build/host/.

CROSS_COMPILE ?= mipsel-linux-gnu-
BUILD ?= build
TARGET_TREE := $(BUILD)/target
HOST_TREE := $(BUILD)/host-tree
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all setup target host test bench clean

all: target host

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
	    -DLOADER_HOST_BIN_DIR=$(abspath $(BUILD)/host) >/dev/null
	@cmake --build $(HOST_TREE) -j $(JOBS)

test: setup
	@$(MAKE) --no-print-directory host
	@ctest --test-dir $(HOST_TREE) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

clean:
	rm -rf $(BUILD)

# Thin wrapper around CMake: `make` builds, `make test` builds and runs every
# test, `make run` builds and starts the shell.
BUILD    ?= build
TYPE     ?= RelWithDebInfo
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKEFLAGS ?=

.PHONY: all setup configure test run clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKEFLAGS) >/dev/null

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: all
	@if [ ! -x $(BUILD)/trelk ]; then echo "make run: the trelk executable is not built yet" >&2; exit 1; fi
	$(BUILD)/trelk

clean:
	rm -rf $(BUILD)

# Two commands on a fresh Debian 12 machine:
#   make test   installs what is missing, builds under AddressSanitizer and
#               UndefinedBehaviorSanitizer and runs every test through ctest
#   make test-plain  the same suite in an optimised build without sanitizers,
#               with -Wshadow and every warning an error
#   make test-armel  the suite cross-built for the board (armel) under the
#               sanitizers, every test run through qemu-arm as an ARM926
#   make demo   builds the system and runs its main job on a simulated rack
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
PLAIN_BUILD := build/plain
DEMO_BUILD := build/demo

# Debian packages the build and the tests need.
PACKAGES := cmake make ninja-build g++ pkg-config libsqlite3-dev sqlite3 libgtest-dev libgmock-dev \
            zlib1g-dev libzvbi-dev libdvbpsi-dev tshark snmp snmpd snmptrapd tzdata \
            clang libclang-rt-14-dev util-linux procps python3 libxml2-utils \
            libfaketime

.PHONY: all deps build test test-plain test-armel demo clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake $(call generator,$(DEMO_BUILD)) -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEADEND_TESTS=OFF
	cmake --build $(DEMO_BUILD) -j $(JOBS)

# The builds go through Ninja, which starts a target's compiles before the
# libraries it links are linked and keeps every core busy to the end. A build
# folder made earlier by another generator keeps its own.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

# The tests run without the capabilities to set the clock and to reboot, so
# that no fault in a test can do either to the machine. As many run at once
# as there are jobs (TEST_JOBS to change it), and beside them a test that
# mostly waits for the programs' cycles (marked WAITS): each other test takes
# one of TEST_JOBS "cpus" slots (a CTest resources file). The fault loops'
# whole products (label faultloop-full) run apart: ctest -L faultloop-full.
TEST_JOBS ?= $(JOBS)
define run_ctest
	@printf '{"version":{"major":1,"minor":0},"local":[{"cpus":[{"id":"0","slots":%d}]}]}\n' \
	  $(TEST_JOBS) > $(1)/cpu-slots.json
	@if setpriv --bounding-set -sys_time,-sys_boot true 2>/dev/null; then \
	  guard="setpriv --bounding-set -sys_time,-sys_boot"; else guard=""; fi; \
	$$guard ctest --output-on-failure -j $$(($(TEST_JOBS) + 1)) -LE faultloop-full \
	  --resource-spec-file "$$PWD/$(1)/cpu-slots.json" --test-dir $(1)
endef

# The sanitizer build keeps line tables only (-g1): the sanitizers' reports
# still name function, file and line, at a fraction of the compile and link
# time of full debug information.
test: deps
	cmake $(call generator,$(TEST_BUILD)) -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHEADEND_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(call run_ctest,$(TEST_BUILD))

# The fuzz targets are built by clang with a command of their own, the same
# in every build: make test builds and runs them. The tests' own code is
# optimised less than the code they test (HEADEND_TEST_CXX_FLAGS).
test-plain: deps
	cmake $(call generator,$(PLAIN_BUILD)) -S . -B $(PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DHEADEND_WERROR=ON \
	  -DHEADEND_FUZZ=OFF -DHEADEND_TEST_CXX_FLAGS=-O1
	cmake --build $(PLAIN_BUILD) -j $(JOBS)
	$(call run_ctest,$(PLAIN_BUILD))

# The board's architecture: cmake/armel-test.sh installs the cross compiler
# and qemu, makes the sysroot of armel libraries under build/armel and runs
# the suite through qemu-arm.
test-armel: deps
	JOBS=$(JOBS) cmake/armel-test.sh

demo: build
	@if [ -x demo/run-demo.sh ]; then demo/run-demo.sh $(DEMO_BUILD); \
	else echo "The demo arrives with the main daemon."; fi

clean:
	rm -rf build

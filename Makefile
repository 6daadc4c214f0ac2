# The two everyday commands:
#   make run    checks the build tools, builds qxstart and the demo's stand-in
#               Master Menu, and runs qxstart in a fresh copy of the demo suite
#   make test   checks the test tools as well, builds everything, runs every test
# and `make bench` for the benchmarks (by hand, not part of the tests).
#
# One build folder, build/. Tests and benchmarks are the CMake options
# QX_TESTS and QX_BENCH, off unless switched on: `make run` builds only its
# two programs and needs neither GoogleTest nor libvterm; `make test` switches
# the tests on in the same folder, `make bench` the benchmarks as well.
#
# Each command checks its Debian packages first. Run as root it installs the
# missing ones and says so; otherwise it names them and stops. As root,
# `make run` also starts qxstart without the right to set the clock
# (CAP_SYS_TIME, dropped with setpriv), so a typed date stays the program's
# own. `make run FAKE_DATE=1993-07-01` runs it under faketime on that date,
# which brings the date screen.

BUILD_DIR ?= build
RUN_DIR := $(BUILD_DIR)/demo-run
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

RUN_PACKAGES := make cmake g++ pkg-config libncurses-dev $(if $(FAKE_DATE),faketime)
TEST_PACKAGES := make cmake g++ pkg-config libncurses-dev libgtest-dev libvterm-dev faketime ncurses-term
BENCH_PACKAGES := $(TEST_PACKAGES) libbenchmark-dev

.PHONY: all build run test bench

all: build

# $(call need,PACKAGES): the Debian packages of the list that are missing are
# installed (as root) or named. Without dpkg there is nothing to check.
define need
@missing=""; \
if command -v dpkg-query >/dev/null 2>&1; then \
  for p in $(1); do \
    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
  done; \
fi; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then \
    echo "make $(or $(MAKECMDGOALS),$@): installing the missing packages:$$missing"; \
    if [ -z "$$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then \
      DEBIAN_FRONTEND=noninteractive apt-get update -q || exit 1; fi; \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends$$missing || exit 1; \
  else \
    echo "make $(or $(MAKECMDGOALS),$@): these packages are missing:$$missing"; \
    echo "Install them with:"; \
    echo "  sudo apt-get install$$missing"; \
    exit 1; \
  fi; \
fi
endef

build:
	$(call need,$(RUN_PACKAGES))
	@cmake -S . -B $(BUILD_DIR) --log-level=WARNING
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target qxstart qxmmenu_standin

# The repository's demo files never change: the program runs in a copy.
run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	@cp -R demo/. $(RUN_DIR)/ && rm -rf $(RUN_DIR)/src
	@cp $(BUILD_DIR)/demo/src/qxmmenu_standin $(RUN_DIR)/QXMMENU3.EXE
	@cd $(RUN_DIR) && \
	set -- ../qxstart; \
	if [ -n "$(FAKE_DATE)" ]; then set -- faketime "$(FAKE_DATE)" "$$@"; fi; \
	if [ "$$(id -u)" = 0 ]; then \
	  echo "make run: as root, qxstart runs without the right to set the clock"; \
	  set -- setpriv --inh-caps=-sys_time --bounding-set=-sys_time -- "$$@"; \
	fi; \
	exec "$$@"

# ctest's output without its "Start" lines: a line per test, the summary and
# the whole output of each failing test (on a terminal, one progress line).
# Then why each skipped test was skipped: GoogleTest writes "file:line:
# Skipped" and the reason on the next line.
test:
	$(call need,$(TEST_PACKAGES))
	@cmake -S . -B $(BUILD_DIR) --log-level=WARNING -DQX_TESTS=ON -DQX_BENCH=OFF
	@cmake --build $(BUILD_DIR) -j$(JOBS)
	@cd $(BUILD_DIR) && \
	if [ -t 1 ]; then \
	  ctest --output-on-failure --progress -j$(JOBS); status=$$?; \
	else \
	  { ctest --output-on-failure -j$(JOBS); echo $$? >Testing/status; } | grep -v '^ *Start  *[0-9]*: '; \
	  status=$$(cat Testing/status); \
	fi; \
	awk '/^[0-9]+\/[0-9]+ Testing: / { name = $$3 } \
	     /: Skipped$$/ { getline reason; if (reason == "") reason = "(no reason given)"; \
	                     print "  skipped " name ": " reason }' Testing/Temporary/LastTest.log; \
	exit $$status

bench:
	$(call need,$(BENCH_PACKAGES))
	@cmake -S . -B $(BUILD_DIR) --log-level=WARNING -DQX_TESTS=ON -DQX_BENCH=ON
	@cmake --build $(BUILD_DIR) -j$(JOBS)
	@for b in $(BUILD_DIR)/bench/qx_*_bench; do [ -x "$$b" ] && "$$b"; done

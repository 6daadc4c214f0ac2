# The two everyday commands:
#   make run    checks the build tools, builds qxstart and the demo's stand-in
#               Master Menu, and runs qxstart in a fresh copy of the demo suite
#   make test   checks the test tools as well, builds everything, runs every test
# and `make bench` for the benchmarks (by hand, not part of the tests),
# `make install` (PREFIX, DESTDIR), `make deb` for the Debian package and
# `make clean`.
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
TEST_PACKAGES := make cmake g++ pkg-config libncurses-dev libgtest-dev libvterm-dev faketime man-db locales ncurses-term
BENCH_PACKAGES := $(TEST_PACKAGES) libbenchmark-dev

# The program of `make run` and `make test` carries its terminfo library and
# C++ runtime: it starts in about two thirds of the time and memory. `make
# install` installs that one; `make deb` builds against the shared libraries.
STATIC_RUNTIME := -DQX_STATIC_RUNTIME=ON -DQX_STATIC_TINFO=ON
PREFIX ?= /usr/local

.PHONY: all build run test bench install clean deb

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
  $(call apt,install --no-install-recommends$$missing,these packages are missing:$$missing,installing the missing packages:$$missing) \
fi
endef

# $(call apt,ARGUMENTS,WHAT IS MISSING,WHAT IS DONE): as root, runs apt-get
# with the arguments (its output shown only when it fails); otherwise names
# the command to run, through sudo where there is sudo.
define apt
if [ "$$(id -u)" = 0 ]; then \
  echo "make $(or $(MAKECMDGOALS),$@): $(3)"; \
  log=$$(mktemp); \
  { { [ -n "$$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ] || \
      DEBIAN_FRONTEND=noninteractive apt-get update -q; } && \
    DEBIAN_FRONTEND=noninteractive apt-get -y -q $(1); } >"$$log" 2>&1 || \
    { cat "$$log"; rm -f "$$log"; exit 1; }; \
  rm -f "$$log"; \
else \
  echo "make $(or $(MAKECMDGOALS),$@): $(2)"; \
  if command -v sudo >/dev/null 2>&1; then \
    echo "Install them with:"; echo "  sudo apt-get $(1)"; \
  else \
    echo "Install them as root:"; echo "  apt-get $(1)"; \
  fi; \
  exit 1; \
fi;
endef

build:
	$(call need,$(RUN_PACKAGES))
	@cmake -S . -B $(BUILD_DIR) --log-level=WARNING $(STATIC_RUNTIME)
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

# A few lines: failures in full, the summary, the time per label and why
# each skipped test was skipped (on a terminal, one passing progress line).
test:
	$(call need,$(TEST_PACKAGES))
	@sh tests/make_test.sh $(BUILD_DIR) $(JOBS) -DQX_TESTS=ON -DQX_BENCH=OFF $(STATIC_RUNTIME)

bench:
	$(call need,$(BENCH_PACKAGES))
	@cmake -S . -B $(BUILD_DIR) --log-level=WARNING -DQX_TESTS=ON -DQX_BENCH=ON $(STATIC_RUNTIME)
	@cmake --build $(BUILD_DIR) -j$(JOBS)
	@for b in $(BUILD_DIR)/bench/qx_*_bench; do [ -x "$$b" ] && "$$b"; done

# The program and its manual page under PREFIX, below DESTDIR when it is set
# (as packagers stage an install).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

clean:
	@rm -rf -- "$(BUILD_DIR)"

# The Debian package, qxstart_<version>_<arch>.deb in the build folder:
# dpkg-buildpackage writes its results next to the tree it builds, so it
# builds a copy of this one inside the build folder, and the checkout stays
# clean. Its build dependencies are those of debian/control (without the
# tests' under DEB_BUILD_OPTIONS=nocheck); as root the missing are installed.
DEB_TREE := $(BUILD_DIR)/package-tree
DEB_PROFILE := $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),-P nocheck)
DEB_PARALLEL := $(if $(filter parallel=%,$(DEB_BUILD_OPTIONS)),,parallel=$(JOBS))

deb:
	$(call need,dpkg-dev)
	@if ! dpkg-checkbuilddeps $(DEB_PROFILE) >/dev/null 2>&1; then \
	  $(call apt,build-dep --no-install-recommends $(DEB_PROFILE) ./,build dependencies of debian/control are missing,installing the build dependencies of debian/control) \
	fi
	@rm -rf -- "$(DEB_TREE)" && mkdir -p "$(DEB_TREE)"
	@tar -cf - --exclude-vcs --exclude='./build*' --exclude="./$(BUILD_DIR)" \
	  --exclude=./compile_commands.json . | tar -xf - -C "$(DEB_TREE)"
	@cd "$(DEB_TREE)" && \
	  DEB_BUILD_OPTIONS="$(strip $(DEB_BUILD_OPTIONS) $(DEB_PARALLEL))" dpkg-buildpackage -us -uc -b
	@rm -rf -- "$(DEB_TREE)"
	@echo "make deb: $$(ls $(BUILD_DIR)/qxstart_*.deb)"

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
TEST_PACKAGES := make cmake g++ pkg-config libncurses-dev libgtest-dev libvterm-dev faketime man-db mandoc locales ncurses-term
BENCH_PACKAGES := $(TEST_PACKAGES) libbenchmark-dev dpkg-dev debhelper

# The program of `make run` and `make test` carries its terminfo library and
# C++ runtime (doc/building.md, "The Debian package", says what that gives).
# `make install` installs that one, without its debug information unless
# INSTALL_STRIP is empty;
# `make deb` links libtinfo as a shared library, as Debian wants.
STATIC_RUNTIME := -DQX_STATIC_RUNTIME=ON -DQX_STATIC_TINFO=ON
PREFIX ?= /usr/local
INSTALL_STRIP ?= --strip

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
# the command to run, through sudo where there is sudo. Long lines are
# broken to fit 80 columns, the command's with a backslash.
define apt
if [ "$$(id -u)" = 0 ]; then \
  echo "make $(or $(MAKECMDGOALS),$@): $(3)" | fold -s -w 79; \
  log=$$(mktemp); \
  { { [ -n "$$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ] || \
      DEBIAN_FRONTEND=noninteractive apt-get update -q; } && \
    DEBIAN_FRONTEND=noninteractive apt-get -y -q $(1); } >"$$log" 2>&1 || \
    { cat "$$log"; rm -f "$$log"; exit 1; }; \
  rm -f "$$log"; \
else \
  echo "make $(or $(MAKECMDGOALS),$@): $(2)" | fold -s -w 79; \
  if command -v sudo >/dev/null 2>&1; then \
    echo "Install them with:"; echo "sudo apt-get $(1)" | $(wrap_command); \
  else \
    echo "Install them as root:"; echo "apt-get $(1)" | $(wrap_command); \
  fi; \
  exit 1; \
fi;
endef

# A command line indented by two, broken before 78 columns, the lines
# carried on with a backslash and indented by four.
wrap_command = awk '{ line = "  " $$1; \
  for (i = 2; i <= NF; ++i) { \
    if (length(line) + 1 + length($$i) > 77) { print line " \\"; line = "    " $$i } \
    else line = line " " $$i } \
  print line }'

# Quiet: a progress line on a terminal, one line when done, the whole
# output of a step that fails; all of it in build/make-build.log.
build:
	$(call need,$(RUN_PACKAGES))
	@sh tools/make_build.sh "make $(or $(MAKECMDGOALS),build)" $(BUILD_DIR) $(JOBS) \
	  "qxstart qxmmenu_standin" $(STATIC_RUNTIME)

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

# The benchmarks, the start-up one with the packaged program beside the one
# of `make run` and less: the package is built as `make deb` builds it
# (without its tests) into $(BENCH_DEB_DIR) and unpacked there.
BENCH_DEB_DIR := $(BUILD_DIR)/bench-package

bench:
	$(call need,$(BENCH_PACKAGES))
	@sh tools/make_build.sh "make bench" $(BUILD_DIR) $(JOBS) all \
	  -DQX_TESTS=ON -DQX_BENCH=ON $(STATIC_RUNTIME)
	@DEB_BUILD_OPTIONS=nocheck $(MAKE) deb BUILD_DIR=$(BENCH_DEB_DIR)
	@rm -rf $(BENCH_DEB_DIR)/root && dpkg-deb -x $(BENCH_DEB_DIR)/qxstart_*.deb $(BENCH_DEB_DIR)/root
	@sh bench/sizes.sh $(BUILD_DIR)/qxstart $(BENCH_DEB_DIR)/root/usr/bin/qxstart $(BENCH_DEB_DIR)/qxstart_*.deb
	@for b in $(BUILD_DIR)/bench/qx_*_bench; do \
	  case $$b in \
	    *startup*) "$$b" --packaged $(abspath $(BENCH_DEB_DIR))/root/usr/bin/qxstart ;; \
	    *) [ -x "$$b" ] && "$$b" ;; \
	  esac; \
	done

# The program, its manual page and the demo suite under PREFIX, below
# DESTDIR when it is set (as packagers stage an install); the programs
# without their debug information (INSTALL_STRIP= keeps it).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" $(INSTALL_STRIP)

clean:
	@rm -rf -- "$(BUILD_DIR)"

# The Debian package, qxstart_<version>_<arch>.deb in the build folder (see
# tools/make_deb.sh). Its build dependencies are those of debian/control,
# without the tests' under DEB_BUILD_OPTIONS=nocheck; the missing ones are
# named (as root installed) by package, so the hint works from any folder.
# dpkg 1.22 begins the list with a small "unmet", and names build-essential,
# which apt knows without its ":native".
DEB_NOCHECK := $(filter nocheck,$(DEB_BUILD_OPTIONS) $(DEB_BUILD_PROFILES))
DEB_PROFILE := $(if $(DEB_NOCHECK),-P nocheck)

deb:
	$(call need,dpkg-dev)
	@unmet=$$(dpkg-checkbuilddeps $(DEB_PROFILE) 2>&1 | \
	  sed -n 's/^.*[Uu]nmet build dependencies: //p' | sed 's/([^)]*)//g; s/ *| *[^ ]*//g; s/:native//g'); \
	if [ -n "$$unmet" ]; then \
	  unmet=$$(echo $$unmet); \
	  $(call apt,install --no-install-recommends $$unmet,the package's build dependencies are missing: $$unmet,installing the package's build dependencies: $$unmet) \
	fi
	@sh tools/make_deb.sh $(BUILD_DIR) $(JOBS)

# The two everyday commands:
#   make run    builds qxstart and runs it in a fresh copy of the demo suite
#   make test   checks the build tools, builds, and runs every test
# and `make bench` for the benchmarks (by hand, not part of the tests).

BUILD_DIR ?= build
RUN_DIR := $(BUILD_DIR)/demo-run
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages that the build and the tests need.
PACKAGES := cmake g++ libncurses-dev libgtest-dev libbenchmark-dev libvterm-dev pkg-config faketime

.PHONY: all build run test bench check-packages

all: build

build:
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The repository's demo files never change: the program runs in a copy.
run: build
	rm -rf $(RUN_DIR)
	mkdir -p $(RUN_DIR)
	cp -R demo/. $(RUN_DIR)/
	rm -rf $(RUN_DIR)/src
	@standin=$$(find $(BUILD_DIR) -path $(RUN_DIR) -prune -o -type f -name qxmmenu_standin -perm -u+x -print | head -n 1); \
	if [ -n "$$standin" ]; then cp "$$standin" $(RUN_DIR)/QXMMENU3.EXE; fi
	cd $(RUN_DIR) && ../qxstart

check-packages:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "make test: installing the missing packages:$$missing"; \
	    if [ -z "$$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then \
	      DEBIAN_FRONTEND=noninteractive apt-get update; fi; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y$$missing || exit 1; \
	  else \
	    echo "make test: these packages are missing:$$missing"; \
	    echo "Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

test: check-packages build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

bench: check-packages
	cmake -S . -B $(BUILD_DIR) -DQX_BENCH=ON
	cmake --build $(BUILD_DIR) -j$(JOBS)
	@for b in $(BUILD_DIR)/bench/qx_*_bench; do [ -x "$$b" ] && "$$b"; done

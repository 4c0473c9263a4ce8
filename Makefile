# Wrappers around CMake. `make demo` runs the door on the sample board,
# `make test` builds and runs every test. Needs CMake 3.20 or newer, a C++20
# compiler and make; the tests also need GoogleTest (libgtest-dev,
# libgmock-dev).
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DEMO ?= $(BUILD)/demo-board
# Extra arguments for the first configure run, e.g. -DCALLROLL_TESTS=OFF.
CMAKE_ARGS ?=
PICTURE ?= docs/lastcall-ansi.png

# The Windows build: a cross build with mingw-w64, tested under wine.
WINDOWS_BUILD ?= build-windows

.PHONY: all build demo test bench install deb picture windows windows-test clean

all: build

# Configured once; after that the build itself re-runs CMake when a
# CMakeLists.txt or the set of sources changes, so an up-to-date build does
# nothing.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Two local log-ons on a copy of the sample board; the door's own local
# screen goes to screen.log, then both bulletins are shown here, turned from
# code page 437 into UTF-8, the ANSI one with its colours but without the
# screen clear it opens with.
demo: build
	rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/board/. $(DEMO)/
	cd $(DEMO) && ../callroll </dev/null >screen.log && ../callroll </dev/null >>screen.log
	@echo
	@echo "=== Plain bulletin $(DEMO)/LASTCALL.ASC ==="
	@tr -d '\f' <$(DEMO)/LASTCALL.ASC | iconv -f CP437 -t UTF-8
	@echo
	@echo "=== ANSI bulletin $(DEMO)/LASTCALL.ANS ==="
	@sed 's/\x1b\[2J//g' $(DEMO)/LASTCALL.ANS | iconv -f CP437 -t UTF-8
	@printf '\033[0m\n'
	@echo "The bulletins are in $(DEMO)/ (LASTCALL.ASC, LASTCALL.ANS; the door's"
	@echo "local screen of both runs is in screen.log). Run 'make demo' again to start over."

test: build
	@if ! grep -q '^CALLROLL_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake $(BUILD) >/dev/null && cmake --build $(BUILD) -j $(JOBS) >/dev/null; fi
	@if ! grep -q '^CALLROLL_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  echo "make test: the tests need GoogleTest and GoogleMock, which CMake did not find."; \
	  echo "On Debian or Raspberry Pi OS: sudo apt-get install libgtest-dev libgmock-dev"; \
	  echo "(tmux and man-db too for the terminal and manual page tests), then make test again."; \
	  exit 1; fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCALLROLL_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/callroll_bench

# Under sudo, the files the build and the install manifest leave in $(BUILD)
# are given back to the user who ran sudo.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ -n "$${SUDO_UID:-}" ] && [ "$$(id -u)" -eq 0 ]; then \
	  chown -R "$$SUDO_UID:$$SUDO_GID" $(BUILD); fi

# A Debian package, built in its own folder with /usr as prefix and without
# the tests.
deb:
	cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCALLROLL_TESTS=OFF >/dev/null
	cmake --build $(BUILD)-deb -j $(JOBS)
	cd $(BUILD)-deb && cpack -G DEB
	@ls $(BUILD)-deb/callroll_*.deb

# The picture of the ANSI bulletin in the README, rendered from the demo's
# bulletin (needs ansilove).
picture: demo
	ansilove -q -o $(PICTURE) $(DEMO)/LASTCALL.ANS
	@echo "Rendered $(PICTURE)"

# callroll.exe for Windows boards, cross-built with mingw-w64 and linked
# statically (nothing to put beside it), with its tests. Needs
# g++-mingw-w64-x86-64-posix and libgtest-dev (whose sources are built for
# Windows here).
# Release at -O2: at -O3 mingw-w64's g++ 12 warns falsely about overlapping
# copies in std::string (-Wrestrict, GCC bug 105651).
$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  $(CMAKE_ARGS) >/dev/null

windows: $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@echo "Built $(WINDOWS_BUILD)/callroll.exe"

# Every test built for Windows under wine (headless, in a wine prefix inside
# $(WINDOWS_BUILD)), then the program itself on the sample board against the
# Linux build, byte for byte: a local log-on, and one over a COM port that
# is a Linux pseudo-terminal. Needs wine and python3.
windows-test: windows build
	WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine-prefix sh .ci/wine-prefix
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	sh .ci/wine-check $(BUILD)/callroll $(WINDOWS_BUILD)/callroll.exe
	python3 .ci/wine-line-check $(BUILD)/callroll $(WINDOWS_BUILD)/callroll.exe

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-deb $(WINDOWS_BUILD)

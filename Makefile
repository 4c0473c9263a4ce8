# Wrappers around CMake. `make` builds the program, `make demo` runs it on
# the sample board, `make test` builds and runs every test. Needs CMake 3.20
# or newer, a C++20 compiler and make; the tests also need GoogleTest
# (libgtest-dev, libgmock-dev).
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DEMO ?= $(BUILD)/demo-board
# Extra arguments for the first configure run, e.g. -DCALLROLL_TESTS=OFF.
CMAKE_ARGS ?=
PICTURE ?= docs/lastcall-ansi.png
# The moment the picture shows (in UTC), whenever it is rendered.
PICTURE_TIME ?= 2026-12-22 16:12:00
# The version, from the project line of CMakeLists.txt.
VERSION := $(shell sed -n 's/^project.callroll VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The Windows build: a cross build with mingw-w64, tested under wine.
WINDOWS_BUILD ?= build-windows
WINDOWS_ZIP = $(WINDOWS_BUILD)/callroll-$(VERSION)-windows.zip

# The Debian package: for this system's architecture, or cross-built for
# ARCH=arm64 or ARCH=armhf (a Raspberry Pi) with Debian's cross compilers.
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ARCH ?= $(HOST_ARCH)
ifeq ($(ARCH),$(HOST_ARCH))
DEB_BUILD = $(BUILD)-deb
DEB_CROSS =
else
DEB_BUILD = $(BUILD)-deb-$(ARCH)
# The toolchain is given to the first configure run only (CMake keeps it).
DEB_CROSS = $(if $(wildcard $(DEB_BUILD)/CMakeCache.txt),, \
  -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DCALLROLL_DEBIAN_ARCH=$(ARCH))
endif
# Debian's compiler and linker flags for ARCH, with every hardening feature
# (fortify, stack protector, relro and bind-now, PIE). dpkg-architecture
# checks that the C compiler CC builds for ARCH.
DEB_TRIPLET = $(shell dpkg-architecture -a$(ARCH) -qDEB_HOST_GNU_TYPE 2>/dev/null)
DEB_FLAGS = env CC=$(if $(filter $(HOST_ARCH),$(ARCH)),cc,$(DEB_TRIPLET)-gcc) \
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-architecture -a$(ARCH) -c dpkg-buildflags
# The package's Maintainer field.
MAINTAINER ?=

.PHONY: all build demo test bench install uninstall deb picture windows windows-test \
  windows-zip clean format format-check

all: build

# Configured once; after that the build itself re-runs CMake when a
# CMakeLists.txt or the set of sources changes, so an up-to-date build does
# nothing.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null

# The program and its installed documents only: the test programs are built
# by `make test`.
build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target callroll callroll_documents

# Two local log-ons on a fresh copy of the sample board in folder $(1), the
# door started through the command $(2) (empty: as it is); its local screen
# goes to screen.log.
define run_board
rm -rf $(1) && mkdir -p $(1) && cp -r examples/board/. $(1)/
cd $(1) && $(2) $(or $(3),$(abspath $(BUILD))/callroll) </dev/null >screen.log && \
  $(2) $(or $(3),$(abspath $(BUILD))/callroll) </dev/null >>screen.log
endef

# The bulletins are shown here, turned from code page 437 into UTF-8, the
# ANSI one with its colours but without the screen clear it opens with.
demo: build
	$(call run_board,$(DEMO),)
	@echo
	@echo "=== Plain bulletin $(DEMO)/LASTCALL.ASC ==="
	@tr -d '\f' <$(DEMO)/LASTCALL.ASC | iconv -f CP437 -t UTF-8
	@echo
	@echo "=== ANSI bulletin $(DEMO)/LASTCALL.ANS ==="
	@sed 's/\x1b\[2J//g' $(DEMO)/LASTCALL.ANS | iconv -f CP437 -t UTF-8
	@printf '\033[0m\n'
	@echo "The bulletins are in $(DEMO)/ (LASTCALL.ASC, LASTCALL.ANS; the door's"
	@echo "local screen of both runs is in screen.log). Run 'make demo' again to start over."

# A build configured before GoogleTest was installed looks for it again.
test: $(BUILD)/CMakeCache.txt
	@if grep -q '^CALLROLL_TESTS:STRING=OFF' $(BUILD)/CMakeCache.txt; then \
	  echo "make test: $(BUILD) is configured without the tests (CALLROLL_TESTS=OFF)."; \
	  echo "Configure it with them: cmake -DCALLROLL_TESTS=AUTO $(BUILD), then make test again."; \
	  exit 1; fi
	@if ! grep -q '^CALLROLL_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake $(BUILD) >/dev/null; fi
	@if ! grep -q '^CALLROLL_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  echo "make test: the tests need GoogleTest and GoogleMock, which CMake did not find."; \
	  echo "On Debian or Raspberry Pi OS: sudo apt-get install libgtest-dev libgmock-dev"; \
	  echo "(tmux and man-db too for the terminal and manual page tests), then make test again."; \
	  exit 1; fi
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@sh .ci/skip-reasons $(BUILD)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCALLROLL_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/callroll_bench

# The program is installed stripped. Under sudo, the files the build and the
# install manifest leave in $(BUILD) are given back to the user who ran sudo.
# The folders the install is to make (those its files go to that are not
# there yet, under DESTDIR) are found first by an install into a scratch
# folder, and kept in $(BUILD)/install_folders.txt beside those of earlier
# installs, for `make uninstall`.
INSTALL_PROBE = $(abspath $(BUILD))/install-probe
install: build
	@rm -rf $(INSTALL_PROBE)
	@DESTDIR=$(INSTALL_PROBE) cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null
	@rm -rf $(INSTALL_PROBE)
	@destdir='$(DESTDIR)'; touch $(BUILD)/install_folders.txt; \
	  { cat $(BUILD)/install_folders.txt; \
	    while IFS= read -r file; do dir=$${file%/*}; \
	      while [ -n "$$dir" ] && [ ! -d "$$destdir$$dir" ]; do \
	        printf '%s\n' "$$dir"; dir=$${dir%/*}; done; \
	    done <$(BUILD)/install_manifest.txt; } | LC_ALL=C sort -u -r >$(BUILD)/install_folders.new; \
	  mv $(BUILD)/install_folders.new $(BUILD)/install_folders.txt
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip
	@printf '%s\n' '$(DESTDIR)' >$(BUILD)/install_destdir.txt
	@if [ -n "$${SUDO_UID:-}" ] && [ "$$(id -u)" -eq 0 ]; then \
	  chown -R "$$SUDO_UID:$$SUDO_GID" $(BUILD); fi

# Removes every file the last `make install` put in place, as its manifest
# lists them (under the DESTDIR it was given), and then each folder an
# install made that is empty now, the deepest first: a folder that was there
# before (/usr/local/bin) or that holds anything else stays.
uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then \
	  echo "make uninstall: no $(BUILD)/install_manifest.txt, so nothing installed from $(BUILD)."; \
	  exit 1; fi
	@destdir=$$(cat $(BUILD)/install_destdir.txt 2>/dev/null || true); \
	  sed "s|^|$$destdir|" $(BUILD)/install_manifest.txt | xargs -d '\n' rm -fv; \
	  if [ -f $(BUILD)/install_folders.txt ]; then \
	    sed "s|^|$$destdir|" $(BUILD)/install_folders.txt | \
	      xargs -r -d '\n' rmdir -v --ignore-fail-on-non-empty 2>/dev/null || true; fi
	rm -f $(BUILD)/install_manifest.txt $(BUILD)/install_destdir.txt $(BUILD)/install_folders.txt

# A Debian package, built in its own folder with /usr as prefix, Debian's
# flags, and without the tests. Release at -O2 (the flags' own level), as
# the Windows build: at -O3 g++ 12 warns falsely about overlapping copies in
# std::string (-Wrestrict, GCC bug 105651). The package links the shared
# libstdc++ and libgcc_s, as a distribution's packages do, so that their
# security updates reach the door too.
deb:
	cmake -S . -B $(DEB_BUILD) $(DEB_CROSS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) --get CPPFLAGS) $$($(DEB_FLAGS) --get CXXFLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) --get LDFLAGS)" \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCALLROLL_TESTS=OFF -DCALLROLL_STATIC=OFF \
	  $(if $(MAINTAINER),-DCALLROLL_MAINTAINER="$(MAINTAINER)") >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	depends=$$(sh packaging/deb-depends $(ARCH) $(DEB_BUILD)/callroll) && \
	  cd $(DEB_BUILD) && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE=$(ARCH) \
	    -D CPACK_DEBIAN_PACKAGE_DEPENDS="$$depends"
	@ls $(DEB_BUILD)/callroll_$(VERSION)_$(ARCH).deb

# The picture of the ANSI bulletin in the README, rendered from the
# bulletin of two log-ons on the sample board at PICTURE_TIME (the door's
# clock set by faketime), so that it changes only when the bulletin's bytes
# do. Needs ansilove and faketime. faketime sets the clock of a program
# that loads shared libraries, so the picture's door is built in a folder of
# its own without the static linking of `make`.
PICTURE_BUILD ?= $(BUILD)-picture
$(PICTURE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(PICTURE_BUILD) -DCALLROLL_TESTS=OFF -DCALLROLL_STATIC=OFF >/dev/null

picture: $(PICTURE_BUILD)/CMakeCache.txt
	cmake --build $(PICTURE_BUILD) -j $(JOBS) --target callroll
	$(call run_board,$(PICTURE_BUILD)/picture-board,TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '$(PICTURE_TIME)',$(abspath $(PICTURE_BUILD))/callroll)
	ansilove -q -o $(PICTURE) $(PICTURE_BUILD)/picture-board/LASTCALL.ANS
	@echo "Rendered $(PICTURE)"

# callroll.exe for Windows boards, cross-built with mingw-w64 and linked
# statically (nothing to put beside it); `make windows-test` builds its
# tests too. Needs g++-mingw-w64-x86-64-posix, and libgtest-dev (whose
# sources are built for Windows here) for the tests.
# Release at -O2: at -O3 mingw-w64's g++ 12 warns falsely about overlapping
# copies in std::string (-Wrestrict, GCC bug 105651).
$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  $(CMAKE_ARGS) >/dev/null

windows: $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target callroll
	@echo "Built $(WINDOWS_BUILD)/callroll.exe"

# Every test built for Windows under wine (headless, in a wine prefix inside
# $(WINDOWS_BUILD)), then the program itself on the sample board against the
# Linux build, byte for byte: a local log-on, and one over a COM port that
# is a Linux pseudo-terminal. Needs wine and python3.
windows-test: windows build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine-prefix sh .ci/wine-prefix
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	@sh .ci/skip-reasons $(WINDOWS_BUILD)
	sh .ci/wine-check $(BUILD)/callroll $(WINDOWS_BUILD)/callroll.exe
	python3 .ci/wine-line-check $(BUILD)/callroll $(WINDOWS_BUILD)/callroll.exe

# The zip for Windows boards: callroll.exe, the licence, a README of its own
# (packaging/windows-readme.md) and every page it links to, the manual page
# rendered as text (by man-db's man, which needs groff), and the sample
# board; the text files with CR LF line ends. The pages' link to the README
# names the zip's README.txt. Needs zip and man.
WINDOWS_ZIP_DIR = $(WINDOWS_BUILD)/zip/callroll-$(VERSION)
WINDOWS_ZIP_DOCS = docs/boards.md docs/windows.md docs/troubleshooting.md
CRLF = sed 's/\r*$$/\r/'
windows-zip: windows
	@command -v man >/dev/null || { echo "make windows-zip: needs man (man-db) for callroll.txt"; exit 1; }
	rm -rf $(WINDOWS_BUILD)/zip $(WINDOWS_ZIP) && mkdir -p $(WINDOWS_ZIP_DIR)/sample-board $(WINDOWS_ZIP_DIR)/docs
	cp $(WINDOWS_BUILD)/callroll.exe $(WINDOWS_ZIP_DIR)/
	$(CRLF) LICENSE >$(WINDOWS_ZIP_DIR)/LICENSE
	sed 's/@VERSION@/$(VERSION)/g' packaging/windows-readme.md | $(CRLF) >$(WINDOWS_ZIP_DIR)/README.txt
	$(CRLF) NEWS.md >$(WINDOWS_ZIP_DIR)/NEWS.md
	for file in $(WINDOWS_ZIP_DOCS); do \
	  sed 's|](\.\./README\.md|](../README.txt|g' $$file | $(CRLF) >$(WINDOWS_ZIP_DIR)/$$file; done
	cp docs/lastcall-ansi.png $(WINDOWS_ZIP_DIR)/docs/
	LC_ALL=C MANWIDTH=80 man -l docs/callroll.1 >$(WINDOWS_BUILD)/zip/callroll.man
	$(CRLF) $(WINDOWS_BUILD)/zip/callroll.man >$(WINDOWS_ZIP_DIR)/callroll.txt
	for file in examples/board/*; do \
	  $(CRLF) $$file >$(WINDOWS_ZIP_DIR)/sample-board/$$(basename $$file); done
	cd $(WINDOWS_BUILD)/zip && zip -q -X -r $(abspath $(WINDOWS_ZIP)) callroll-$(VERSION)
	@echo "Built $(WINDOWS_ZIP)"

# Every folder the targets here and CI build in.
# Every C and C++ source of the tree, formatted as .clang-format says
# (format-check only reports; CI runs it).
SOURCES = git ls-files 'src/*' 'tests/*' 'bench/*' 'fuzz/*' | grep -E '\.(cc|h|c)$$'
format:
	$(SOURCES) | xargs clang-format -i
format-check:
	$(SOURCES) | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-deb $(BUILD)-deb-* $(PICTURE_BUILD) \
	  $(WINDOWS_BUILD) build-asan build-fuzz build-demo

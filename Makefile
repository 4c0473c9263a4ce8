# Wrappers around CMake. `make demo` runs the door on the sample board,
# `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DEMO ?= $(BUILD)/demo-board

.PHONY: all build demo test bench install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/board/. $(DEMO)/
	cd $(DEMO) && ../callroll </dev/null
	cd $(DEMO) && ../callroll </dev/null
	@echo; echo "=== $(DEMO)/LASTCALL.ASC (plain bulletin, shown as UTF-8) ==="
	@iconv -f CP437 -t UTF-8 $(DEMO)/LASTCALL.ASC 2>/dev/null || cat $(DEMO)/LASTCALL.ASC
	@echo; echo "=== $(DEMO)/LASTCALL.ANS (ANSI bulletin, shown as UTF-8) ==="
	@iconv -f CP437 -t UTF-8 $(DEMO)/LASTCALL.ANS 2>/dev/null || cat $(DEMO)/LASTCALL.ANS

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCALLROLL_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/callroll_bench

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-bench

# Thin wrapper over CMake; the two commands a new user needs are
# `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all deps run build build-test check-format test test-fast test-asan test-tsan test-peers perft-long bench install fuzz clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/vorekengine

# The test runs build with warnings as errors. The option stays in build/'s
# cache, so a later `make run` builds with it too: the same tree the tests just
# compiled cleanly, so it changes nothing there; a fresh `make run` is without.
build-test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DVOREK_WERROR=ON >/dev/null
	cmake --build build -j $(JOBS)

test-fast: build-test
	cd build && ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_'

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVOREK_SANITIZE=ON -DVOREK_BENCH=OFF -DVOREK_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_|Slow'

# ThreadSanitizer sleeps a second at every exit by default; each protocol
# test starts and ends the binary, so the sleep is cut short.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREK_TSAN=ON -DVOREK_BENCH=OFF -DVOREK_WERROR=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS='halt_on_error=1 atexit_sleep_ms=50' ctest --output-on-failure -j $(JOBS) -R 'Protocol|Thread'

# The peer programs (a GUI, other engines) are installed only when there are
# peer tests to run; where they cannot be installed the peer tests are skipped
# with a notice instead of failing the whole run.
test-peers: build-test
	@if ls tests/scripts/*.sh >/dev/null 2>&1; then \
	  if bash scripts/deps.sh --peers; then \
	    cd build && ctest --output-on-failure -R script_; \
	  else \
	    echo "peer programs not available: peer tests skipped"; \
	  fi; \
	fi

test: test-fast test-asan test-tsan test-peers

perft-long: build-test
	cd build && ctest --output-on-failure -R PerftLong

bench: build
	./build/vorek_bench

install: build
	cmake --install build
	mkdir -p $(DESTDIR)$(PREFIX)/share/vorekengine

# libFuzzer targets (clang), outside the CMake build:
#   make fuzz FUZZ=dispatch FUZZ_TIME=60
FUZZ ?= dispatch
FUZZ_TIME ?= 60
FUZZ_SOURCES = $(filter-out src/engine/main.cpp,$(shell find src -name '*.cpp'))
fuzz:
	mkdir -p build-fuzz fuzz/corpus-$(FUZZ)
	clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined \
	  -fno-sanitize-recover=undefined -Isrc '-DVOREK_DATADIR="$(PREFIX)/share/vorekengine"' \
	  $(FUZZ_SOURCES) fuzz/fuzz_$(FUZZ).cpp \
	  -o build-fuzz/fuzz_$(FUZZ) -lncurses -pthread
	build-fuzz/fuzz_$(FUZZ) -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	  $(if $(wildcard fuzz/$(FUZZ).dict),-dict=fuzz/$(FUZZ).dict) fuzz/corpus-$(FUZZ)

# The house format (.clang-format): lists the files that differ from it and
# exits 1 when there are any. Not part of `make test` yet.
check-format:
	@bash scripts/check-format.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz

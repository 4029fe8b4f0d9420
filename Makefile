# Thin wrapper over CMake; the two commands a new user needs are
# `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all deps run build test test-fast test-asan test-tsan test-peers perft-long bench install clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/vorekengine

test-fast: build
	cd build && ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_'

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVOREK_SANITIZE=ON -DVOREK_BENCH=OFF -DVOREK_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_|Slow'

test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREK_TSAN=ON -DVOREK_BENCH=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'Protocol|Thread'

test-peers: build
	@bash scripts/deps.sh --peers
	cd build && ctest --output-on-failure -R script_

test: test-fast test-asan test-tsan test-peers

perft-long: build
	cd build && ctest --output-on-failure -R PerftLong

bench: build
	./build/vorek_bench

install: build
	cmake --install build
	mkdir -p $(DESTDIR)$(PREFIX)/share/vorekengine

clean:
	rm -rf build build-asan build-tsan

# Thin wrapper over CMake; the two commands a new user needs are
# `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all deps run build build-test check-format test test-fast test-asan test-tsan test-peers perft-long bench install uninstall fuzz clean

# scripts/test-stages.sh passes a directory for ctest's JUnit files, from
# which it makes its summary table.
junit = $(if $(JUNIT_DIR),--output-junit $(JUNIT_DIR)/$(1).xml)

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
	cd build && ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_' $(call junit,fast)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVOREK_SANITIZE=ON -DVOREK_BENCH=OFF -DVOREK_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'PerftLong|script_|Slow' $(call junit,asan)

# ThreadSanitizer sleeps a second at every exit by default; each protocol
# test starts and ends the binary, so the sleep is cut short.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREK_TSAN=ON -DVOREK_BENCH=OFF -DVOREK_WERROR=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS='halt_on_error=1 atexit_sleep_ms=50' ctest --output-on-failure -j $(JOBS) -R 'Protocol|Thread' $(call junit,tsan)

# The peer programs (a GUI, other engines) are installed only when there are
# peer tests to run; where they cannot be installed the peer tests are skipped
# with a notice instead of failing the whole run.
test-peers: build-test
	@if ls tests/scripts/*.sh >/dev/null 2>&1; then \
	  if bash scripts/deps.sh --peers; then \
	    cd build && ctest --output-on-failure -R script_ $(call junit,peers); \
	  else \
	    echo "peer programs not available: peer tests skipped"; \
	  fi; \
	fi

# Every stage runs even when an earlier one failed; a table of the stages
# ends the output, and the exit status is non-zero when anything failed.
test:
	@bash scripts/test-stages.sh $(JOBS)

perft-long: build-test
	cd build && ctest --output-on-failure -R PerftLong

bench: build
	./build/vorek_bench

# The program, the book and the documentation. cmake records every file it
# installs in build/install_manifest.txt (without DESTDIR); the list with the
# DESTDIR in front is kept in build/installed-files.txt for `make uninstall`.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build
	@awk '{ print "$(DESTDIR)" $$0 }' build/install_manifest.txt >build/installed-files.txt

# Removes exactly the files of the last install from this build, then the
# engine's own directories if that left them empty.
uninstall:
	@if [ ! -f build/installed-files.txt ]; then \
	  echo "nothing to uninstall: build/installed-files.txt is missing (make install writes it)"; \
	  exit 1; \
	fi
	@while IFS= read -r f; do \
	  if [ -f "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "removed $$f"; fi; \
	done < build/installed-files.txt
	@# The engine's own directories go when empty; in a staging tree (DESTDIR),
	@# which is the install's own, every directory the install left empty.
	@while IFS= read -r f; do \
	  d=$$(dirname -- "$$f"); \
	  while [ -n "$(DESTDIR)" ] && [ "$${d#$(DESTDIR)/}" != "$$d" ]; do echo "$$d"; d=$$(dirname -- "$$d"); done; \
	  case "$$f" in */vorekengine/*) echo "$${f%/vorekengine/*}/vorekengine";; esac; \
	done < build/installed-files.txt | sort -ru | \
	  while IFS= read -r d; do \
	    if [ -d "$$d" ] && rmdir -- "$$d" 2>/dev/null; then echo "removed $$d/"; fi; \
	  done
	@rm -f build/installed-files.txt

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

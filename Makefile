# Plexor: every set-up step lives here, so a fresh Debian machine needs nothing by hand.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build, the tests and the demo need.
DEB_PACKAGES := g++ cmake ninja-build pkg-config qt6-base-dev libspdlog-dev libfmt-dev \
  libssl-dev libxxhash-dev libcli11-dev googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-noto-cjk qt6-translations-l10n rsync lldb \
  exfatprogs exfat-fuse ccache

.PHONY: all deps build test demo bench bench-scale bench-library package clean

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

# Each build tree is configured from a preset of CMakePresets.json (which an editor can use
# as well); -B keeps the folder the Makefile's variables name.
$(BUILD)/build.ninja:
	cmake --preset release -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

demo: build
	./bench/demo.sh $(BUILD)

bench: build
	./bench/run_all.sh $(BUILD)

# Scale of a sync against cp -a and rsync -a: a mixed game, 50,000 small files, a real tree
# of 60,000 files (a copy of /usr/share) with its peak memory, 100 GB and 200 GB games of
# sparse files (data kept in $(BUILD)/bench-scale). BENCH_CLIS names further
# plexor-cli builds measured beside this one, e.g. BENCH_CLIS=$(BUILD)/bin-before/plexor-cli
# (a copy of an earlier bin/ folder).
BENCH_CLIS ?=
bench-scale: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor-cli engine_bench zarquin64
	./bench/bench_scale.sh $(BUILD) $(BENCH_CLIS) $(BUILD)/bin/plexor-cli

# A library of 1,000 small games: first copy, 10 games changed, up to date, against cp -a
# and rsync -a (data kept in $(BUILD)/bench-library). BENCH_CLIS as for bench-scale.
bench-library: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor-cli zarquin64
	./bench/bench_library.sh $(BUILD) $(BENCH_CLIS) $(BUILD)/bin/plexor-cli

# The name rule's up-case table (zarquin/include/zarquin/upcase_table.h), read again from
# an image that the installed mkfs.exfat formats.
.PHONY: upcase-table
upcase-table: deps
	python3 zarquin/tools/gen_upcase_table.py

# Pictures of the main window in its phases, taken under Xvfb: $(BUILD)/screenshots/*.png
.PHONY: screenshots
screenshots: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor_screenshots
	./tests/ui/screenshots.sh $(BUILD)

# The Debian package (plexor_<version>_amd64.deb in $(BUILD)); install it with
# apt-get install ./$(BUILD)/plexor_*.deb
package: build
	cd $(BUILD) && cpack -G DEB

# The index library's libFuzzer target: built with clang in a tree of its own, run for
# FUZZ_SECONDS on the seed indexes that the library's tests write.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps $(BUILD)/build.ninja
	@for p in clang libclang-rt-dev; do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || \
	  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$p >/dev/null; }; done
	cmake --build $(BUILD) -j $(JOBS) --target zarquin_tests
	rm -rf $(FUZZ_BUILD)/fuzz-seeds
	ZQ_FUZZ_CORPUS=$(FUZZ_BUILD)/fuzz-seeds $(BUILD)/bin/zarquin_tests --gtest_filter='ZarquinFuzzSeeds.*' >/dev/null
	[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target zarquin_fuzz_open
	mkdir -p $(FUZZ_BUILD)/fuzz-corpus
	$(FUZZ_BUILD)/bin/zarquin_fuzz_open -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/fuzz-corpus $(FUZZ_BUILD)/fuzz-seeds

# The engine, plexor-cli and the window program built with clang's thread-safety analysis:
# a guarded field read without its lock, or a lock taken twice, fails the build.
CLANG_BUILD ?= build-clang
.PHONY: check-threads
check-threads: deps
	@dpkg-query -W -f='$${Status}' clang 2>/dev/null | grep -q 'install ok installed' || \
	  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang >/dev/null; }
	[ -f $(CLANG_BUILD)/build.ninja ] || cmake --preset threads -B $(CLANG_BUILD)
	cmake --build $(CLANG_BUILD) -j $(JOBS) --target plexor-cli plexor

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in a build tree of its own; every finding ends its test as a failure.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
  QT_QPA_PLATFORM=offscreen
.PHONY: test-asan test-tsan soak
test-asan: deps
	[ -f $(ASAN_BUILD)/build.ninja ] || cmake --preset asan -B $(ASAN_BUILD) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	[ -f $(TSAN_BUILD)/build.ninja ] || cmake --preset tsan -B $(TSAN_BUILD) $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The randomised and the cancellation suites with many more rounds (PLEXOR_SEED picks
# another seed).
SOAK_ROUNDS ?= 5000
soak: build
	PLEXOR_RANDOM_ROUNDS=$(SOAK_ROUNDS) PLEXOR_CANCEL_ROUNDS=$(SOAK_ROUNDS) \
	  $(BUILD)/bin/reliability_tests --gtest_filter='RandomSyncTest.*:CancelStressTest.*'

# The Windows build: cross-compiled with mingw-w64 into $(WIN_BUILD), tested under Wine.
# Third-party code is staged into $(WIN_STAGE) (copies of Debian's fmt, spdlog, CLI11 and
# xxhash headers, GoogleTest built for Windows from /usr/src/googletest), so the cross
# compiler never sees the host's /usr/include.
WIN_BUILD ?= build-win
WIN_STAGE := $(CURDIR)/$(WIN_BUILD)/third_party
WIN_TOOLCHAIN := $(CURDIR)/cmake/mingw-w64-x86_64.cmake
WIN_HEADER_PACKAGES := libfmt-dev libspdlog-dev libcli11-dev libxxhash-dev
WIN_DEB_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 zip $(WIN_HEADER_PACKAGES) \
  googletest cmake ninja-build python3 xvfb xauth fonts-noto-cjk
.PHONY: deps-windows windows test-windows package-windows clean-windows screenshots-windows

deps-windows:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(WIN_DEB_PACKAGES)"

# The headers are copied again whenever this file changes (a library added to the list).
$(WIN_STAGE)/.headers: Makefile | deps-windows
	rm -rf $(WIN_STAGE)/include/fmt $(WIN_STAGE)/include/spdlog $(WIN_STAGE)/include/CLI \
	  $(WIN_STAGE)/include/xxhash.h $(WIN_STAGE)/licences
	mkdir -p $(WIN_STAGE)/include $(WIN_STAGE)/licences
	cp -r /usr/include/fmt /usr/include/spdlog /usr/include/CLI /usr/include/xxhash.h \
	  $(WIN_STAGE)/include/
	for p in $(WIN_HEADER_PACKAGES) googletest; do \
	  cp /usr/share/doc/$$p/copyright $(WIN_STAGE)/licences/$$p.copyright; done
	touch $@

$(WIN_STAGE)/.googletest: | deps-windows
	rm -rf $(WIN_BUILD)/googletest
	mkdir -p $(WIN_STAGE)
	cmake -S /usr/src/googletest -B $(WIN_BUILD)/googletest -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DPLEXOR_WIN_STAGE=$(WIN_STAGE) \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(WIN_STAGE) >/dev/null
	cmake --build $(WIN_BUILD)/googletest -j $(JOBS)
	cmake --install $(WIN_BUILD)/googletest >/dev/null
	touch $@

$(WIN_BUILD)/build.ninja: | $(WIN_STAGE)/.headers $(WIN_STAGE)/.googletest
	cmake --preset windows -B $(WIN_BUILD) -DPLEXOR_WIN_STAGE=$(WIN_STAGE) \
	  -DPLEXOR_LINUX_CLI=$(CURDIR)/$(BUILD)/bin/plexor-cli $(CMAKE_FLAGS)

windows: deps-windows $(WIN_STAGE)/.headers $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The suites as Windows programs under Wine (prefix $(WIN_BUILD)/wine-prefix, made on first
# use by cmake/run_under_wine.sh). The window test (winui_tests) drives plexor.exe in a prefix
# of its own, on the display set in DISPLAY or else on a virtual one (Xvfb).
# The Linux plexor-cli takes part too: the interop test verifies each build's index with
# the other program.
test-windows: windows deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor-cli zarquin64
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# plexor-cli.exe under Wine against Wine's own xcopy on the mixed game (full copy, up to
# date, 1% update) and Wine's start, with the goals beside the ratios (the game is kept in
# $(BUILD)/bench-scale). bench/bench_windows.sh compares the two builds on a 2 GiB game.
# BENCH_EXES names further plexor-cli.exe builds measured beside this one, each with the
# zarquin64.dll of its folder, e.g. BENCH_EXES=$(WIN_BUILD)/bin-before/plexor-cli.exe (a
# copy of an earlier bin/ folder's two files).
BENCH_EXES ?=
.PHONY: bench-windows
bench-windows: windows deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor-cli zarquin64
	./bench/bench_wine.sh $(BUILD) $(WIN_BUILD) $(BENCH_EXES) $(WIN_BUILD)/bin/plexor-cli.exe

# Pictures of plexor.exe under Wine in its phases: $(WIN_BUILD)/screenshots/*.png
screenshots-windows: windows
	./tests/winui/screenshots.sh $(WIN_BUILD)

package-windows: windows
	rm -rf $(WIN_BUILD)/package && mkdir -p $(WIN_BUILD)/package/plexor/licences
	cp $(WIN_BUILD)/bin/plexor.exe $(WIN_BUILD)/bin/plexor-cli.exe $(WIN_BUILD)/bin/zarquin64.dll README.md $(WIN_BUILD)/package/plexor/
	cp $(WIN_STAGE)/licences/lib*.copyright $(WIN_BUILD)/package/plexor/licences/  # not GoogleTest: tests only
	for f in /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright; do \
	  [ -f $$f ] && cp $$f $(WIN_BUILD)/package/plexor/licences/$$(basename $$(dirname $$f)).copyright || true; done
	cd $(WIN_BUILD)/package && rm -f ../plexor-windows.zip && zip -qr ../plexor-windows.zip plexor
	@echo "$(WIN_BUILD)/plexor-windows.zip"

clean-windows:
	rm -rf $(WIN_BUILD)

clean:
	rm -rf $(BUILD)

# Plexor: every set-up step lives here, so a fresh Debian machine needs nothing by hand.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build, the tests and the demo need.
DEB_PACKAGES := g++ cmake ninja-build pkg-config qt6-base-dev libspdlog-dev libfmt-dev \
  libssl-dev googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-noto-cjk rsync lldb

.PHONY: all deps build test demo bench package clean

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

demo: build
	./bench/demo.sh $(BUILD)

bench: build
	./bench/run_all.sh $(BUILD)

# Pictures of the main window in its phases, taken under Xvfb: $(BUILD)/screenshots/*.png
.PHONY: screenshots
screenshots: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plexor_screenshots
	./tests/ui/screenshots.sh $(BUILD)

# The Debian package (plexor_<version>_amd64.deb in $(BUILD)); install it with
# apt-get install ./$(BUILD)/plexor_*.deb
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

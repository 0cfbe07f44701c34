# The project's commands. Each installs what is missing, then builds with CMake and Ninja.
JOBS      ?= $(shell nproc)
BUILD     ?= build
BUILDTYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 30
# ccache speeds up rebuilds where it is installed; nothing requires it.
LAUNCHER  := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build test demo screenshots bench fuzz sanitize tsan package clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake $(LAUNCHER) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DVANTREL_AREAS= >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

bench: deps
	@cmake $(LAUNCHER) -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/run-bench.sh $(BUILD)-bench

# Clang's warnings differ from GCC's, whose set is the bar (-Werror) in the other builds.
fuzz: deps
	@CC=clang CXX=clang++ cmake $(LAUNCHER) -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTREL_FUZZ=ON -DVANTREL_BENCH=OFF -DVANTREL_WERROR=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz
	@bash scripts/run-fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

sanitize: deps
	@cmake $(LAUNCHER) -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
	  -DVANTREL_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests. Debian's Qt is not instrumented: scripts/tsan.supp names the Qt
# frames whose hand-offs it cannot see; any other report fails the test that caused it. Warnings
# stay warnings here: the instrumented code misleads GCC's overflow analysis of QByteArray buffers.
tsan: deps
	@cmake $(LAUNCHER) -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON \
	  -DVANTREL_BENCH=OFF -DVANTREL_WERROR=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS)
	@cd $(BUILD)-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp ignore_noninstrumented_modules=1 \
	  second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j $(JOBS)

# The .deb from a build of its own (Release, no tests or benchmarks), checked by lintian.
# Compiled with Debian's hardening flags (dpkg-buildflags), as Debian's own packages are.
package: deps
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all CXXFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
	  cmake $(LAUNCHER) -S . -B $(BUILD)-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=OFF \
	  -DVANTREL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-package -j $(JOBS)
	@cd $(BUILD)-package && cpack -G DEB >/dev/null
	@bash scripts/check-package.sh $(BUILD)-package

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan $(BUILD)-package

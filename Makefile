# Thin wrapper over CMake. Every target installs missing Debian packages
# first (apt-get, only when something is missing), then configures and builds.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
STATE      ?= var
LISTEN     ?= 127.0.0.1:8080
JOBS       ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ pkg-config gsoap libgsoap-dev libglib2.0-dev libssl-dev \
            libmicrohttpd-dev libgnutls28-dev \
            libgtest-dev libgmock-dev libbenchmark-dev python3 python3-lxml python3-zeep

.PHONY: all deps build run test test-sanitize test-tsan bench fuzz clean

all: build

deps:
	@./tools/ensure-packages $(PACKAGES)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@./tools/run-demo $(BUILD) $(STATE) $(LISTEN)

# rtspd and the replays the tests play through it (and through wsd's tunnels):
# gst-rtsp-server, the GStreamer elements of the recordings (x264enc is in
# -ugly), gst-launch-1.0 that makes them and ffmpeg that plays them.
PACKAGES += libgstrtspserver-1.0-dev libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
            gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-tools ffmpeg

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOZ_SANITIZE=ON

# G_SLICE=always-malloc: GLib 2.74 serves GString and GError from slice caches,
# where LeakSanitizer would not see a leaked one.
test-sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 G_SLICE=always-malloc \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOZ_SANITIZE_THREAD=ON

# The tests labelled "threads" (parameter-file writers and readers, the replay
# memory and the digest and throttle tables, the HTTP server, the daemon under
# parallel clients) under ThreadSanitizer. G_SLICE=always-malloc: GLib's slice
# caches hand memory between threads in ways the sanitizer cannot follow.
test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && G_SLICE=always-malloc \
	    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	    ctest --output-on-failure -j $(JOBS) -L threads

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOZ_BENCH=ON -DZOZ_TESTS=OFF

# zoz_load takes its durations from ZOZ_LOAD_* in the environment (see
# zoz_load --help), e.g. `make bench ZOZ_LOAD_SECONDS=5`.
bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./$(BENCH_BUILD)/bin/zoz_bench
	./$(BENCH_BUILD)/bin/zoz_load --json $(BENCH_BUILD)/load.json

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_BUILD_TYPE=Debug -DZOZ_FUZZ=ON -DZOZ_TESTS=OFF

FUZZ_TARGETS := duration xml_text_check std2parser paramfile soap_exchange

# The checks of a tunnel leg before anything of it reaches the RTSP server.
FUZZ_TARGETS += tunnel_request

# Each target runs FUZZ_SECONDS on its seeds plus the corpus it grew before.
fuzz: deps $(FUZZ_BUILD)/build.ninja
	@./tools/ensure-packages clang libclang-rt-14-dev
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@set -e; for target in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	    $(FUZZ_BUILD)/bin/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) \
	        $(FUZZ_BUILD)/corpus/$$target tests/fuzz/corpus/$$target; \
	done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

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
# make run TLS=1 serves HTTPS on TLS_LISTEN beside HTTP.
TLS        ?=
TLS_LISTEN ?= 127.0.0.1:8443
JOBS       ?= $(shell nproc)
# The recordings benchmark's catalog.
RECORDINGS_BENCH ?= 10000

PACKAGES := cmake ninja-build g++ pkg-config gsoap libgsoap-dev libglib2.0-dev libssl-dev \
            libmicrohttpd-dev libgnutls28-dev \
            libgtest-dev libgmock-dev libbenchmark-dev python3 python3-lxml python3-zeep \
            libgstrtspserver-1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base \
            gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly \
            gstreamer1.0-tools ffmpeg nodejs gstreamer1.0-libav
# openssl: the demo's self-signed TLS pair (make run TLS=1) and the TLS tests.
PACKAGES += openssl
# The GStreamer headers rtspd builds on, beside gst-rtsp-server's.
PACKAGES += libgstreamer1.0-dev
# libsodium: the keyed hash of wsd's replay memory.
PACKAGES += libsodium-dev
# iproute2: the discovery tests' own network namespaces.
PACKAGES += iproute2
# gstreamer1.0-x: Pango's timeoverlay, which burns the clock into the demo recordings.
PACKAGES += gstreamer1.0-x
# libxml2-dev: the XPath that RecordingInformationFilter is evaluated with.
PACKAGES += libxml2-dev
# python3-gi and GStreamer's introspection data: the tests drive rtspsrc's ONVIF mode as an application does.
PACKAGES += python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
# gst-rtsp-server's introspection data: the bench's bare server beside rtspd, and the demo camera
# (tools/demo-camera) that make run and the recorder's tests record.
PACKAGES += gir1.2-gst-rtsp-server-1.0

.PHONY: all deps build run demo-reset test test-sanitize test-tsan bench fuzz clean

all: build

deps:
	@./tools/ensure-packages $(PACKAGES)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@DEMO_TLS_LISTEN=$(if $(filter 1,$(TLS)),$(TLS_LISTEN)) ./tools/run-demo $(BUILD) $(STATE) $(LISTEN)

# The next make run creates the demo user afresh, with a new password.
demo-reset:
	rm -f $(STATE)/device-root/etc/ws/users.conf

# Stock ONVIF clients the end-to-end tests drive (npm onvif), installed from
# the tests' own package files whenever the lock file changes.
E2E_NODE := tests/e2e/node
$(E2E_NODE)/node_modules/.package-lock.json: $(E2E_NODE)/package.json $(E2E_NODE)/package-lock.json | deps
	@command -v npm >/dev/null || ./tools/ensure-packages npm
	npm ci --prefix $(E2E_NODE) --no-audit --no-fund

test: build $(E2E_NODE)/node_modules/.package-lock.json
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOZ_SANITIZE=ON

# G_SLICE=always-malloc: GLib 2.74 serves GString and GError from slice caches,
# where LeakSanitizer would not see a leaked one.
test-sanitize: deps $(SAN_BUILD)/build.ninja $(E2E_NODE)/node_modules/.package-lock.json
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
	python3 bench/replay/replay_bench.py $(BENCH_BUILD)/bin/rtspd $(BENCH_BUILD)/replay.json
	python3 bench/events/events_bench.py $(BENCH_BUILD)/bin/wsd $(BENCH_BUILD)/lib/libzuzeror_ove_zer.so \
	    $(BENCH_BUILD)/events.json
	python3 bench/recordings/recordings_bench.py $(BENCH_BUILD)/bin/wsd $(BENCH_BUILD)/lib/libzuzeror_ove_zer.so \
	    $(BENCH_BUILD)/recordings.json $(RECORDINGS_BENCH)
	python3 bench/recorder/recorder_bench.py $(BENCH_BUILD)/bin/recorderd tools $(BENCH_BUILD)/recorder.json

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_BUILD_TYPE=Debug -DZOZ_FUZZ=ON -DZOZ_TESTS=OFF

FUZZ_TARGETS := duration xml_text_check std2parser paramfile soap_exchange rtspd_requests device_files

# The checks of a tunnel leg before anything of it reaches the RTSP server.
FUZZ_TARGETS += tunnel_request

# The XPath dialects of the event and search filters, before libxml2 evaluates them.
FUZZ_TARGETS += xpath_filter

# Whole RTSP conversations with the real replay server.
FUZZ_TARGETS += rtspd_session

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

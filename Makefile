# The two commands of the README do all set-up on a fresh machine.
#   make run             install dependencies, build the program and start the demo game
#   make test            install dependencies, build (PRESET, default "default"), run every test
#   make bench           build the release preset and run every benchmark
#   make fuzz T=name S=seconds   run one libFuzzer target for S seconds
PRESET ?= default
JOBS ?= $(shell nproc)
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run test bench fuzz clean

deps:
	bash scripts/setup-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target quorvel
	bash tools/run-demo.sh $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

T ?=
S ?= 60
# Picture decoders decode into surfaces held to 64 MB by their fuzz targets, so an allocation of half
# the real surface cap can only be the decoder's own working memory running away.
FUZZ_LIMITS_jpeg = -malloc_limit_mb=512
FUZZ_LIMITS_png = -malloc_limit_mb=512
FUZZ_LIMITS_png_chunks = -malloc_limit_mb=512
FUZZ_LIMITS_theora_pages = -malloc_limit_mb=512
FUZZ_LIMITS_glyph_cache_set = -malloc_limit_mb=512
# Variants that read the same files as another target share its seeds.
FUZZ_SEEDS_theora_pages = fuzz/seeds/theora_headers
FUZZ_SEEDS_vorbis_pages = fuzz/seeds/vorbis

fuzz: deps
	@test -n "$(T)" || { echo "usage: make fuzz T=<target> S=<seconds>"; exit 2; }
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_$(T)
	mkdir -p build/fuzz/corpus/$(T)
	@# libFuzzer checks every input for leaks as it runs; the sanitizer's own check at exit would
	@# walk the whole run's heap once more and can pass the memory limit after a clean "Done".
	ASAN_OPTIONS="$${ASAN_OPTIONS:+$$ASAN_OPTIONS:}leak_check_at_exit=0" \
	build/fuzz/fuzz/fuzz_$(T) -max_total_time=$(S) -timeout=10 -rss_limit_mb=2048 $(FUZZ_LIMITS_$(T)) \
	  build/fuzz/corpus/$(T) $(or $(FUZZ_SEEDS_$(T)),$(wildcard fuzz/seeds/$(T)))

clean:
	rm -rf build

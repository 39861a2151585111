# Everyday commands; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: setup build test demo bench clean format check-format test-asan test-tsan fuzz fuzz-smoke

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo.sh

bench: build
	@bash scripts/setup.sh --bench
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/crc.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/startup.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/scan.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/upload.sh

# The unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan), and the
# concurrency tests under ThreadSanitizer (build-tsan).
test-asan: setup
	@JOBS=$(JOBS) bash scripts/sanitize.sh asan

test-tsan: setup
	@JOBS=$(JOBS) bash scripts/sanitize.sh tsan

# The libFuzzer targets of fuzz/ (build-fuzz), each for FUZZ_SECONDS; fuzz-smoke for a few.
FUZZ_SECONDS ?= 60
fuzz: setup
	@JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-smoke: setup
	@JOBS=$(JOBS) bash scripts/fuzz.sh 5

# The Windows executable, cross-built with mingw-w64: build-windows/orvak.exe, linked statically.
# windows-test also builds the Windows test programs and runs them, and the end-to-end upload,
# under Wine (scripts/windows-test.sh).
WINDOWS_DIR ?= build-windows
.PHONY: windows-configure windows windows-test
windows-configure: setup
	@cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DORVAK_WERROR=ON $(CMAKE_FLAGS) >/dev/null

windows: windows-configure
	@cmake --build $(WINDOWS_DIR) -j $(JOBS) --target orvak

windows-test: windows-configure
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)
	@BUILD_DIR=$(abspath $(WINDOWS_DIR)) JOBS=$(JOBS) bash scripts/windows-test.sh

clean:
	rm -rf $(BUILD_DIR) build-*

format:
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

check-format:
	@clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

# Everyday commands; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# make install: where to (PREFIX), and the staging root of a packager (DESTDIR).
PREFIX ?= /usr/local
DESTDIR ?=
# The build's own makes (CMake's) print no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
# New build folders are made for Ninja (scripts/setup.sh installs it): it starts a module's
# sources while the modules it uses are still being linked, where CMake's makefiles wait. A
# folder made before keeps the generator it was made with.
export CMAKE_GENERATOR ?= Ninja

.PHONY: setup configure build test demo bench bench-files clean format check-format test-asan test-tsan fuzz fuzz-smoke
.PHONY: install package package-test

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAK_WERROR=ON $(CMAKE_FLAGS) >/dev/null

# Everything: the executable, its completion scripts and manual page, the tests, the benchmarks.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The demo needs the executable alone.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvak
	@bash scripts/demo.sh

bench: build
	@bash scripts/setup.sh --bench
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/crc.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/startup.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/scan.sh
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/upload.sh

# The per-file cost table alone: orvak, rclone and the floor on 2,000 x 64 KiB and 10,000 x 4 KiB,
# on every core and on two (bench/files.sh says what it takes: CORES, RUNS, TARGETS, LARGE).
bench-files: build
	@bash scripts/setup.sh --bench
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash bench/files.sh

# The executable to $(PREFIX)/bin, the completion scripts of bash, zsh and fish and the manual
# page to $(PREFIX)/share (cmake/install.cmake); under $(DESTDIR) when given.
install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvak_dist
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip

# The Debian package $(BUILD_DIR)/packages/orvak_<version>_<arch>.deb of the same files.
package: configure
	@bash scripts/setup.sh --package
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvak_dist
	@cd $(BUILD_DIR) && cpack -G DEB >/dev/null
	@echo "package: $$(ls $(abspath $(BUILD_DIR))/packages/*.deb)"

# The package unpacked into a scratch root: its files, its fields, its orvak and its manual page.
package-test: package
	@BUILD_DIR=$(abspath $(BUILD_DIR)) bash scripts/package-test.sh

# The unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan), and the
# concurrency tests under ThreadSanitizer (build-tsan).
test-asan: setup
	@JOBS=$(JOBS) bash scripts/sanitize.sh asan

test-tsan: setup
	@JOBS=$(JOBS) bash scripts/sanitize.sh tsan

# The libFuzzer targets of fuzz/ (build-fuzz), each for FUZZ_SECONDS; fuzz-smoke for a few.
FUZZ_SECONDS ?= 60
fuzz: setup
	@bash scripts/setup.sh --fuzz
	@JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-smoke: setup
	@bash scripts/setup.sh --fuzz
	@JOBS=$(JOBS) bash scripts/fuzz.sh 5

# The Windows executable, cross-built with mingw-w64: build-windows/orvak.exe, linked statically.
# windows-test also builds the Windows test programs and runs them, and the end-to-end upload,
# under Wine (scripts/windows-test.sh). windows-package zips orvak.exe with the PowerShell
# completion script (written by the Linux build) and a README.txt.
WINDOWS_DIR ?= build-windows
.PHONY: windows-configure windows windows-test windows-package
windows-configure: setup
	@bash scripts/setup.sh --windows
	@cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DORVAK_WERROR=ON -DORVAK_POWERSHELL_COMPLETION=$(abspath $(BUILD_DIR))/completions/orvak.ps1 \
	  $(CMAKE_FLAGS) >/dev/null

windows: windows-configure
	@cmake --build $(WINDOWS_DIR) -j $(JOBS) --target orvak

windows-test: windows-configure
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)
	@BUILD_DIR=$(abspath $(WINDOWS_DIR)) JOBS=$(JOBS) bash scripts/windows-test.sh

windows-package: configure windows
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvak_completions
	@cd $(WINDOWS_DIR) && cpack -G ZIP >/dev/null
	@WINDOWS_DIR=$(abspath $(WINDOWS_DIR)) bash scripts/windows-package-test.sh

clean:
	rm -rf $(BUILD_DIR) build-*

format:
	@bash scripts/setup.sh --format
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'man/*.cpp' 'man/*.hpp')

check-format:
	@bash scripts/setup.sh --format
	@clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'man/*.cpp' 'man/*.hpp')

# Everyday commands; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: setup build test demo bench clean format check-format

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

clean:
	rm -rf $(BUILD_DIR) build-*

format:
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

check-format:
	@clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')

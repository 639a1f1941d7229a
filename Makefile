# Thin wrapper over CMake. `make demo` installs what the tools need (a
# compiler, CMake, libsndfile and libsoxr), builds only the tools and runs them
# on the bundled examples; `make test` installs what the tests need, builds
# everything and runs every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local
# The programs `make demo` and `make install` build.
TOOLS      ?= normify unvup vup

.PHONY: all build tools tool-deps demo test deps test-sanitize fuzz bench install clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The tools alone. A first configuration leaves the tests out, so that
# GoogleTest and libvterm are not needed; an existing one is kept as it is.
tools: tool-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(TOOLS)

deps:
	@scripts/install-deps.sh

tool-deps:
	@scripts/install-deps.sh --tools

demo: tools
	@scripts/demo.sh $(BUILD)

# The packages come first even under make -j: the build needs them.
test: deps
	@$(MAKE) --no-print-directory build CMAKE_FLAGS="-DBUILD_TESTING=ON $(CMAKE_FLAGS)"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DSANITIZE=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DFUZZ=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-60}

bench: deps
	@scripts/install-deps.sh --bench
	@$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD)

# The programs and their manual pages under $(PREFIX) (bin/, share/man/man1/),
# staged below $(DESTDIR) when it is set.
install: tools
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

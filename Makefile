# SPDX-License-Identifier: MIT
# Thin wrapper over CMake. `make demo` installs what the tools need (a
# compiler, CMake, libsndfile and libsoxr), builds only the tools and runs them
# on the bundled examples; `make test` installs what the tests need, builds
# everything and runs every test.
# SKIP_DEPS=1 leaves out the package installation (scripts/install-deps.sh).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PLAIN_BUILD ?= build-plain
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local
# The programs `make demo` and `make install` build.
TOOLS      ?= normify unvup vup
# STRIP=0: `make install` keeps the symbols.
STRIP      ?= 1
# The packages a target needs, installed first when missing; the target's
# options are appended (see the script).
DEPS        = @[ -n "$(SKIP_DEPS)" ] || scripts/install-deps.sh
# make cross: the target (i686, aarch64 or s390x) and its build folder.
ARCH       ?= s390x
CROSS_BUILD ?= build-$(ARCH)

.PHONY: all build tools demo test test-terminal deps test-sanitize test-plain fuzz cross format format-check bench install uninstall deb clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The tools alone, after the packages they need. A first configuration leaves
# the tests out, so that GoogleTest and libvterm are not needed; an existing
# one is kept as it is.
tools:
	$(DEPS) --tools
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(TOOLS)

deps:
	$(DEPS)

# Only the tools speak: the build's output goes to $(BUILD)/demo-build.log,
# shown only when the build fails.
demo:
	@mkdir -p $(BUILD) && $(MAKE) --no-print-directory tools > $(BUILD)/demo-build.log 2>&1 || \
	  { cat $(BUILD)/demo-build.log; exit 1; }
	@scripts/demo.sh $(BUILD)

# The packages come first, in the recipe, so that they do even under make -j.
test:
	$(DEPS)
	@$(MAKE) --no-print-directory build CMAKE_FLAGS="-DBUILD_TESTING=ON $(CMAKE_FLAGS)"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The terminal tests again, three times over, after `make test`: a test that
# races the programs it watches fails in one of the rounds.
test-terminal:
	cd $(BUILD) && ctest -L terminal --repeat until-fail:3 --output-on-failure -j $(JOBS)

test-sanitize:
	$(DEPS) --clang
	cmake -S . -B $(ASAN_BUILD) -DSANITIZE=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	$(DEPS) --clang
	cmake -S . -B $(FUZZ_BUILD) -DFUZZ=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-60}

# The C and C++ sources laid out by .clang-format; format-check changes
# nothing and fails on the first file that differs.
SOURCES = git ls-files '*.cc' '*.h' '*.c'
format:
	$(DEPS) --format
	$(SOURCES) | xargs clang-format -i
format-check:
	$(DEPS) --format
	$(SOURCES) | xargs clang-format --dry-run -Werror

# Every test on the plain paths alone (VECTOR_KERNELS=OFF).
test-plain:
	$(DEPS)
	cmake -S . -B $(PLAIN_BUILD) -DVECTOR_KERNELS=OFF -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(PLAIN_BUILD) -j $(JOBS)
	cd $(PLAIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# A cross build for $(ARCH) (cmake/toolchain-$(ARCH)-linux-gnu.cmake), its
# tests run under qemu-user; the terminal tests are named and left out.
cross:
	$(DEPS) --cross=$(ARCH)
	cmake -S . -B $(CROSS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(ARCH)-linux-gnu.cmake \
	  -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(CROSS_BUILD) -j $(JOBS)
	scripts/cross-test.sh $(CROSS_BUILD) $(JOBS)

bench:
	$(DEPS) --bench
	@$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD)

# The programs, stripped unless STRIP=0, and their manual pages under
# $(PREFIX) (bin/, share/man/man1/), staged below $(DESTDIR) when it is set.
install: tools
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" $(if $(filter 0,$(STRIP)),,--strip)

# Removes what `make install` with the same PREFIX and DESTDIR puts in place:
# the list is what an install into an empty folder brings.
uninstall: tools
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" > /dev/null && \
	find "$$stage" ! -type d | sed "s|^$$stage||" | while IFS= read -r f; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then \
	    echo "Removing $(DESTDIR)$$f" && rm -f "$(DESTDIR)$$f" || exit 1; \
	  fi; \
	done

# The Debian package normify_*.deb, from this tree, into the folder above it
# (as dpkg-buildpackage does), then lintian's verdict on it. debian/rules is
# a make of its own: the variables given to this one (DESTDIR, BUILD) stay here.
deb:
	$(DEPS) --deb
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL dpkg-buildpackage -us -uc -b -j$(JOBS)
	lintian --fail-on error ../normify_$$(dpkg-parsechangelog -SVersion)_$$(dpkg-architecture -qDEB_HOST_ARCH).changes

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PLAIN_BUILD) build-i686 build-aarch64 build-s390x

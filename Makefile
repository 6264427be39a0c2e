# The two set-up commands of the README, and the steps they are made of.
JOBS ?= $(shell nproc)
RELEASE := build/release
SANITIZE := build/sanitize

PREFIX ?= /usr/local

# A path as one shell word, whatever it holds (blanks, quotes, $): in single quotes, with each
# single quote in it written as '\''.
quote = '$(subst ','\'',$(1))'

.PHONY: deps release sanitize demo test test-release test-sanitize format format-check layers-check fuzz-quick install clean

deps:
	@scripts/install-deps.sh

release: deps
	cmake -S . -B $(call quote,$(RELEASE)) -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(call quote,$(RELEASE)) -j $(JOBS)

sanitize: deps
	cmake -S . -B $(call quote,$(SANITIZE)) -DCMAKE_BUILD_TYPE=Debug -DVEXLIN_SANITIZE=ON \
	    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(call quote,$(SANITIZE)) -j $(JOBS)

demo: release
	scripts/demo.sh $(call quote,$(RELEASE))

# The release build's suite reads the archives one after the other (VEXLIN_READERS=1), the
# sanitizer build's with the default readers, so that every run of the tests checks both.
test-release: release
	VEXLIN_READERS=1 ctest --test-dir $(call quote,$(RELEASE)) -j $(JOBS) --output-on-failure

test-sanitize: sanitize
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --test-dir $(call quote,$(SANITIZE)) -j $(JOBS) --output-on-failure

test: format-check layers-check test-release test-sanitize fuzz-quick

SOURCES = $$(find src tests tools fuzz bench -name '*.cpp' -o -name '*.h')

format:
	clang-format -i $(SOURCES)

format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

layers-check:
	scripts/check_layers.sh

fuzz-quick: deps
	scripts/fuzz.sh --quick

install: release
	cmake --install $(call quote,$(RELEASE)) --prefix $(call quote,$(PREFIX))

clean:
	rm -rf build

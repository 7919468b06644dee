# Two entry points: `make run` builds and starts the window, `make test` builds and runs every test,
# then runs them once more under AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer build
# carries line tables only (-g1): its reports still name file and line, and it builds a quarter faster.
# It is built with clang, which compiles the instrumented code in half the time g++ takes; the shipped
# build stays with g++.
.PHONY: run test build build-asan deps bench package screenshot clean

deps:
	scripts/deps

build: deps
	cmake --preset default
	cmake --build --preset default

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan

run: build
	scripts/run

test: build build-asan
	rm -rf build/test-home
	ctest --preset default
	ctest --preset asan

bench: deps
	scripts/deps bench
	cmake --preset default
	cmake --build --preset default
	bench/run

package: deps
	scripts/deps package
	cmake --preset default
	cmake --build --preset default
	cd build/default && cpack -G DEB

screenshot: build
	scripts/deps shot
	scripts/screenshot

clean:
	rm -rf build

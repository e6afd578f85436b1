# The two commands of the README. Both install what a fresh Debian 12 machine lacks.
.PHONY: run test build measured bench fuzz clean

run:
	scripts/run

test:
	scripts/test

build:
	scripts/install-deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEN_TESTS=OFF -DVORLEN_TEST_ANSWERS=OFF >/dev/null
	cmake --build build/release -j $$(nproc)

# The release program with the answers to test commands built in, as the
# whole-program benchmarks (bench/*.py) drive it; the release build has none.
measured:
	scripts/install-deps
	cmake -S . -B build/measured -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEN_TESTS=OFF -DVORLEN_TEST_ANSWERS=ON >/dev/null
	cmake --build build/measured -j $$(nproc) --target vorlen

fuzz:
	scripts/fuzz

bench:
	scripts/install-deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEN_TESTS=ON -DVORLEN_BENCH=ON >/dev/null
	cmake --build build/bench -j $$(nproc)

clean:
	rm -rf build

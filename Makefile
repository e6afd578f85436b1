# The two commands of the README. Both install what a fresh Debian 12 machine lacks.
.PHONY: run test build bench fuzz clean

run:
	scripts/run

test:
	scripts/test

build:
	scripts/install-deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEN_TESTS=OFF >/dev/null
	cmake --build build/release -j $$(nproc)

fuzz:
	scripts/fuzz

bench:
	scripts/install-deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEN_TESTS=ON -DVORLEN_BENCH=ON >/dev/null
	cmake --build build/bench -j $$(nproc)

clean:
	rm -rf build

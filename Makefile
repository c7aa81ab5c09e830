# `make run` and `make test` each install what is missing, configure and build.
.PHONY: setup build run test bench clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $$(nproc)

run: build
	@if [ -x build/src/viewer/vistrel ]; then build/src/viewer/vistrel; \
	else echo "The viewer is not built yet: everything else is built in build/."; fi

test: setup
	bash scripts/test.sh

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-fuzz

# `make run` and `make test` each install what is missing, configure and build.
.PHONY: setup build run test bench clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $$(nproc)

# Without a display the viewer says so in one line and fails.
run: build
	@build/src/viewer/vistrel

test: setup
	bash scripts/test.sh

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-fuzz

# The two commands a newcomer needs: `make run` and `make test`.
PORT ?= 3000
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan

.PHONY: run run-notes test build deps deps-test bench fuzz clean

deps:
	@bash scripts/install-deps.sh

deps-test:
	@bash scripts/install-deps.sh --test

build: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C $(RELEASE_DIR) -j $(JOBS) vorn vorn-render

run: build
	./$(RELEASE_DIR)/vorn $(PORT)

# The notes example, from its own directory (it holds the example's app/).
NOTES_PORT ?= 3001
run-notes: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C $(RELEASE_DIR) -j $(JOBS) vorn-notes
	cd examples/notes && ../../$(RELEASE_DIR)/examples/notes/vorn-notes $(NOTES_PORT)

test: deps-test
	@bash scripts/test.sh

bench:
	@bash scripts/install-deps.sh --bench
	@bash scripts/bench.sh

fuzz: deps-test
	@bash fuzz/run.sh $(or $(SECONDS_EACH),60)

clean:
	rm -rf build

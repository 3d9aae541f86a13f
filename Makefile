# Two set-up commands: `make run` and `make test`. Everything else follows.
BUILD      := build
ASAN_BUILD := build/asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= $(HOME)/.local

.PHONY: all run test deps clean bench install uninstall package

all: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The data lives where the installed program keeps it (VELMORA_DIR, else
# ~/.local/share/velmora), out of reach of `make clean`.
run: all
	$(BUILD)/velmora

test: all
	@test -f $(ASAN_BUILD)/build.ninja || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

deps:
	@sh tools/ensure-packages.sh

# Debian's python3: the benches use its modules and its peers' scripts.
bench: all
	/usr/bin/python3 bench/peers.py
	/usr/bin/python3 bench/output.py
	bench/idle.sh
	bench/import.sh
	/usr/bin/python3 bench/export.py
	/usr/bin/python3 bench/sync.py

install: all
	cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes the installed files, never the data.
uninstall: all
	@sh tools/uninstall.sh $(BUILD) "$(PREFIX)"

package: all
	cd $(BUILD) && cpack -G DEB

# A diary an earlier `make run` left in build/ is not deleted with it.
clean:
	@for f in velmora.bin velmora.dbf; do \
	  if [ -e $(BUILD)/$$f ]; then \
	    echo "$(BUILD)/$$f holds VelMora data: move it to ~/.local/share/velmora (or delete it) first"; exit 1; \
	  fi; \
	done
	rm -rf $(BUILD)

# Thin wrapper around CMake: `make` builds, `make test` builds and runs every
# test, `make run` builds and starts the shell, `make install` installs the
# two programs, their manual pages and an example start-up file under PREFIX
# (DESTDIR is put in front of every path, for packaging); `make uninstall`
# takes them away again, and under DESTDIR the directories left empty too.
BUILD    ?= build
TYPE     ?= RelWithDebInfo
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKEFLAGS ?=
PREFIX   ?= /usr/local
BINDIR   ?= $(PREFIX)/bin
MANDIR   ?= $(PREFIX)/share/man
DOCDIR   ?= $(PREFIX)/share/doc/trelk

.PHONY: all setup configure test run clean install uninstall

all: configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKEFLAGS) >/dev/null

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: all
	@if [ ! -x $(BUILD)/trelk ]; then echo "make run: the trelk executable is not built yet" >&2; exit 1; fi
	$(BUILD)/trelk

clean:
	rm -rf $(BUILD)

install: all
	install -d $(DESTDIR)$(BINDIR) $(DESTDIR)$(MANDIR)/man1 $(DESTDIR)$(DOCDIR)
	install -m 0755 $(BUILD)/trelk $(BUILD)/trelk-cmd $(DESTDIR)$(BINDIR)/
	install -m 0644 man/trelk.1 man/trelk-cmd.1 $(DESTDIR)$(MANDIR)/man1/
	install -m 0644 examples/trelk.rc $(DESTDIR)$(DOCDIR)/trelk.rc.example

uninstall:
	rm -f $(DESTDIR)$(BINDIR)/trelk $(DESTDIR)$(BINDIR)/trelk-cmd
	rm -f $(DESTDIR)$(MANDIR)/man1/trelk.1 $(DESTDIR)$(MANDIR)/man1/trelk-cmd.1
	rm -f $(DESTDIR)$(DOCDIR)/trelk.rc.example
	-rmdir $(DESTDIR)$(DOCDIR) 2>/dev/null
	@# In a staging tree (DESTDIR) the directories that install made go as
	@# well once they are empty, up to DESTDIR itself, which stays; without
	@# DESTDIR the system's directories under PREFIX are left alone.
	@if [ -n "$(DESTDIR)" ]; then \
	    for d in $(DOCDIR) $(MANDIR)/man1 $(BINDIR); do \
	        while [ "$$d" != / ] && [ "$$d" != . ]; do \
	            if [ -d "$(DESTDIR)$$d" ]; then rmdir "$(DESTDIR)$$d" 2>/dev/null || break; fi; \
	            d=$$(dirname "$$d"); \
	        done; \
	    done; \
	fi

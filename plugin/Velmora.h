#pragma once

#include "host/VelmoraHostContract.h"

#include <cstdint>

// The plug-in's exported entries (see VelmoraHostContract.h for the host's side).
extern "C" {
__attribute__((visibility("default"))) void exec(void *application, void *screen,
                                                  const intptr_t *values, int lastIndex,
                                                  const char *kind);
__attribute__((visibility("default"))) const char *VelmoraLoadError(void);
}

// Start-up and teardown run when the library is loaded and unloaded. A program that links
// the library directly has no main form at load time, so its start-up fails quietly; such a
// program (a test) calls VelmoraStartup() once its host main form exists. VelmoraStartup()
// throws Exception on failure and leaves nothing created; calling it again after a success
// does nothing. VelmoraTeardown() frees what start-up created, in teardown order.
void VelmoraStartup();
void VelmoraTeardown();

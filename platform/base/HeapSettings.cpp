/*
 * Lets glibc keep up to 64 MiB free at the heap's top.
 */
#include "platform/base/HeapSettings.h"

#include <malloc.h>

void KeepFreedQueryMemory() { mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024); }

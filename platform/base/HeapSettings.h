#pragma once

// Every query result and dataset is a few megabytes that is freed and allocated again on
// the next query; handing it back to the kernel each time costs page faults on every open.
// The host sets this at start, and so do the benchmarks that measure what the host does.
void KeepFreedQueryMemory();

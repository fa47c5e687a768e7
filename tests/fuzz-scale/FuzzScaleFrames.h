#pragma once

#include <cstddef>
#include <cstdint>

// The fuzzing entry shared by the libFuzzer target and the bounded random run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

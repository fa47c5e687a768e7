#pragma once

#include "host/VelmoraHostContract.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

// The host's pricing routine, published as the global value "CalcPrice" (the decimal text
// of its address).

// Converts the published text to the routine's address; throws Exception when the text is
// empty or not a whole number. 0 means the host publishes no routine: never call it then.
std::intptr_t FeeRoutineAddress(const QString &text);

// Calls the routine at `address` with `args` in their order. Throws Exception when
// `address` is 0.
double CallFeeRoutine(std::intptr_t address, std::initializer_list<TFeeArg> args);

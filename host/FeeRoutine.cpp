/*
 * Turns the published address text into a number and calls the function at that address with a
 * counted argument list.
 */
#include "host/FeeRoutine.h"

#include "platform/base/Exception.h"

#include <vector>

std::intptr_t FeeRoutineAddress(const QString &text) {
  bool ok = false;
  // " 4096 " gives 4096; an empty text, "12a" or a number beyond 64 bits clears ok.
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok) throw Exception(QStringLiteral("\"%1\"不是有效的整数值").arg(text));
  return static_cast<std::intptr_t>(value);
}

double CallFeeRoutine(std::intptr_t address, std::initializer_list<TFeeArg> args) {
  if (address == 0) throw Exception(QStringLiteral("主程序没有提供计费函数！"));
  const std::vector<TFeeArg> list(args);
  const auto routine = reinterpret_cast<TVelmoraFeeRoutine>(address);
  return routine(list.data(), static_cast<int>(list.size()));
}

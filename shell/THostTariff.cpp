/*
 * Prices a weighing from one tariff shared by the whole process. SetHostTariff replaces that
 * tariff; HostCalcPrice picks the direction and net weight out of the argument list, decodes the
 * direction from GBK and hands both to Price. Until a tariff is set its rates are zero, so a known
 * direction costs 0.
 */
#include "shell/THostTariff.h"

#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

#include <algorithm>

namespace {

THostTariff &CurrentTariff() {
  static THostTariff tariff;
  return tariff;
}

const TFeeArg &Arg(const TFeeArg *args, int index, TFeeArgKind kind) {
  if (args[index].Kind != kind)
    throw Exception(QStringLiteral("计费参数%1的类型不对！").arg(index + 1));
  return args[index];
}

}  // namespace

double THostTariff::Price(const QString &direction, double netWeight) const {
  double rate = 0;
  if (direction == QStringLiteral("进港")) rate = InboundRate;
  else if (direction == QStringLiteral("出港")) rate = OutboundRate;
  else throw Exception(QStringLiteral("登记类型\"%1\"无法计费！").arg(direction));
  // Also catches NaN, which "netWeight <= 0" would let through. An unknown direction has thrown by
  // now, even for a zero weight.
  if (!(netWeight > 0)) return 0;
  // At a rate of 0.5 and a minimum of 20, 30 kg gives 15 and is raised to 20, while 100 kg costs
  // 50.
  return std::max(netWeight * rate, MinimumFee);
}

void SetHostTariff(const THostTariff &tariff) { CurrentTariff() = tariff; }

extern "C" double HostCalcPrice(const TFeeArg *args, int count) {
  int directionAt = 0;
  int weightAt = 0;
  if (count == 12) {
    directionAt = 2;
    weightAt = 3;
  } else if (count == 13) {
    directionAt = 1;
    weightAt = 4;
  } else {
    throw Exception(QStringLiteral("计费参数个数%1不对！").arg(count));
  }
  const char *text = Arg(args, directionAt, fakText).Text;
  const QString direction = text ? GbkCodec::ToUnicode(QByteArray(text)) : QString();
  return CurrentTariff().Price(direction, Arg(args, weightAt, fakFloat).Float);
}

/*
 * Reduces a truck number to its digits and fills up on the right: A123 gives 123000.
 */
#include "common/TruckBarcode.h"

QString ExtractDigits(const QString &text) {
  QString digits;
  for (const QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  return digits;
}

QString TruckBarcode(const QString &truckNumber) {
  QString barcode = ExtractDigits(truckNumber);
  // Without digits the result stays empty, not 000000.
  if (!barcode.isEmpty() && barcode.size() < 6) barcode += QString(6 - barcode.size(), QLatin1Char('0'));
  return barcode;
}

#pragma once

#include <QString>

// The bar code a truck's number gives: the register writes it, the admin tool too.

// The characters "0" to "9" of `text`, in their order (full-width digits are no digits).
QString ExtractDigits(const QString &text);
// ExtractDigits, with zeros after the digits up to six characters; empty without digits,
// and six or more digits as they are.
QString TruckBarcode(const QString &truckNumber);

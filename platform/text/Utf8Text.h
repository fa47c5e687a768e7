#pragma once

#include <QString>

namespace Utf8Text {

// The characters of UTF-8 bytes, all of them: QString::fromUtf8 drops a leading U+FEFF as
// a byte-order mark, but at the start of a value it is a character of the value.
QString Decode(const char *bytes, qsizetype length);

}  // namespace Utf8Text

// The report template reader over damaged templates: a template is read or refused with
// Exception, never more; what it reads writes back as a template that reads the same.
// Inputs are mostly a valid template with bytes changed, put in or cut out, the rest raw.
#include "platform/base/Exception.h"
#include "platform/report/TfrTemplate.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

const char kSample[] = R"({"format":"velmora-report","version":1,
"page":{"width":100,"height":150,"orientation":"landscape","margins":{"left":5,"top":5,"right":5,"bottom":5}},
"bands":[{"type":"PageHeader","name":"PageHeader1","height":12,"objects":[
{"type":"Memo","name":"Memo1","left":0,"top":0,"width":90,"height":8,"text":"[TRUCK_NUMBER] 粤A","font":{"name":"Noto Sans CJK SC","size":12,"bold":true},"hAlign":"Center","frame":{"left":true,"width":0.5}}]},
{"type":"MasterData","name":"MasterData1","height":84,"startNewPage":true,"objects":[
{"type":"Rectangle","name":"Frame1","left":0,"top":0,"width":140,"height":84,"lineWidth":0.5,"color":"#000000"},
{"type":"Line","name":"Line1","left":0,"top":10,"width":140,"height":0},
{"type":"Barcode","name":"Barcode1","left":5,"top":20,"width":60,"height":15,"text":"[GUID]","barcodeType":"Code128"}]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  QByteArray bytes;
  if (size > 0 && data[0] % 4 == 0) {
    bytes = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  } else {
    bytes = QByteArray(kSample);
    // Each three bytes: where, what, and whether to change, put in or cut out.
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      const qsizetype at = qsizetype((data[i] * 256u + data[i + 1]) % unsigned(bytes.size() + 1));
      const char c = char(data[i + 2]);
      switch (data[i + 2] % 3) {
        case 0: if (at < bytes.size()) bytes[at] = c; break;
        case 1: bytes.insert(at, c); break;
        default: bytes.remove(at, 1 + data[i + 2] % 7); break;
      }
    }
  }
  try {
    const TfrTemplate read = TfrTemplate::FromJson(bytes);
    const QByteArray written = read.ToJson();
    Check(TfrTemplate::FromJson(written).ToJson() == written, "a template written reads back the same");
  } catch (const Exception &) {
    // Refused, with its reason.
  }
  return 0;
}

#include "platform/db/TColumnStore.h"

#include <QHash>

#include <array>

namespace {

const QString kEmptyText = QStringLiteral("");
const QDateTime kNoDateTime;

// A text column stays a dictionary while its values repeat; one whose values are mostly
// different (keys, remarks) goes to the pool once that shows.
constexpr size_t kTrialWords = 1024;
constexpr size_t kMaxWords = 1u << 20;
// A pool span: the first unit (40 bits) and the length (24 bits).
constexpr quint64 kMaxSpanLength = (1u << 24) - 1;
constexpr quint64 kMaxSpanStart = (quint64(1) << 40) - 1;

QMetaType::Type StorageType(TColumnStore::TKind kind) {
  switch (kind) {
  case TColumnStore::ckInteger: return QMetaType::LongLong;
  case TColumnStore::ckFloat: return QMetaType::Double;
  case TColumnStore::ckDateTime: return QMetaType::QDateTime;
  case TColumnStore::ckText: return QMetaType::QString;
  case TColumnStore::ckVariant: break;
  }
  return QMetaType::UnknownType;
}

}  // namespace

class TColumnStore::TColumn {
public:
  explicit TColumn(TKind kind) : Kind(kind), Declared(kind) { Recent.fill(0); }

  TKind Kind;
  TKind Declared;  // the field's own kind, before any turn to QVariants
  std::vector<quint64> Nulls;  // one bit per slot, set for NULL
  std::vector<qint64> Integers;
  std::vector<double> Floats;
  std::vector<QDateTime> DateTimes;  // a local date-time is eight bytes, held inline
  bool Dictionary = true;
  std::vector<quint32> Codes;
  std::vector<QString> Words;
  QHash<QString, quint32> WordIndex;
  // Rows read from a server share one string per repeated value: its address finds the
  // code before any hashing. Entries are code + 1, checked against Words.
  std::array<quint32, 256> Recent;
  size_t Texts = 0;  // non-NULL texts pushed while a dictionary
  std::vector<quint64> Spans;
  std::vector<char16_t> Units;
  std::vector<QVariant> Values;

  bool IsNull(size_t slot) const { return (Nulls[slot >> 6] >> (slot & 63)) & 1; }
  void SetNull(size_t slot, bool null) {
    const quint64 bit = quint64(1) << (slot & 63);
    if (null) Nulls[slot >> 6] |= bit;
    else Nulls[slot >> 6] &= ~bit;
  }

  void Reserve(size_t n) {
    if (Kind == ckVariant) {
      Values.reserve(n);
      return;
    }
    Nulls.reserve((n + 63) / 64);
    switch (Kind) {
    case ckInteger: Integers.reserve(n); break;
    case ckFloat: Floats.reserve(n); break;
    case ckDateTime: DateTimes.reserve(n); break;
    case ckText: Dictionary ? Codes.reserve(n) : Spans.reserve(n); break;
    case ckVariant: break;
    }
  }

  void Compact() {
    Nulls.shrink_to_fit();
    Integers.shrink_to_fit();
    Floats.shrink_to_fit();
    DateTimes.shrink_to_fit();
    Codes.shrink_to_fit();
    Words.shrink_to_fit();
    Spans.shrink_to_fit();
    Units.shrink_to_fit();
    Values.shrink_to_fit();
  }

  quint32 CodeOf(const QString &text) {
    const size_t h = (reinterpret_cast<quintptr>(text.constData()) >> 4) & 255;
    const quint32 recent = Recent[h];
    if (recent) {
      const QString &word = Words[recent - 1];
      if (word.constData() == text.constData() && word.size() == text.size())
        return recent - 1;
    }
    const auto it = WordIndex.constFind(text);
    quint32 code;
    if (it != WordIndex.constEnd()) {
      code = *it;
    } else {
      code = static_cast<quint32>(Words.size());
      Words.push_back(text);
      WordIndex.insert(text, code);
    }
    // Only a string the dictionary holds is remembered by address: it cannot be freed and
    // its address reused while remembered.
    if (Words[code].constData() == text.constData())
      Recent[h] = code + 1;
    return code;
  }

  quint64 SpanOf(QStringView text) {
    const auto start = static_cast<quint64>(Units.size());
    const auto length = static_cast<quint64>(text.size());
    Units.insert(Units.end(), text.utf16(), text.utf16() + text.size());
    return start << 24 | length;
  }

  static bool SpanFits(size_t start, qsizetype length) {
    return quint64(length) <= kMaxSpanLength && quint64(start) + quint64(length) <= kMaxSpanStart;
  }

  QStringView Text(size_t slot) const {
    if (Dictionary)
      return QStringView(Words[Codes[slot]]);
    const quint64 span = Spans[slot];
    return QStringView(Units.data() + (span >> 24), static_cast<qsizetype>(span & kMaxSpanLength));
  }

  QVariant Get(size_t slot) const {
    if (Kind == ckVariant)
      return Values[slot];
    if (IsNull(slot))
      return QVariant();
    switch (Kind) {
    case ckInteger: return QVariant(Integers[slot]);
    case ckFloat: return QVariant(Floats[slot]);
    case ckDateTime: return QVariant(DateTimes[slot]);
    case ckText: {
      if (Dictionary)
        return QVariant(Words[Codes[slot]]);
      const QStringView text = Text(slot);
      return QVariant(text.isEmpty() ? kEmptyText : text.toString());
    }
    case ckVariant: break;
    }
    return QVariant();
  }

  // Pushes a typed value that fits; false when the column must hold QVariants instead.
  bool PushTyped(const QVariant &v, size_t slot) {
    if ((slot & 63) == 0)
      Nulls.push_back(0);
    const bool null = v.isNull();
    if (!null && v.typeId() != StorageType(Kind)) {
      if ((slot & 63) == 0)
        Nulls.pop_back();
      return false;
    }
    if (Kind == ckText && !null && !Dictionary) {
      const QString &text = *static_cast<const QString *>(v.constData());
      if (!SpanFits(Units.size(), text.size())) {
        if ((slot & 63) == 0)
          Nulls.pop_back();
        return false;
      }
    }
    SetNull(slot, null);
    switch (Kind) {
    case ckInteger: Integers.push_back(null ? 0 : *static_cast<const qint64 *>(v.constData())); break;
    case ckFloat: Floats.push_back(null ? 0.0 : *static_cast<const double *>(v.constData())); break;
    case ckDateTime: DateTimes.push_back(null ? QDateTime() : *static_cast<const QDateTime *>(v.constData())); break;
    case ckText:
      if (Dictionary) {
        Codes.push_back(null ? 0 : CodeOf(*static_cast<const QString *>(v.constData())));
        if (!null && ++Texts >= kTrialWords &&
            (Words.size() * 2 > Texts || Words.size() > kMaxWords))
          return ToPool(slot + 1);
      } else {
        Spans.push_back(null ? 0 : SpanOf(*static_cast<const QString *>(v.constData())));
      }
      break;
    case ckVariant: break;
    }
    return true;
  }

  bool AssignTyped(size_t slot, const QVariant &v) {
    const bool null = v.isNull();
    if (!null && v.typeId() != StorageType(Kind))
      return false;
    if (Kind == ckText && !null && !Dictionary &&
        !SpanFits(Units.size(), static_cast<const QString *>(v.constData())->size()))
      return false;
    SetNull(slot, null);
    switch (Kind) {
    case ckInteger: Integers[slot] = null ? 0 : *static_cast<const qint64 *>(v.constData()); break;
    case ckFloat: Floats[slot] = null ? 0.0 : *static_cast<const double *>(v.constData()); break;
    case ckDateTime: DateTimes[slot] = null ? QDateTime() : *static_cast<const QDateTime *>(v.constData()); break;
    case ckText:
      if (Dictionary) {
        Codes[slot] = null ? 0 : CodeOf(*static_cast<const QString *>(v.constData()));
        if (Words.size() > kMaxWords)
          return ToPool(Codes.size());
      } else {
        Spans[slot] = null ? 0 : SpanOf(*static_cast<const QString *>(v.constData()));
      }
      break;
    case ckVariant: break;
    }
    return true;
  }

  bool ToPool(size_t slots) {
    std::vector<quint64> spans;
    spans.reserve(Codes.capacity());
    size_t units = 0;
    for (size_t slot = 0; slot < slots; ++slot)
      if (!IsNull(slot))
        units += static_cast<size_t>(Words[Codes[slot]].size());
    Units.reserve(units * 2);
    for (size_t slot = 0; slot < slots; ++slot) {
      if (IsNull(slot)) {
        spans.push_back(0);
        continue;
      }
      const QString &word = Words[Codes[slot]];
      if (!SpanFits(Units.size(), word.size())) {
        ToVariant(slots);
        return true;
      }
      spans.push_back(SpanOf(word));
    }
    Spans = std::move(spans);
    Dictionary = false;
    Codes = {};
    Words = {};
    WordIndex = {};
    Recent.fill(0);
    return true;
  }

  void ToVariant(size_t slots) {
    std::vector<QVariant> values;
    values.reserve(std::max(slots, Integers.capacity() + Floats.capacity() + DateTimes.capacity() +
                                       Codes.capacity() + Spans.capacity()));
    for (size_t slot = 0; slot < slots; ++slot)
      values.push_back(Get(slot));
    Kind = ckVariant;
    Values = std::move(values);
    Nulls = {};
    Integers = {};
    Floats = {};
    DateTimes = {};
    Codes = {};
    Words = {};
    WordIndex = {};
    Spans = {};
    Units = {};
  }

  void Push(const QVariant &v, size_t slot) {
    if (Kind != ckVariant && PushTyped(v, slot))
      return;
    if (Kind != ckVariant)
      ToVariant(slot);
    Values.push_back(v);
  }

  void Assign(size_t slot, const QVariant &v, size_t slots) {
    if (Kind != ckVariant && AssignTyped(slot, v))
      return;
    if (Kind != ckVariant)
      ToVariant(slots);
    Values[slot] = v;
  }

  void PopBack(size_t slot) {
    switch (Kind) {
    case ckVariant: Values.pop_back(); return;
    case ckInteger: Integers.pop_back(); break;
    case ckFloat: Floats.pop_back(); break;
    case ckDateTime: DateTimes.pop_back(); break;
    case ckText: Dictionary ? Codes.pop_back() : Spans.pop_back(); break;
    }
    if ((slot & 63) == 0)
      Nulls.pop_back();
  }
};

TColumnStore::TColumnStore() = default;
TColumnStore::~TColumnStore() = default;
TColumnStore::TColumnStore(TColumnStore &&) noexcept = default;
TColumnStore &TColumnStore::operator=(TColumnStore &&) noexcept = default;

void TColumnStore::Reset(const std::vector<TFieldType> &types) {
  FColumns.clear();
  FSlots = 0;
  for (TFieldType type : types) {
    TKind kind = ckText;
    switch (type) {
    case TFieldType::ftString: kind = ckText; break;
    case TFieldType::ftFloat: kind = ckFloat; break;
    case TFieldType::ftInteger: kind = ckInteger; break;
    case TFieldType::ftDateTime: kind = ckDateTime; break;
    }
    FColumns.push_back(std::make_unique<TColumn>(kind));
  }
}

void TColumnStore::Clear() {
  for (auto &c : FColumns)
    c = std::make_unique<TColumn>(c->Declared);
  FSlots = 0;
}

void TColumnStore::Reserve(size_t slots) {
  for (auto &c : FColumns)
    c->Reserve(slots);
}

void TColumnStore::Compact() {
  for (auto &c : FColumns)
    c->Compact();
}

void TColumnStore::AppendRow(const TRow &row) {
  static const QVariant null;
  for (size_t f = 0; f < FColumns.size(); ++f)
    FColumns[f]->Push(f < row.size() ? row[f] : null, FSlots);
  ++FSlots;
}

void TColumnStore::AppendNullRow() {
  static const QVariant null;
  for (auto &c : FColumns)
    c->Push(null, FSlots);
  ++FSlots;
}

void TColumnStore::RemoveLastRow() {
  if (FSlots == 0)
    return;
  --FSlots;
  for (auto &c : FColumns)
    c->PopBack(FSlots);
}

void TColumnStore::SetRow(size_t slot, const TRow &row) {
  static const QVariant null;
  for (size_t f = 0; f < FColumns.size(); ++f)
    FColumns[f]->Assign(slot, f < row.size() ? row[f] : null, FSlots);
}

void TColumnStore::Set(size_t slot, int field, const QVariant &value) {
  FColumns[static_cast<size_t>(field)]->Assign(slot, value, FSlots);
}

QVariant TColumnStore::Value(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Get(slot);
}

TRow TColumnStore::Row(size_t slot) const {
  TRow row;
  row.reserve(FColumns.size());
  for (const auto &c : FColumns)
    row.push_back(c->Get(slot));
  return row;
}

bool TColumnStore::IsNull(size_t slot, int field) const {
  const TColumn &c = *FColumns[static_cast<size_t>(field)];
  return c.Kind == ckVariant ? c.Values[slot].isNull() : c.IsNull(slot);
}

bool TColumnStore::Same(size_t slot, const TRow &row) const {
  if (row.size() != FColumns.size())
    return false;
  for (size_t f = 0; f < row.size(); ++f) {
    const QVariant v = FColumns[f]->Get(slot);
    if (v.isNull() != row[f].isNull())
      return false;
    if (!v.isNull() && v != row[f])
      return false;
  }
  return true;
}

TColumnStore::TKind TColumnStore::Kind(int field) const { return FColumns[static_cast<size_t>(field)]->Kind; }

qint64 TColumnStore::Integer(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Integers[slot];
}

double TColumnStore::Float(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Floats[slot];
}

const QDateTime &TColumnStore::DateTime(size_t slot, int field) const {
  const TColumn &c = *FColumns[static_cast<size_t>(field)];
  return c.Kind == ckDateTime ? c.DateTimes[slot] : kNoDateTime;
}

QStringView TColumnStore::Text(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Text(slot);
}

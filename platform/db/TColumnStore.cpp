/*
 * Stores rows column by column, in a compact typed form where the values allow it, and gives cells
 * back typed or as QVariants. A TColumn keeps one entry per slot: numbers and date-times in plain
 * vectors with a bit for NULL, texts as codes into a dictionary or as spans of one pool, and
 * QVariants once a value fits no typed form. TColumnStore passes each call to the field's column
 * with FSlots as the slot to fill, so cells must arrive in slot order, one per column and row.
 */
#include "platform/db/TColumnStore.h"

#include "platform/text/Utf8Text.h"

#include <QHash>
#include <QUtf8StringView>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>

namespace {

// Empty but not null, so an empty text read from the pool stays distinct from a null QString.
const QString kEmptyText = QStringLiteral("");
// Gives DateTime something lasting to refer to when the column holds no typed date-times.
const QDateTime kNoDateTime;

// A text column stays a dictionary while its values repeat; one whose values are mostly
// different (keys, remarks) goes to the pool once that shows.
constexpr size_t kFirstLook = 256;  // no value repeated by then: a key, a path
// From this many texts on, a column goes to the pool if more than half of them are different
// words: at 1024 texts, 513 words do it and 512 do not.
constexpr size_t kTrialWords = 1024;
constexpr size_t kMaxWords = 1u << 20;
// A pool span: the first unit (40 bits) and the length (24 bits).
constexpr quint64 kMaxSpanLength = (1u << 24) - 1;
// The start and length of a span together may not pass this. The length limit above also serves as
// the mask that takes the length out of a span.
constexpr quint64 kMaxSpanStart = (quint64(1) << 40) - 1;

// The type interfaces of the typed values, compared with a QVariant's own without the call
// QVariant::typeId makes.
const QtPrivate::QMetaTypeInterface *StorageInterface(TColumnStore::TKind kind) {
  switch (kind) {
  case TColumnStore::ckInteger: return QMetaType::fromType<qint64>().iface();
  case TColumnStore::ckFloat: return QMetaType::fromType<double>().iface();
  case TColumnStore::ckDateTime: return QMetaType::fromType<QDateTime>().iface();
  case TColumnStore::ckText: return QMetaType::fromType<QString>().iface();
  case TColumnStore::ckVariant: break;
  }
  return nullptr;
}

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

// Column texts are short: their first and last eight bytes and length mix into a hash good
// enough for a dictionary's words.
size_t HashBytes(const char *text, size_t length) {
  quint64 a = 0, b = 0;
  if (length >= 8) {
    std::memcpy(&a, text, 8);
    std::memcpy(&b, text + length - 8, 8);
  } else if (length > 0) {
    std::memcpy(&a, text, length);
  }
  quint64 h = (a ^ 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
  h ^= (b + length) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  h *= 0xd6e8feb86659fd93ULL;
  return size_t(h ^ (h >> 32));
}

// Growing doubles a vector; after a load of unknown length, one that is more than an eighth
// empty is given back, unless what it would give back is small (a query's few thousand rows
// are not copied again for it).
template <typename V> void ShrinkLoose(V &v) {
  // For example, 100000 eight-byte values in room for 131072 leave about 248 KB spare and are
  // shrunk; 3000 in room for 4096 leave under 9 KB and stay.
  const size_t spare = v.capacity() - v.size();
  if (spare > v.size() / 8 && spare * sizeof(typename V::value_type) > 64 * 1024)
    v.shrink_to_fit();
}

// No field type starts as ckVariant; a column gets there only through ToVariant.
TColumnStore::TKind KindOf(TFieldType type) {
  switch (type) {
  case TFieldType::ftString: return TColumnStore::ckText;
  case TFieldType::ftFloat: return TColumnStore::ckFloat;
  case TFieldType::ftInteger: return TColumnStore::ckInteger;
  case TFieldType::ftDateTime: return TColumnStore::ckDateTime;
  }
  return TColumnStore::ckText;
}

}  // namespace

// One column's values. Kind tells which vectors are in use, and the others stay empty. The form
// changes only one way: a text column may go from dictionary to pool, and any typed column to
// QVariants. The column keeps no count of its own, so callers pass the slot, which for a push must
// be the number of entries already there.
class TColumnStore::TColumn {
public:
  explicit TColumn(TKind kind)
      : Kind(kind), Declared(kind), Storage(StorageType(kind)), StorageIface(StorageInterface(kind)) {
    // A std::array member is not zeroed by itself, and 0 must mean an unused entry.
    Recent.fill(0);
  }

  TKind Kind;
  TKind Declared;  // the field's own kind, before any turn to QVariants
  int Storage;     // the QVariant type its typed values have
  const QtPrivate::QMetaTypeInterface *StorageIface;
  std::vector<quint64> Nulls;  // one bit per slot, set for NULL
  std::vector<qint64> Integers;
  std::vector<double> Floats;
  std::vector<QDateTime> DateTimes;  // a local date-time is eight bytes, held inline
  // True while texts are Codes into Words, false once they are Spans of Units. ToPool clears it
  // and nothing in the column sets it again.
  bool Dictionary = true;
  // A NULL slot holds 0, which is also the first word's code, so the NULL bit must be asked first.
  std::vector<quint32> Codes;
  std::vector<QString> Words;
  // Words by text, for values given as QStrings; made up to date (WordIndexed of the words)
  // only when one is looked up, so a reader's load never hashes its words twice.
  QHash<QString, quint32> WordIndex;
  size_t WordIndexed = 0;
  // Rows read from a server share one string per repeated value: its address finds the
  // code before any hashing. Entries are code + 1, checked against Words.
  std::array<quint32, 256> Recent;
  size_t Texts = 0;  // non-NULL texts pushed while a dictionary
  // Start shifted left by 24, plus the length: 3 units from unit 10 give 10 * 16777216 + 3 =
  // 167772163.
  std::vector<quint64> Spans;
  // Only appended to: a text assigned over another gets a new span, and the old units stay where
  // they are.
  std::vector<char16_t> Units;
  // Used for ckVariant alone; a NULL is then a null QVariant and Nulls is empty.
  std::vector<QVariant> Values;
  // Running total of the numbers pushed. SumKept turns false, for good, when a cell is assigned, a
  // non-NULL is popped or the column turns to QVariants; Total then refuses to answer.
  long double Sum = 0;
  bool SumKept = true;
  // The dictionary's words by their UTF-8 bytes, while a reader fills the column: a repeated
  // text is found without decoding it. Keys index ByteText; ByteSlots holds key + 1 (open
  // addressing, a power of two long, at most half full). Words added from QStrings are
  // keyed by their encoding before the next lookup (ByteIndexed of them so far).
  struct TByteKey {
    size_t Start;
    size_t Length;
    quint32 Code;
  };
  std::vector<TByteKey> ByteKeys;
  std::vector<quint32> ByteSlots;
  std::string ByteText;
  size_t ByteIndexed = 0;
  size_t ByteAbove = 0;  // key + 1 of the text before, 0 for none

  // Slot 70 is bit 6 of word 1. This holds for typed columns only, as ToVariant empties Nulls.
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
    // Rounded up to whole words: 65 slots need 2.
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
    ShrinkLoose(Nulls);
    ShrinkLoose(Integers);
    ShrinkLoose(Floats);
    ShrinkLoose(DateTimes);
    ShrinkLoose(Codes);
    ShrinkLoose(Words);
    ShrinkLoose(Spans);
    ShrinkLoose(Units);
    ShrinkLoose(Values);
    // The byte index serves loading only. If more UTF-8 arrives later, CodeOfUtf8 builds it again
    // from Words.
    DropByteIndex();
  }

  // The two counters must go back to 0 with the tables: ByteAbove points into ByteKeys, and
  // ByteIndexed claims that the first words have keys.
  void DropByteIndex() {
    ByteKeys = {};
    ByteSlots = {};
    ByteText = {};
    ByteIndexed = 0;
    ByteAbove = 0;
  }

  bool SameBytes(const TByteKey &key, const char *utf8, size_t length) const {
    if (key.Length != length)
      return false;
    const char *word = ByteText.data() + key.Start;
    // Two eight-byte words cover 8 to 16 bytes without a gap; a longer text would have an unread
    // middle and a shorter one would be read past its end.
    if (length > 16 || length < 8)
      return std::memcmp(word, utf8, length) == 0;
    // Sites, operators and plates: two overlapping eight-byte words, compared inline.
    quint64 a, b, c, d;
    // For 10 bytes these cover bytes 0 to 7 and 2 to 9.
    std::memcpy(&a, word, 8);
    std::memcpy(&b, utf8, 8);
    std::memcpy(&c, word + length - 8, 8);
    std::memcpy(&d, utf8 + length - 8, 8);
    return a == b && c == d;
  }

  // Adds a key without looking for an equal one, so the caller must have found the bytes missing.
  // It also becomes ByteAbove, the first key tried for the next text.
  void AddByteKey(const char *utf8, size_t length, size_t hash, quint32 code) {
    if ((ByteKeys.size() + 1) * 2 > ByteSlots.size()) {
      // With 64 slots the 33rd key doubles the table to 128, and all older keys are placed anew,
      // since their positions depend on the size. Keeping half the slots free also makes sure that
      // each probe meets an empty one and ends.
      ByteSlots.assign(ByteSlots.empty() ? 64 : ByteSlots.size() * 2, 0);
      const size_t mask = ByteSlots.size() - 1;
      for (size_t k = 0; k < ByteKeys.size(); ++k) {
        size_t i = HashBytes(ByteText.data() + ByteKeys[k].Start, ByteKeys[k].Length) & mask;
        while (ByteSlots[i])
          i = (i + 1) & mask;
        ByteSlots[i] = static_cast<quint32>(k + 1);
      }
    }
    const size_t mask = ByteSlots.size() - 1;
    size_t i = hash & mask;
    while (ByteSlots[i])
      i = (i + 1) & mask;
    ByteKeys.push_back({ByteText.size(), length, code});
    ByteText.append(utf8, length);
    ByteSlots[i] = static_cast<quint32>(ByteKeys.size());
    ByteAbove = ByteKeys.size();
  }

  // Finds or makes the code of a text by its bytes. It tries the text before, then the byte table,
  // and decodes only bytes it has not met.
  quint32 CodeOfUtf8(const char *utf8, size_t length) {
    // Runs of one value down a column end here, without hashing.
    if (ByteAbove && SameBytes(ByteKeys[ByteAbove - 1], utf8, length))
      return ByteKeys[ByteAbove - 1].Code;
    // Gives keys to words that CodeOf added from QStrings; otherwise their bytes would look new
    // and the word would be added twice.
    for (; ByteIndexed < Words.size(); ++ByteIndexed) {
      const QByteArray bytes = Words[ByteIndexed].toUtf8();
      AddByteKey(bytes.constData(), size_t(bytes.size()), HashBytes(bytes.constData(), size_t(bytes.size())),
                 static_cast<quint32>(ByteIndexed));
    }
    const size_t hash = HashBytes(utf8, length);
    // An empty table has no slot to probe, and its size less one would be no usable mask.
    if (!ByteSlots.empty()) {
      const size_t mask = ByteSlots.size() - 1;
      for (size_t i = hash & mask; ByteSlots[i]; i = (i + 1) & mask) {
        const TByteKey &key = ByteKeys[ByteSlots[i] - 1];
        if (SameBytes(key, utf8, length)) {
          ByteAbove = ByteSlots[i];
          return key.Code;
        }
      }
    }
    // New bytes of UTF-8 are a new word; bytes that are not UTF-8 may decode to a word some
    // other bytes gave.
    QString text = Utf8Text::Decode(utf8, static_cast<qsizetype>(length));
    quint32 code = std::numeric_limits<quint32>::max();
    if (!IsUtf8(utf8, length)) {
      SyncWordIndex();
      const auto it = WordIndex.constFind(text);
      if (it != WordIndex.constEnd())
        code = *it;
    }
    if (code == std::numeric_limits<quint32>::max()) {
      code = static_cast<quint32>(Words.size());
      Words.push_back(std::move(text));
      // The new word gets its key from the call below, with the bytes as they came, so the loop
      // above must not key it again.
      ByteIndexed = Words.size();
    }
    // The key is added even when the word existed already: several byte forms can share one code.
    AddByteKey(utf8, length, hash, code);
    return code;
  }

  // Leading ASCII is skipped, so a text of ASCII alone, or an empty one, passes without the full
  // check.
  static bool IsUtf8(const char *bytes, size_t length) {
    size_t i = 0;
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80)
      ++i;
    return i == length || QUtf8StringView(bytes + i, static_cast<qsizetype>(length - i)).isValidUtf8();
  }

  void SyncWordIndex() {
    for (; WordIndexed < Words.size(); ++WordIndexed)
      WordIndex.insert(Words[WordIndexed], static_cast<quint32>(WordIndexed));
  }

  // The units of UTF-8 bytes appended to the pool: ASCII (keys, paths) widened in place.
  quint64 SpanOfUtf8(const char *utf8, size_t length) {
    size_t i = 0;
    while (i < length && static_cast<unsigned char>(utf8[i]) < 0x80)
      ++i;
    // Only ASCII bytes equal their UTF-16 units, so one byte from 0x80 up sends the whole text
    // through Decode. Callers check SpanFits first.
    if (i < length)
      return SpanOf(Utf8Text::Decode(utf8, static_cast<qsizetype>(length)));
    const size_t start = Units.size();
    Units.resize(start + length);
    char16_t *out = Units.data() + start;
    for (i = 0; i < length; ++i)
      out[i] = static_cast<unsigned char>(utf8[i]);
    return quint64(start) << 24 | quint64(length);
  }

  // Works on the last word of Nulls, so slots must come in order; slot 64 starts the second word.
  void NullBit(size_t slot, bool null) {
    if ((slot & 63) == 0)
      Nulls.push_back(0);
    if (null)
      Nulls.back() |= quint64(1) << (slot & 63);
  }

  // A placeholder value goes in with the NULL, so that an index into the value vector is still the
  // slot.
  void PushNull(size_t slot) {
    if (Kind == ckVariant) {
      Values.emplace_back();
      return;
    }
    NullBit(slot, true);
    switch (Kind) {
    case ckInteger: Integers.push_back(0); break;
    case ckFloat: Floats.push_back(0.0); break;
    case ckDateTime: DateTimes.emplace_back(); break;
    case ckText: Dictionary ? Codes.push_back(0) : Spans.push_back(0); break;
    case ckVariant: break;
    }
  }

  // A value of another kind than the column's goes through Push, which turns the column to
  // QVariants: an integer pushed to a ckFloat column does that, it is not converted.
  void PushInteger(qint64 value, size_t slot) {
    if (Kind != ckInteger)
      return Push(QVariant(value), slot);
    NullBit(slot, false);
    Integers.push_back(value);
    Sum += static_cast<long double>(value);
  }

  void PushFloat(double value, size_t slot) {
    if (Kind != ckFloat)
      return Push(QVariant(value), slot);
    NullBit(slot, false);
    Floats.push_back(value);
    Sum += value;
  }

  void PushDateTime(QDateTime &&value, size_t slot) {
    if (Kind != ckDateTime)
      return Push(QVariant(value), slot);
    NullBit(slot, false);
    DateTimes.push_back(std::move(value));
  }

  void PushUtf8(const char *utf8, size_t length, size_t slot) {
    // A pool span takes at most as many units as there are bytes.
    if (Kind != ckText || (!Dictionary && !SpanFits(Units.size(), static_cast<qsizetype>(length))))
      return Push(QVariant(Utf8Text::Decode(utf8, static_cast<qsizetype>(length))), slot);
    NullBit(slot, false);
    if (!Dictionary) {
      Spans.push_back(SpanOfUtf8(utf8, length));
      return;
    }
    Codes.push_back(CodeOfUtf8(utf8, length));
    // The dictionary is given up at text 256 if no value has repeated, from text 1024 on whenever
    // more than half the texts are different words, or when it holds over a million words. The
    // code for this slot is already pushed, hence slot + 1.
    if (++Texts >= kFirstLook && ((Texts == kFirstLook && Words.size() == Texts) ||
                                  (Texts >= kTrialWords && Words.size() * 2 > Texts) || Words.size() > kMaxWords))
      ToPool(slot + 1);
  }

  // Finds the code first by the string's address, then by its text, and adds the word if both
  // fail.
  quint32 CodeOf(const QString &text) {
    const size_t h = (reinterpret_cast<quintptr>(text.constData()) >> 4) & 255;
    const quint32 recent = Recent[h];
    if (recent) {
      const QString &word = Words[recent - 1];
      // Different addresses can share an entry of Recent, so both address and length are checked
      // against the word itself.
      if (word.constData() == text.constData() && word.size() == text.size())
        return recent - 1;
    }
    SyncWordIndex();
    const auto it = WordIndex.constFind(text);
    quint32 code;
    if (it != WordIndex.constEnd()) {
      code = *it;
    } else {
      code = static_cast<quint32>(Words.size());
      Words.push_back(text);
      WordIndex.insert(text, code);
      // SyncWordIndex has just indexed the older words and the new one is inserted here, so the
      // whole list counts as indexed.
      WordIndexed = Words.size();
    }
    // Only a string the dictionary holds is remembered by address: it cannot be freed and
    // its address reused while remembered.
    if (Words[code].constData() == text.constData())
      Recent[h] = code + 1;
    return code;
  }

  // Callers check SpanFits first. The text must not be a view into Units, as the insert may move
  // that memory.
  quint64 SpanOf(QStringView text) {
    const auto start = static_cast<quint64>(Units.size());
    const auto length = static_cast<quint64>(text.size());
    Units.insert(Units.end(), text.utf16(), text.utf16() + text.size());
    return start << 24 | length;
  }

  static bool SpanFits(size_t start, qsizetype length) {
    return quint64(length) <= kMaxSpanLength && quint64(start) + quint64(length) <= kMaxSpanStart;
  }

  // For text columns, and only after a NULL check: the code 0 of a NULL slot stands for another
  // text, or for none if no word exists. The view lasts until Words or Units changes.
  QStringView Text(size_t slot) const {
    if (Dictionary)
      return QStringView(Words[Codes[slot]]);
    const quint64 span = Spans[slot];
    return QStringView(Units.data() + (span >> 24), static_cast<qsizetype>(span & kMaxSpanLength));
  }

  // A dictionary text shares the word's string, while a pool text is built anew at each call.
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

  // Pushes a typed value that fits; false (nothing pushed) when the column must hold
  // QVariants instead. Read on every cell of a load, so the checks stay inline.
  bool PushTyped(const QVariant &v, size_t slot) {
    const QVariant::Private &d = v.data_ptr();
    const QtPrivate::QMetaTypeInterface *iface = d.typeInterface();
    bool null;
    // A QVariant without a type is a NULL for any column; a typed null is taken only if its type
    // is the column's own.
    if (!iface)
      null = true;
    else if (iface == StorageIface)
      null = d.is_null;
    else if (v.typeId() == Storage)  // the same type through another interface
      null = d.is_null;
    else
      return false;
    const void *data = v.constData();
    // Tested before the NULL bit is written, because a refusal must leave the column untouched for
    // ToVariant.
    if (Kind == ckText && !null && !Dictionary &&
        !SpanFits(Units.size(), static_cast<const QString *>(data)->size()))
      return false;
    if ((slot & 63) == 0)
      Nulls.push_back(0);
    if (null)
      Nulls.back() |= quint64(1) << (slot & 63);
    switch (Kind) {
    case ckInteger:
      Integers.push_back(null ? 0 : *static_cast<const qint64 *>(data));
      Sum += static_cast<long double>(Integers.back());
      break;
    case ckFloat:
      Floats.push_back(null ? 0.0 : *static_cast<const double *>(data));
      if (!null)
        Sum += Floats.back();
      break;
    case ckDateTime:
      if (null)
        DateTimes.emplace_back();
      else
        DateTimes.push_back(*static_cast<const QDateTime *>(data));
      break;
    case ckText:
      if (Dictionary) {
        Codes.push_back(null ? 0 : CodeOf(*static_cast<const QString *>(data)));
        // The same test as in PushUtf8. If the column changes form here, this slot's value goes
        // with it, so the answer is still true and Push adds nothing more.
        if (!null && ++Texts >= kFirstLook &&
            ((Texts == kFirstLook && Words.size() == Texts) ||
             (Texts >= kTrialWords && Words.size() * 2 > Texts) || Words.size() > kMaxWords))
          ToPool(slot + 1);
      } else {
        Spans.push_back(null ? 0 : SpanOf(*static_cast<const QString *>(data)));
      }
      break;
    case ckVariant: break;
    }
    return true;
  }

  // Returns false with nothing changed if the value does not fit the typed form. Any null fits,
  // whatever its type.
  bool AssignTyped(size_t slot, const QVariant &v) {
    const bool null = v.isNull();
    if (!null && v.typeId() != StorageType(Kind))
      return false;
    if (Kind == ckText && !null && !Dictionary &&
        !SpanFits(Units.size(), static_cast<const QString *>(v.constData())->size()))
      return false;
    SetNull(slot, null);
    // The old value is not subtracted; the sum is simply no longer kept.
    SumKept = false;
    switch (Kind) {
    case ckInteger: Integers[slot] = null ? 0 : *static_cast<const qint64 *>(v.constData()); break;
    case ckFloat: Floats[slot] = null ? 0.0 : *static_cast<const double *>(v.constData()); break;
    case ckDateTime: DateTimes[slot] = null ? QDateTime() : *static_cast<const QDateTime *>(v.constData()); break;
    case ckText:
      if (Dictionary) {
        Codes[slot] = null ? 0 : CodeOf(*static_cast<const QString *>(v.constData()));
        // Codes has an entry for every slot here, so its size is the number of slots to move.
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

  // Moves the first slots texts, all that Codes holds, from the dictionary to the pool. The result
  // is true even if they end up as QVariants, because the values are kept either way.
  bool ToPool(size_t slots) {
    std::vector<quint64> spans;
    spans.reserve(Codes.capacity());
    size_t units = 0;
    for (size_t slot = 0; slot < slots; ++slot)
      if (!IsNull(slot))
        units += static_cast<size_t>(Words[Codes[slot]].size());
    // Twice the units counted so far, to leave room for the rows that follow.
    Units.reserve(units * 2);
    for (size_t slot = 0; slot < slots; ++slot) {
      if (IsNull(slot)) {
        spans.push_back(0);
        continue;
      }
      const QString &word = Words[Codes[slot]];
      // Nothing of the dictionary has been dropped yet, so ToVariant can still read each text
      // through Codes and Words; it also clears the half-filled pool.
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
    WordIndexed = 0;
    // These entries are codes into the words just dropped.
    Recent.fill(0);
    DropByteIndex();
    return true;
  }

  // Rebuilds the column as QVariants. Each value is read with Get before Kind changes and the
  // typed vectors go, since Get chooses by Kind.
  void ToVariant(size_t slots) {
    SumKept = false;
    std::vector<QVariant> values;
    // Takes over the room reserved for the typed values, so a load under way need not grow the
    // vector again.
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
    WordIndexed = 0;
    Spans = {};
    Units = {};
    DropByteIndex();
  }

  void Push(const QVariant &v, size_t slot) {
    if (Kind != ckVariant && PushTyped(v, slot))
      return;
    // This slot has not been pushed yet, so only the slots before it are converted; Assign
    // converts all of them.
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
    // A NULL added nothing to the sum, so popping one leaves it right.
    if (Kind == ckVariant || !IsNull(slot))
      SumKept = false;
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

// Defaulted here, where TColumn is complete, because the unique_ptrs must be able to delete their
// columns.
TColumnStore::TColumnStore() = default;
TColumnStore::~TColumnStore() = default;
TColumnStore::TColumnStore(TColumnStore &&) noexcept = default;
TColumnStore &TColumnStore::operator=(TColumnStore &&) noexcept = default;

void TColumnStore::Reset(const std::vector<TFieldType> &types) {
  FColumns.clear();
  FSlots = 0;
  for (TFieldType type : types)
    FColumns.push_back(std::make_unique<TColumn>(KindOf(type)));
}

// Keeps the fields but not the form: a column that had turned to QVariants starts again as its
// declared kind, and a text column as a dictionary.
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

// A short row is filled up with NULLs, and values beyond the last column are ignored. FSlots goes
// up only after all columns have their cell, as each push takes it as the slot.
void TColumnStore::AppendRow(const TRow &row) {
  static const QVariant null;
  for (size_t f = 0; f < FColumns.size(); ++f)
    FColumns[f]->Push(f < row.size() ? row[f] : null, FSlots);
  ++FSlots;
}

// Appends many rows, on several threads when that pays. If release is given, its values are
// dropped as soon as they are stored; it may be the same vector as rows, as in OfRows, and must
// have at least as many.
void TColumnStore::AppendRows(const std::vector<TRow> &rows, std::vector<TRow> *release) {
  static const QVariant null;
  const size_t n = rows.size();
  const size_t width = FColumns.size();
  const size_t first = FSlots;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // One core is left for the calling thread: 8 cores and 10 columns give 4 workers, 3 cores give
  // 2, and 2 cores give 1, which means no threads.
  const size_t workers = std::min<size_t>({4, cores > 2 ? cores - 1 : 1, width});
  if (n < 65536 || workers < 2) {
    for (size_t i = 0; i < n; ++i) {
      const TRow &row = rows[i];
      for (size_t f = 0; f < width; ++f)
        FColumns[f]->Push(f < row.size() ? row[f] : null, first + i);
      if (release)
        TRow().swap((*release)[i]);
    }
    FSlots += n;
    return;
  }
  // Each worker takes a run of neighbouring columns, which sit in the same part of every
  // row, and lets go of the values it has stored there: a text shared down a column is then
  // released by one thread only. This thread frees the rows all workers are through with.
  constexpr size_t kBlock = 2048;
  // How many rows each worker is through with; the calling thread frees no row beyond the
  // smallest.
  std::vector<std::atomic<size_t>> done(workers);
  std::vector<std::exception_ptr> errors(workers);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t t = 0; t < workers; ++t) {
    done[t].store(0);
    threads.emplace_back([&, t] {
      // With 10 columns and 4 workers the runs are 0-1, 2-4, 5-6 and 7-9. They never overlap, so
      // each column is touched by one thread and needs no lock.
      const size_t from = t * width / workers, to = (t + 1) * width / workers;
      try {
        for (size_t start = 0; start < n && !failed.load(std::memory_order_relaxed); start += kBlock) {
          const size_t end = std::min(n, start + kBlock);
          for (size_t i = start; i < end; ++i) {
            const TRow &row = rows[i];
            // A row may end before or inside this worker's run, and the loop with max below pushes
            // NULLs for the columns it lacks.
            const size_t stop = std::min(to, row.size());
            for (size_t f = from; f < stop; ++f)
              FColumns[f]->Push(row[f], first + i);
            for (size_t f = std::max(from, stop); f < to; ++f)
              FColumns[f]->Push(null, first + i);
            if (release)
              for (size_t f = from; f < stop; ++f)
                (*release)[i][f] = QVariant();
          }
          // Pairs with the acquire load below: once this count is seen, the worker's access to
          // those rows is over and they can be freed.
          done[t].store(end, std::memory_order_release);
        }
      } catch (...) {
        errors[t] = std::current_exception();
        failed.store(true);
      }
      // Also reached after an exception, so the calling thread is not left waiting for this
      // worker's count.
      done[t].store(n, std::memory_order_release);
    });
  }
  size_t freed = 0;
  while (release && freed < n && !failed.load()) {
    size_t limit = n;
    for (size_t t = 0; t < workers; ++t)
      limit = std::min(limit, done[t].load(std::memory_order_acquire));
    // No row has become free since the last look, so the other threads get the processor.
    if (limit == freed) {
      std::this_thread::yield();
      continue;
    }
    for (; freed < limit; ++freed)
      TRow().swap((*release)[freed]);
  }
  // All threads are joined before an error is rethrown, since destroying a std::thread that is
  // still joinable ends the program.
  for (std::thread &thread : threads)
    thread.join();
  for (const std::exception_ptr &error : errors)
    if (error)
      std::rethrow_exception(error);
  FSlots += n;
}

void TColumnStore::AppendNullRow() {
  static const QVariant null;
  for (auto &c : FColumns)
    c->Push(null, FSlots);
  ++FSlots;
}

// This and the pushes below fill one cell of the row at FSlots without raising it. A column pushed
// twice for one row would be out of step with the others.
void TColumnStore::PushNull(int field) { FColumns[static_cast<size_t>(field)]->PushNull(FSlots); }

void TColumnStore::PushInteger(int field, qint64 value) {
  FColumns[static_cast<size_t>(field)]->PushInteger(value, FSlots);
}

void TColumnStore::PushFloat(int field, double value) {
  FColumns[static_cast<size_t>(field)]->PushFloat(value, FSlots);
}

void TColumnStore::PushDateTime(int field, QDateTime value) {
  FColumns[static_cast<size_t>(field)]->PushDateTime(std::move(value), FSlots);
}

void TColumnStore::PushUtf8(int field, const char *utf8, qsizetype length) {
  FColumns[static_cast<size_t>(field)]->PushUtf8(utf8, static_cast<size_t>(length), FSlots);
}

void TColumnStore::PushValue(int field, const QVariant &value) {
  FColumns[static_cast<size_t>(field)]->Push(value, FSlots);
}

// The new column is complete before it replaces the old one, so an exception on the way leaves the
// old in place. Slots without a value become NULL.
void TColumnStore::ReplaceColumn(int field, TFieldType type, const std::vector<QVariant> &values) {
  auto column = std::make_unique<TColumn>(KindOf(type));
  column->Reserve(FSlots);
  static const QVariant null;
  for (size_t slot = 0; slot < FSlots; ++slot)
    column->Push(slot < values.size() ? values[slot] : null, slot);
  FColumns[static_cast<size_t>(field)] = std::move(column);
}

TColumnStore TColumnStore::OfRows(const std::vector<TFieldDef> &fields, std::vector<TRow> &&rows) {
  std::vector<TFieldType> types;
  types.reserve(fields.size());
  for (const TFieldDef &f : fields)
    types.push_back(f.DataType);
  TColumnStore store;
  store.Reset(types);
  store.Reserve(rows.size());
  // Passing the rows as release too lets their memory go while the columns grow, so the data is
  // not held twice in full.
  store.AppendRows(rows, &rows);
  rows.clear();
  rows.shrink_to_fit();
  return store;
}

TColumnStore TColumnStore::Copy() const {
  TColumnStore copy;
  copy.FSlots = FSlots;
  copy.FColumns.reserve(FColumns.size());
  // The vectors are copied while QStrings share their text with the original, so the addresses
  // kept in Recent still match in the copy.
  for (const auto &c : FColumns)
    copy.FColumns.push_back(std::make_unique<TColumn>(*c));
  return copy;
}

void TColumnStore::RemoveLastRow() {
  if (FSlots == 0)
    return;
  // Lowered first, so that FSlots is the index of the row to take away.
  --FSlots;
  for (auto &c : FColumns)
    c->PopBack(FSlots);
}

// Overwrites all columns of an existing slot; those the row does not reach become NULL.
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
  // A column of QVariants has no NULL bits, so the value itself is asked.
  return c.Kind == ckVariant ? c.Values[slot].isNull() : c.IsNull(slot);
}

bool TColumnStore::Same(size_t slot, const TRow &row) const {
  if (row.size() != FColumns.size())
    return false;
  for (size_t f = 0; f < row.size(); ++f) {
    const QVariant v = FColumns[f]->Get(slot);
    // NULLs are compared first, so a NULL equals only another NULL and never a zero or an empty
    // text.
    if (v.isNull() != row[f].isNull())
      return false;
    if (!v.isNull() && v != row[f])
      return false;
  }
  return true;
}

TColumnStore::TKind TColumnStore::Kind(int field) const { return FColumns[static_cast<size_t>(field)]->Kind; }

// Only for a column whose Kind is ckInteger, as the vector is empty otherwise. A NULL reads as 0,
// so callers ask IsNull first, as RowMatches does; Float works alike.
qint64 TColumnStore::Integer(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Integers[slot];
}

double TColumnStore::Float(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Floats[slot];
}

// The reference lasts until the column next changes.
const QDateTime &TColumnStore::DateTime(size_t slot, int field) const {
  const TColumn &c = *FColumns[static_cast<size_t>(field)];
  return c.Kind == ckDateTime ? c.DateTimes[slot] : kNoDateTime;
}

// Gives the sum without a pass over the rows. On false, sum is left untouched and the caller has
// to add up the values itself; a numeric column with only NULLs gives 0 and true.
bool TColumnStore::Total(int field, long double &sum) const {
  const TColumn &c = *FColumns[static_cast<size_t>(field)];
  if (!c.SumKept || (c.Kind != ckInteger && c.Kind != ckFloat))
    return false;
  sum = c.Sum;
  return true;
}

QStringView TColumnStore::Text(size_t slot, int field) const {
  return FColumns[static_cast<size_t>(field)]->Text(slot);
}

// Gives the dictionary's own string without a copy, or nullptr when the texts are in the pool or
// the column holds no text. As with Text, NULL must be ruled out first, and the pointer lasts only
// until Words changes.
const QString *TColumnStore::Word(size_t slot, int field) const {
  const TColumn &c = *FColumns[static_cast<size_t>(field)];
  return c.Kind == ckText && c.Dictionary ? &c.Words[c.Codes[slot]] : nullptr;
}

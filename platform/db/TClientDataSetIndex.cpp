/*
 * Decides which slots FView shows and in what order. RebuildView collects the live slots the
 * filter accepts, and ApplyIndex sorts them by packed keys, by records carrying their keys, or by
 * CompareSlots, depending on row count and key width. The three agree on order, NULLs last and
 * ties by slot number, because PlaceRow later moves single rows using CompareSlots alone. Code
 * that replaces FView must also reset FPosValidTo and find FCur again, since both refer to view
 * positions.
 */
#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/db/DataSetValues.h"
#include "platform/db/TPackedKeySort.h"

#include <algorithm>
#include <cstring>
#include <deque>

using namespace DataSetValues;

// --- filter and index --------------------------------------------------------------------

bool TClientDataSet::Accepts(qint32 slot) const {
  // The result starts as true, so a handler that leaves it alone keeps the row. FProbeSlot names
  // the row under test while the handler runs and returns to -1 even when it raises.
  if (!FFiltered || !OnFilterRecord)
    return true;
  bool accept = true;
  FProbeSlot = slot;
  try {
    OnFilterRecord(const_cast<TClientDataSet *>(this), accept);
  } catch (...) {
    FProbeSlot = -1;
    throw;
  }
  FProbeSlot = -1;
  return accept;
}

// Compares two values that are not NULL, which the caller must have checked. Typed columns are
// read directly, and just variant columns go through CompareValues.
int TClientDataSet::CompareStored(qint32 a, qint32 b, int i, TFieldType type) const {
  const auto sa = static_cast<size_t>(a), sb = static_cast<size_t>(b);
  switch (FStore.Kind(i)) {
  case TColumnStore::ckInteger: return Cmp(FStore.Integer(sa, i), FStore.Integer(sb, i));
  case TColumnStore::ckFloat: return Cmp(FStore.Float(sa, i), FStore.Float(sb, i));
  case TColumnStore::ckDateTime:
    return Cmp(DateTimeKeyOf(FStore.DateTime(sa, i)), DateTimeKeyOf(FStore.DateTime(sb, i)));
  case TColumnStore::ckText: return Sign(FStore.Text(sa, i).compare(FStore.Text(sb, i)));
  case TColumnStore::ckVariant: break;
  }
  return CompareValues(FStore.Value(sa, i), FStore.Value(sb, i), type);
}

int TClientDataSet::CompareSlots(qint32 a, qint32 b) const {
  for (const TIndexField &f : FIndexFields) {
    const TField *field = FindField(f.FieldName);
    if (!field)
      continue;
    const int i = field->Index();
    const bool na = FStore.IsNull(static_cast<size_t>(a), i), nb = FStore.IsNull(static_cast<size_t>(b), i);
    if (na || nb) {
      if (na && nb)
        continue;
      return na ? 1 : -1;  // NULLs last in both directions
    }
    const int c = CompareStored(a, b, i, field->DataType());
    if (c != 0)
      return f.Descending ? -c : c;
  }
  // Breaking ties by slot makes this a total order: two different slots never compare equal.
  // PlaceRow relies on that.
  return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {

// Sorting moves small records that carry their keys, so comparisons read memory in order
// instead of chasing each row: numbers become order-preserving integers, texts their first
// seven UTF-16 units and length, with the full text compared only when those tie.
struct TKeyLayout {
  int Word;  // first key word of this field in a record
  bool Text;
  bool Descending;
  // Marks this field in a record's Nulls. The bits are distinct for up to 32 fields, and
  // ApplyIndex sends longer lists to CompareSlots.
  quint32 NullBit;
};

inline int Cmp64(quint64 a, quint64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

inline quint64 NormDouble(double d) {
  if (d == 0)
    d = 0;  // -0.0 equals 0.0
  quint64 u;
  std::memcpy(&u, &d, sizeof u);
  return (u & 0x8000000000000000ULL) ? ~u : (u | 0x8000000000000000ULL);
}

inline quint64 NormInt(qint64 v) { return static_cast<quint64>(v) ^ 0x8000000000000000ULL; }

// The first unit lands in the highest bits, so comparing integers compares texts from the left.
// Positions past the end count as 0: "AB" packed to four units is 0x0041004200000000.
inline quint64 PackUnits(QStringView s, qsizetype from, int count) {
  quint64 k = 0;
  for (int i = 0; i < count; ++i) {
    const qsizetype at = from + i;
    k = (k << 16) | (at < s.size() ? s[at].unicode() : 0u);
  }
  return k;
}

template <int W> struct TSortRec {
  quint64 Key[W];
  quint32 Nulls;
  qint32 Slot;
};

template <int W>
void SortByRecords(std::vector<qint32> &view, const std::vector<TKeyLayout> &layout,
                   const std::vector<QStringView> &texts, size_t slotCount,
                   const std::function<void(qint32, quint64 *, quint32 &)> &fill) {
  std::vector<TSortRec<W>> recs(view.size());
  for (size_t i = 0; i < view.size(); ++i) {
    TSortRec<W> &r = recs[i];
    r.Slot = view[i];
    r.Nulls = 0;
    fill(r.Slot, r.Key, r.Nulls);
  }
  auto less = [&](const TSortRec<W> &a, const TSortRec<W> &b) {
    int textIndex = 0;
    for (const TKeyLayout &k : layout) {
      const quint32 na = a.Nulls & k.NullBit, nb = b.Nulls & k.NullBit;
      int c = 0;
      if (na | nb) {
        // When one side alone is NULL, a comes first exactly if b is the NULL one, whatever the
        // direction.
        if (!(na && nb))
          return nb != 0;  // NULLs last in both directions
      } else if (!k.Text) {
        c = Cmp64(a.Key[k.Word], b.Key[k.Word]);
      } else {
        c = Cmp64(a.Key[k.Word], b.Key[k.Word]);
        if (c == 0) {
          // The second word holds units five to seven in its upper 48 bits and the length in the
          // lower 16, so units are compared before lengths.
          const quint64 wa = a.Key[k.Word + 1], wb = b.Key[k.Word + 1];
          c = Cmp64(wa >> 16, wb >> 16);
          if (c == 0) {
            const quint64 la = wa & 0xFFFF, lb = wb & 0xFFFF;
            // Seven equal units decide nothing if both texts go on, so the full texts are
            // compared. Otherwise at least one has ended and the shorter sorts first, which also
            // separates a real zero unit from padding.
            if (la > 7 && lb > 7) {
              const size_t base = static_cast<size_t>(textIndex) * slotCount;
              const int full = texts[base + static_cast<size_t>(a.Slot)].compare(
                  texts[base + static_cast<size_t>(b.Slot)]);
              c = full < 0 ? -1 : (full > 0 ? 1 : 0);
            } else {
              c = Cmp64(la, lb);
            }
          }
        }
      }
      // Must advance on ties and double NULLs too, or the next text field would read this one's
      // block of texts.
      if (k.Text)
        ++textIndex;
      if (c != 0)
        return k.Descending ? c > 0 : c < 0;
    }
    return false;
  };
  // Stability keeps equal keys in their incoming order. Callers fill the view by ascending slot,
  // so ties end up as CompareSlots would put them.
  std::stable_sort(recs.begin(), recs.end(), less);
  for (size_t i = 0; i < view.size(); ++i)
    view[i] = recs[i].Slot;
}

}  // namespace

// Keys of up to 128 bits once packed (every two-field sort of a window: a site and a time,
// a site and a weight) go through a radix sort; wider keys take the comparison sort.
namespace {

// The key of a stored value that is not NULL, read from its typed column where it has one.
quint64 NumberKey(const TColumnStore &store, size_t slot, int field, TFieldType type) {
  switch (store.Kind(field)) {
  case TColumnStore::ckInteger: return NormInt(store.Integer(slot, field));
  case TColumnStore::ckFloat: return NormDouble(store.Float(slot, field));
  case TColumnStore::ckDateTime: return NormInt(DateTimeKeyOf(store.DateTime(slot, field)));
  case TColumnStore::ckText:
  case TColumnStore::ckVariant: break;
  }
  // Columns without a typed form are converted according to the field's declared type.
  const QVariant v = store.Value(slot, field);
  switch (type) {
  case TFieldType::ftFloat: return NormDouble(v.toDouble());
  case TFieldType::ftInteger: return NormInt(v.toLongLong());
  case TFieldType::ftDateTime: return NormInt(DateTimeKey(v));
  case TFieldType::ftString: break;
  }
  return 0;
}

// A text column's own units; a column of QVariants converts, kept alive in converted.
QStringView TextKey(const TColumnStore &store, size_t slot, int field, std::deque<QString> &converted) {
  if (store.Kind(field) == TColumnStore::ckText)
    return store.Text(slot, field);
  // A deque, because push_back leaves its existing elements in place and the views already
  // returned stay valid.
  converted.push_back(store.Value(slot, field).toString());
  return QStringView(converted.back());
}

bool TryPackedSort(const TColumnStore &store, std::vector<qint32> &view, const std::vector<TKeyLayout> &layout,
                   const std::vector<int> &fieldOf, const std::vector<TFieldType> &typeOf) {
  const size_t n = view.size();
  // Views of fewer than 64 rows are left to the sorts in ApplyIndex.
  if (n < 64)
    return false;
  TPackedKeySort sorter(n);
  // Declared outside the loop so that converted texts from each field live until Sort is done.
  std::deque<QString> converted;
  for (size_t k = 0; k < layout.size(); ++k) {
    const int column = fieldOf[k];
    std::vector<quint8> isNull(n);
    if (typeOf[k] == TFieldType::ftString) {
      std::vector<QStringView> texts(n);
      for (size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<size_t>(view[i]);
        if (store.IsNull(slot, column))
          isNull[i] = 1;
        else
          texts[i] = TextKey(store, slot, column, converted);
      }
      sorter.AddTextField(texts, std::move(isNull), layout[k].Descending);
    } else {
      std::vector<quint64> keys(n);
      for (size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<size_t>(view[i]);
        if (store.IsNull(slot, column))
          isNull[i] = 1;
        else
          keys[i] = NumberKey(store, slot, column, typeOf[k]);
      }
      sorter.AddNumberField(std::move(keys), std::move(isNull), layout[k].Descending);
    }
    // Tested after each field to stop as soon as the key is too wide. The view has not been
    // touched yet, so the caller can still sort it another way.
    if (!sorter.Fits())
      return false;
  }
  sorter.Sort(view);
  return true;
}

}  // namespace

// Sorts the slots already in FView without adding or dropping any. The packed sort is tried first,
// then records with inline keys; lists too long for a record fall back to CompareSlots.
void TClientDataSet::ApplyIndex() {
  if (FIndexFields.empty())
    return;
  const size_t slots = SlotCount();
  std::vector<TKeyLayout> layout;
  std::vector<int> fieldOf;
  std::vector<TFieldType> typeOf;
  int words = 0;
  int textFields = 0;
  for (const TIndexField &f : FIndexFields) {
    const TField *field = FieldByName(f.FieldName);
    const bool text = field->DataType() == TFieldType::ftString;
    // The modulo just keeps the shift in range; beyond 32 fields the bits repeat, and the record
    // sort is not used.
    layout.push_back({words, text, f.Descending, 1u << (layout.size() % 32)});
    fieldOf.push_back(field->Index());
    typeOf.push_back(field->DataType());
    // A text takes two words and anything else one. A text followed by an integer starts at words
    // 0 and 2, three in all, and is sorted by SortByRecords<3>.
    words += text ? 2 : 1;
    textFields += text;
  }
  if (TryPackedSort(FStore, FView, layout, fieldOf, typeOf))
    return;
  if (layout.size() > 32 || words > 8) {
    std::stable_sort(FView.begin(), FView.end(),
                     [this](qint32 a, qint32 b) { return CompareSlots(a, b) < 0; });
    return;
  }
  // Views of the texts by slot, one block per text field, for ties on the first units.
  std::vector<QStringView> texts(static_cast<size_t>(textFields) * slots);
  // Must outlive the sort, because texts holds views into these strings.
  std::deque<QString> converted;
  auto fill = [&](qint32 slot, quint64 *key, quint32 &nulls) {
    const auto s = static_cast<size_t>(slot);
    int textIndex = 0;
    for (size_t k = 0; k < layout.size(); ++k) {
      const int column = fieldOf[k];
      quint64 *w = key + layout[k].Word;
      if (FStore.IsNull(s, column)) {
        nulls |= layout[k].NullBit;
        w[0] = 0;
        if (layout[k].Text)
          w[1] = 0;
      } else if (typeOf[k] != TFieldType::ftString) {
        w[0] = NumberKey(FStore, s, column, typeOf[k]);
      } else {
        const QStringView text = TextKey(FStore, s, column, converted);
        texts[static_cast<size_t>(textIndex) * slots + s] = text;
        w[0] = PackUnits(text, 0, 4);
        // "ABCDE" gives 0x0041004200430044 in the first word and 0x0045000000000005 in the second.
        // Capping the length at 0xFFFF does no harm, since two texts longer than seven units are
        // compared in full.
        w[1] = (PackUnits(text, 4, 3) << 16) | static_cast<quint64>(std::min<qsizetype>(text.size(), 0xFFFF));
      }
      if (layout[k].Text)
        ++textIndex;
    }
  };
  switch (words) {
  case 1: SortByRecords<1>(FView, layout, texts, slots, fill); break;
  case 2: SortByRecords<2>(FView, layout, texts, slots, fill); break;
  case 3: SortByRecords<3>(FView, layout, texts, slots, fill); break;
  case 4: SortByRecords<4>(FView, layout, texts, slots, fill); break;
  case 5: SortByRecords<5>(FView, layout, texts, slots, fill); break;
  case 6: SortByRecords<6>(FView, layout, texts, slots, fill); break;
  case 7: SortByRecords<7>(FView, layout, texts, slots, fill); break;
  default: SortByRecords<8>(FView, layout, texts, slots, fill); break;
  }
}

void TClientDataSet::RebuildView(bool keepCurrent) {
  // Remembered by slot, because its row number means nothing in the new view.
  const qint32 current = keepCurrent && FCur >= 0 ? FView[static_cast<size_t>(FCur)] : -1;
  std::vector<qint32> view;
  view.reserve(SlotCount());
  for (size_t slot = 0; slot < SlotCount(); ++slot)
    if (FSlotState[slot] == ssAlive && Accepts(static_cast<qint32>(slot)))
      view.push_back(static_cast<qint32>(slot));
  // The filter has finished by now, so an exception from it leaves the old view in place. The old
  // view is kept aside in case sorting raises; FCur changes after both have succeeded.
  std::vector<qint32> old = std::move(FView);
  FView = std::move(view);
  try {
    ApplyIndex();
  } catch (...) {
    FView = std::move(old);
    throw;
  }
  FPosValidTo = 0;
  FViewOrdered = true;
  if (current >= 0) {
    const auto it = std::find(FView.begin(), FView.end(), current);
    // If the current row is no longer shown, the first row becomes current.
    FCur = it == FView.end() ? (FView.empty() ? -1 : 0) : static_cast<int>(it - FView.begin());
  } else {
    FCur = FView.empty() ? -1 : 0;
  }
}

// Called by Post once the row is stored, to restore filter and order for that one row without a
// full rebuild.
void TClientDataSet::PlaceRow(int row) {
  const qint32 slot = FView[static_cast<size_t>(row)];
  // A row the filter now rejects leaves the view but stays alive in the store, with its change
  // record intact.
  if (FFiltered && !Accepts(slot)) {
    FView.erase(FView.begin() + row);
    InvalidatePositions(row);
    if (FDisableCount == 0 && !FDataSources.empty()) {
      const TRow values = StoredRow(slot);
      Notify([&](TDataSource *ds) { Q_EMIT ds->RowRemoved(row, values); });
    }
    if (FView.empty()) {
      FCur = -1;
      FBof = FEof = true;
    } else {
      FCur = std::min(row, RowCount() - 1);
    }
    return;
  }
  if (FIndexFields.empty())
    return;
  const int n = RowCount();
  // Checking the two neighbours is enough, since the rest of the view is already in order.
  const bool inOrder = (row == 0 || CompareSlots(FView[static_cast<size_t>(row - 1)], slot) < 0) &&
                       (row == n - 1 || CompareSlots(slot, FView[static_cast<size_t>(row + 1)]) < 0);
  if (inOrder)
    return;
  // Removed before the search, because lower_bound needs an ordered range. The position found is
  // then also the final one: row 2 of 5 moving to the end finds 4 among the remaining four rows
  // and ends as row 4.
  FView.erase(FView.begin() + row);
  const auto it = std::lower_bound(FView.begin(), FView.end(), slot,
                                   [this](qint32 a, qint32 b) { return CompareSlots(a, b) < 0; });
  const int to = static_cast<int>(it - FView.begin());
  FView.insert(it, slot);
  // Rows before the smaller position did not move, so their cached positions still hold.
  InvalidatePositions(std::min(row, to));
  FCur = to;
  Notify([row, to](TDataSource *ds) { Q_EMIT ds->RowMoved(row, to); });
}

std::vector<TIndexField> TClientDataSet::ParseIndexFields(const QString &fields,
                                                          const QString &descFields) const {
  const QStringList desc = SplitNames(descFields);
  std::vector<TIndexField> out;
  // A name in descFields that is missing from fields has no effect.
  for (const QString &name : SplitNames(fields))
    out.push_back({name, desc.contains(name, Qt::CaseInsensitive)});
  return out;
}

QString TClientDataSet::IndexFieldNames() const {
  // A named index reports no field list here. For other sorts the list carries no direction, and
  // SetIndexFieldNames reads every name as ascending.
  if (!FIndexName.isEmpty())
    return QString();
  QStringList names;
  for (const TIndexField &f : FIndexFields)
    names << f.FieldName;
  return names.join(QLatin1Char(';'));
}

void TClientDataSet::SetIndexFieldNames(const QString &names) {
  SetIndexFields(ParseIndexFields(names, QString()));
}

void TClientDataSet::SetIndexFields(const std::vector<TIndexField> &fields) {
  if (Active()) {
    // Looked up just to fail on an unknown name, before the open edit is ended or the old index
    // replaced.
    for (const TIndexField &f : fields)
      FieldByName(f.FieldName);
    CheckBrowseMode();
  }
  FIndexFields = fields;
  FIndexName.clear();
  if (!Active())
    return;
  const qint32 current = FCur >= 0 ? FView[static_cast<size_t>(FCur)] : -1;
  if (!FFiltered) {
    FView.clear();
    for (size_t slot = 0; slot < SlotCount(); ++slot)
      if (FSlotState[slot] == ssAlive)
        FView.push_back(static_cast<qint32>(slot));
  } else {
    // The rows now shown are marked and collected again in slot order, which avoids running the
    // filter and gives the sort the order its ties depend on. A view of 7, 2, 5 becomes 2, 5, 7.
    std::vector<quint8> shown(SlotCount(), 0);
    for (qint32 s : FView)
      shown[static_cast<size_t>(s)] = 1;
    FView.clear();
    for (size_t slot = 0; slot < SlotCount(); ++slot)
      if (shown[slot])
        FView.push_back(static_cast<qint32>(slot));
  }
  ApplyIndex();
  FPosValidTo = 0;
  FViewOrdered = true;
  // The order changes but not the set of rows, so the same row stays current under a new number.
  if (current >= 0)
    FCur = static_cast<int>(std::find(FView.begin(), FView.end(), current) - FView.begin());
  Notify([this](TDataSource *ds) {
    Q_EMIT ds->OrderChanged();
    Q_EMIT ds->CurrentChanged(FCur);
    Q_EMIT ds->DataChange(nullptr);
  });
}

void TClientDataSet::AddIndex(const QString &name, const QString &fields, const QString &descFields) {
  if (name.trimmed().isEmpty())
    throw Exception(PrefixOf(this) + QStringLiteral("索引名称不能为空"));
  // Names are trimmed and lowercased, so lookups ignore case, and adding a known name replaces its
  // definition. A sort in use has its own copy in FIndexFields and is unaffected until the index
  // is selected again.
  FIndexes.insert(name.trimmed().toLower(), ParseIndexFields(fields, descFields));
}

void TClientDataSet::DeleteIndex(const QString &name) {
  const QString key = name.trimmed().toLower();
  // Dropping the index in use first returns the view to slot order.
  if (FIndexName.toLower() == key)
    SetIndexFields({});
  FIndexes.remove(key);
}

void TClientDataSet::SetIndexName(const QString &name) {
  if (name.trimmed().isEmpty()) {
    SetIndexFields({});
    return;
  }
  const auto it = FIndexes.constFind(name.trimmed().toLower());
  if (it == FIndexes.constEnd())
    throw Exception(PrefixOf(this) + QStringLiteral("找不到索引 \"%1\"").arg(name));
  SetIndexFields(*it);
  // Set last, because SetIndexFields clears the name.
  FIndexName = name.trimmed();
}

void TClientDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    FFiltered = filtered;
    return;
  }
  CheckBrowseMode();
  // Passing true while already filtered goes on and runs the filter again, which picks up changed
  // conditions.
  if (!filtered && !FFiltered)
    return;
  DoEvent(BeforeScroll);
  const bool was = FFiltered;
  // Set before the rebuild because Accepts reads it, and put back if the rebuild raises, so that
  // flag and view still match.
  FFiltered = filtered;
  try {
    RebuildView(false);
  } catch (...) {
    FFiltered = was;
    throw;
  }
  FBof = true;
  FEof = FView.empty();
  NotifyReset();
  DoEvent(AfterScroll);
}


/*
 * Moves a dataset's cursor, finds records by field values and turns bookmarks into rows. FView
 * lists slot numbers in row order, FCur is a row in it (-1 when it is empty), and FStore holds the
 * values by slot. A move calls CheckBrowseMode, fires BeforeScroll, changes FCur and the flags
 * FBof and FEof, and then fires AfterScroll, whose handlers so see the finished state. Searches go
 * through LocateRow; bookmarks go through RowOfBookmark and PositionOf, which finds the row of a
 * slot.
 */
#include "platform/db/TClientDataSet.h"

#include "platform/base/Exception.h"
#include "platform/db/DataSetValues.h"

#include <algorithm>

using namespace DataSetValues;

// --- moving ------------------------------------------------------------------------------

bool TClientDataSet::IsEmpty() const { return FView.empty(); }

int TClientDataSet::RecordCount() const {
  // A record being inserted already has a row, so a RowCount of 5 in dsInsert means 4 records.
  return RowCount() - (FState == dsInsert ? 1 : 0);
}

// Tells the data sources only if FCur really changed. The row is not clamped, so callers pass one
// that exists; in an empty view any row becomes -1. The methods below pass fireEvents as false and
// fire the events themselves, so that FBof and FEof are set before AfterScroll.
void TClientDataSet::MoveTo(int row, bool fireEvents) {
  if (fireEvents)
    DoEvent(BeforeScroll);
  const int previous = FCur;
  FCur = FView.empty() ? -1 : row;
  if (FCur != previous)
    Notify([this](TDataSource *ds) {
      Q_EMIT ds->CurrentChanged(FCur);
      Q_EMIT ds->DataChange(nullptr);
    });
  if (fireEvents)
    DoEvent(AfterScroll);
}

void TClientDataSet::First() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  MoveTo(0, false);
  FBof = true;
  // In an empty view both flags end up true, here as in Last.
  FEof = FView.empty();
  DoEvent(AfterScroll);
}

void TClientDataSet::Last() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  MoveTo(RowCount() - 1, false);
  FEof = true;
  FBof = FView.empty();
  DoEvent(AfterScroll);
}

void TClientDataSet::Next() { MoveBy(1); }
void TClientDataSet::Prior() { MoveBy(-1); }

// Returns how many rows the cursor really moved, negative for backwards. With 10 rows and FCur 7,
// a distance of 5 gives target 12, held at 9: the result is 2 and FEof is set.
int TClientDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0)
    return 0;
  DoEvent(BeforeScroll);
  if (FView.empty()) {
    FBof = FEof = true;
    DoEvent(AfterScroll);
    return 0;
  }
  const int n = RowCount();
  // Added in 64 bits, since a large distance could overflow an int.
  qint64 target = static_cast<qint64>(FCur) + distance;
  FBof = FEof = false;
  // FEof comes from trying to pass the last row, not from landing on it, so a loop over Next still
  // handles the last record before it stops.
  if (target >= n) {
    target = n - 1;
    FEof = true;
  }
  if (target < 0) {
    target = 0;
    FBof = true;
  }
  const int moved = static_cast<int>(target) - FCur;
  MoveTo(static_cast<int>(target), false);
  DoEvent(AfterScroll);
  return moved;
}

// A row out of range or already current is ignored without scroll events. The range is tested
// after CheckBrowseMode, against the view as that call leaves it.
void TClientDataSet::SetCurrentRow(int row) {
  CheckBrowseMode();
  if (row < 0 || row >= RowCount() || row == FCur)
    return;
  MoveBy(row - FCur);
}

// Record numbers start at 1, so 0 becomes row -1 and is ignored.
void TClientDataSet::SetRecNo(int recNo) { SetCurrentRow(recNo - 1); }

std::vector<int> TClientDataSet::ResolveFields(const QString &names) const {
  std::vector<int> out;
  for (const QString &name : SplitNames(names))
    out.push_back(FieldByName(name)->Index());
  // With no fields RowMatches would accept the first row it is given, so an empty list is refused.
  if (out.empty())
    throw Exception(PrefixOf(this) + QStringLiteral("没有指定字段"));
  return out;
}

// Reads the typed columns where it can: a pass over every row makes no value.
bool TClientDataSet::RowMatches(qint32 slot, const std::vector<int> &fields,
                                const QVariantList &values, TLocateOptions options) const {
  const auto s = static_cast<size_t>(slot);
  // Every field must match, and a NULL matches only a NULL key. LocateRow has converted the keys
  // to the types of their fields, so they can be compared with the typed columns directly.
  for (size_t k = 0; k < fields.size(); ++k) {
    const int f = fields[k];
    const QVariant &key = values[static_cast<qsizetype>(k)];
    const bool null = FStore.IsNull(s, f);
    if (key.isNull() || null) {
      if (key.isNull() != null)
        return false;
      continue;
    }
    const TFieldType type = FFields[static_cast<size_t>(f)]->DataType();
    const TColumnStore::TKind kind = FStore.Kind(f);
    if (kind == TColumnStore::ckText) {
      QString sb;
      const QStringView a = FStore.Text(s, f);
      const QString &b = TextOf(key, sb);
      const Qt::CaseSensitivity cs =
          options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      // With loPartialKey the key need only begin the text: "ab" finds "abc" but not "cab".
      if (options.testFlag(loPartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0)
        return false;
      continue;
    }
    int c = 0;
    switch (kind) {
    case TColumnStore::ckInteger: c = Cmp(FStore.Integer(s, f), key.toLongLong()); break;
    case TColumnStore::ckFloat: c = Cmp(FStore.Float(s, f), key.toDouble()); break;
    case TColumnStore::ckDateTime: c = Cmp(DateTimeKeyOf(FStore.DateTime(s, f)), DateTimeKey(key)); break;
    case TColumnStore::ckText: break;
    case TColumnStore::ckVariant: {
      const QVariant v = FStore.Value(s, f);
      // A text column that has turned to QVariants must still honour the options, so it is
      // compared as text here; without options CompareValues decides.
      if (type == TFieldType::ftString && options) {
        QString sa, sb;
        const QString &a = TextOf(v, sa);
        const QString &b = TextOf(key, sb);
        const Qt::CaseSensitivity cs =
            options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options.testFlag(loPartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0)
          return false;
        continue;
      }
      c = CompareValues(v, key, type);
      break;
    }
    }
    if (c != 0)
      return false;
  }
  return true;
}

// Tests the rows one by one and returns the first match in view order, or -1 if there is none or
// the dataset is inactive. The cursor stays put, which lets Lookup share it.
int TClientDataSet::LocateRow(const QString &keyFields, const QVariant &keyValues,
                              TLocateOptions options) const {
  if (FState == dsInactive)
    return -1;
  const std::vector<int> fields = ResolveFields(keyFields);
  QVariantList values;
  // For one field the key is taken whole; for several, a value that cannot become a list gives an
  // empty one and fails the count below.
  if (fields.size() == 1)
    values << keyValues;
  else
    values = keyValues.toList();
  if (values.size() != static_cast<qsizetype>(fields.size()))
    throw Exception(PrefixOf(this) + QStringLiteral("查找的字段数与值的个数不一致"));
  for (size_t k = 0; k < fields.size(); ++k) {
    QVariant &v = values[static_cast<qsizetype>(k)];
    const TField *field = FFields[static_cast<size_t>(fields[k])];
    // Converted once here, not again for each row.
    v = field->Convert(v);
  }
  const int n = RowCount();
  for (int row = 0; row < n; ++row)
    if (RowMatches(FView[static_cast<size_t>(row)], fields, values, options))
      return row;
  return -1;
}

bool TClientDataSet::Locate(const QString &keyFields, const QVariant &keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  const int row = LocateRow(keyFields, keyValues, options);
  if (row < 0)
    return false;
  // The scroll events start only once a row is found, so a failed search fires none here.
  DoEvent(BeforeScroll);
  MoveTo(row, false);
  FBof = FEof = false;
  DoEvent(AfterScroll);
  return true;
}

QVariant TClientDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                                const QString &resultField) const {
  const int row = LocateRow(keyFields, keyValues);
  const TField *field = FieldByName(resultField);
  if (row < 0)
    return QVariant();
  return RowValues(row)[static_cast<size_t>(field->Index())];
}

// --- positions and bookmarks -------------------------------------------------------------

void TClientDataSet::InvalidatePositions(int fromRow) {
  // The mark only goes down here; PositionOf rewrites the entries from it onwards when it next
  // needs them.
  if (fromRow < FPosValidTo)
    FPosValidTo = fromRow;
}

// Gives the row of a slot, or -1 if the view lacks it. An FPosOf entry counts only if FView has
// the slot at that row, so outdated entries do no harm. Failing that, an ordered view is searched
// by halves, and any other has its FPosOf entries brought up to date first.
int TClientDataSet::PositionOf(qint32 slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= SlotCount())
    return -1;
  const auto s = static_cast<size_t>(slot);
  if (s < FPosOf.size()) {
    const qint32 p = FPosOf[s];
    if (p >= 0 && p < RowCount() && FView[static_cast<size_t>(p)] == slot)
      return p;
  }
  if (FViewOrdered) {
    const int n = RowCount();
    const bool inserting = FState == dsInsert && FCur >= 0;
    if (inserting && slot == FEditSlot)
      return FCur;
    auto search = [&](int from, int to) {
      const auto first = FView.begin() + from, last = FView.begin() + to;
      const auto it = FIndexFields.empty()
                          ? std::lower_bound(first, last, slot)
                          : std::lower_bound(first, last, slot, [this](qint32 a, qint32 b) {
                              return CompareSlots(a, b) < 0;
                            });
      // lower_bound stops at the first slot that does not sort before the wanted one, which may be
      // a different slot.
      return it != last && *it == slot ? static_cast<int>(it - FView.begin()) : -1;
    };
    // The record being inserted sits at the cursor, out of order until it is posted.
    if (!inserting)
      return search(0, n);
    // With 6 rows and FCur 2, rows 0 to 1 are searched, then rows 3 to 5; each part is in order by
    // itself.
    const int before = search(0, FCur);
    return before >= 0 ? before : search(FCur + 1, n);
  }
  if (FPosOf.size() < SlotCount())
    FPosOf.resize(SlotCount(), -1);
  const int n = RowCount();
  // With FPosValidTo at 40 and 100 rows, only rows 40 to 99 are written.
  for (int i = FPosValidTo; i < n; ++i)
    FPosOf[static_cast<size_t>(FView[static_cast<size_t>(i)])] = i;
  FPosValidTo = n;
  // A slot that has left the view can keep an old entry, hence the check against FView.
  const qint32 p = FPosOf[s];
  return p >= 0 && p < n && FView[static_cast<size_t>(p)] == slot ? p : -1;
}

// Holds the slot and not the row, so it still finds its record after other rows have come, gone or
// changed places.
TBookmark TClientDataSet::GetBookmark() const {
  if (FState == dsInactive || FCur < 0)
    return {};
  return {FGeneration, FView[static_cast<size_t>(FCur)]};
}

TBookmark TClientDataSet::BookmarkAt(int row) const {
  if (FState == dsInactive || row < 0 || row >= RowCount())
    return {};
  return {FGeneration, FView[static_cast<size_t>(row)]};
}

// Gives -1 for a null bookmark, one of another generation, or one whose slot is neither alive nor
// pending. The slot's range is tested before FSlotState is read with it.
int TClientDataSet::RowOfBookmark(const TBookmark &bookmark) const {
  if (FState == dsInactive || bookmark.IsNull() || bookmark.Generation != FGeneration)
    return -1;
  if (bookmark.Slot < 0 || static_cast<size_t>(bookmark.Slot) >= FSlotState.size())
    return -1;
  const quint8 st = FSlotState[static_cast<size_t>(bookmark.Slot)];
  if (st != ssAlive && st != ssPending)
    return -1;
  return PositionOf(bookmark.Slot);
}

bool TClientDataSet::BookmarkValid(const TBookmark &bookmark) const {
  return RowOfBookmark(bookmark) >= 0;
}

void TClientDataSet::GotoBookmark(const TBookmark &bookmark) {
  CheckBrowseMode();
  const int row = RowOfBookmark(bookmark);
  // Unlike in Locate, a miss is an exception, thrown before the scroll events.
  if (row < 0)
    throw Exception(PrefixOf(this) + QStringLiteral("记录未找到"));
  DoEvent(BeforeScroll);
  MoveTo(row, false);
  FBof = FEof = false;
  DoEvent(AfterScroll);
}


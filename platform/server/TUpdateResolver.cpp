/*
 * Resolves a change log in one pass. The target table, its writable columns and the key columns
 * are settled first, since every statement depends on them. Each row then becomes an INSERT,
 * UPDATE or DELETE, with neighbouring inserts of the same shape gathered into one entry. SQL text
 * and parameters are built side by side, so the order in which placeholders are written must match
 * the order in which values are pushed. The resolver keeps no state between calls; the numbering
 * and the reused INSERT text live inside a single Resolve.
 */
#include "platform/server/TUpdateResolver.h"

#include "platform/base/Exception.h"

#include <QDateTime>

#include <limits>

namespace {

struct TColumn {
  qsizetype Field;  // index into the delta's fields and row values
  // Quoted once when the column is collected, so the statement builders can append it to SQL as it
  // is.
  QString Quoted;
};

bool IsNumber(const QVariant &v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

TUpdateResolver::TUpdateResolver(TPlaceholders placeholders, int maxInsertRows, int maxParams)
    : FPlaceholders(placeholders), FMaxInsertRows(maxInsertRows), FMaxParams(maxParams) {}

// A quote inside the name is doubled before the outer quotes go on: a"b becomes "a""b". The name
// is taken as one identifier, so a dot in it does not separate schema and table.
QString TUpdateResolver::QuoteIdentifier(const QString &name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool TUpdateResolver::IsNull(const QVariant &value) { return !value.isValid() || value.isNull(); }

// The type is tested before the cast, which reads the QString inside the variant without copying
// it.
bool TUpdateResolver::IsStoredNull(const QVariant &value) {
  return IsNull(value) ||
         (value.typeId() == QMetaType::QString && static_cast<const QString *>(value.constData())->isEmpty());
}

// A NULL equals only another NULL. An empty text therefore differs from NULL here, although both
// are stored as NULL, and going from one to the other counts as a change.
bool TUpdateResolver::SameValue(const QVariant &a, const QVariant &b) {
  if (IsNull(a) || IsNull(b)) return IsNull(a) && IsNull(b);
  if (IsNumber(a) && IsNumber(b)) return a.toDouble() == b.toDouble();
  if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
    return a.toDateTime() == b.toDateTime();
  // Values of different types differ even when they print alike: the text "5" is not the number 5.
  return a.toString() == b.toString() && a.typeId() == b.typeId();
}

std::vector<TUpdateStatement> TUpdateResolver::Resolve(const TDelta &delta, bool insertValues) const {
  std::vector<TUpdateStatement> statements;
  if (delta.Rows.empty()) return statements;

  QString schema, table;
  // The first field with an origin table decides the target. In a joined result, the fields of the
  // other tables are left out below.
  for (const TFieldDef &f : delta.Fields)
    if (!f.OriginTable.isEmpty()) {
      schema = f.OriginSchema;
      table = f.OriginTable;
      break;
    }
  if (table.isEmpty())
    throw Exception(QStringLiteral("无法保存：数据集的字段都不来自数据表"));

  // The columns of the target table, each once, in field order.
  std::vector<TColumn> columns;
  for (qsizetype i = 0; i < qsizetype(delta.Fields.size()); ++i) {
    const TFieldDef &f = delta.Fields[size_t(i)];
    if (f.OriginTable != table || f.OriginSchema != schema || f.OriginColumn.isEmpty()) continue;
    // When two fields come from the same column, the first one wins, so no column list or SET
    // names a column twice. The value of the later field is not written.
    bool seen = false;
    for (const TColumn &c : columns)
      if (delta.Fields[size_t(c.Field)].OriginColumn.compare(f.OriginColumn, Qt::CaseInsensitive) == 0)
        seen = true;
    if (!seen) columns.push_back({i, QuoteIdentifier(f.OriginColumn)});
  }

  // Keys are matched by the dataset's field name, which may be an alias, while the SQL uses the
  // origin column's quoted name.
  std::vector<TColumn> keys;
  for (const QString &key : delta.KeyFields) {
    const QString name = key.trimmed();
    if (name.isEmpty()) continue;
    bool found = false;
    for (const TColumn &c : columns)
      if (delta.Fields[size_t(c.Field)].Name.compare(name, Qt::CaseInsensitive) == 0) {
        keys.push_back(c);
        found = true;
        break;
      }
    if (!found)
      throw Exception(QStringLiteral("无法保存：关键字段 %1 不是数据表 %2 的列").arg(name, table));
  }
  // Only this mode needs keys; the other two can build a condition from the columns.
  if (delta.UpdateMode == TUpdateMode::upWhereKeyOnly && keys.empty())
    throw Exception(QStringLiteral("无法保存：按关键字段更新，但没有给出关键字段"));

  // Each part of a qualified name on its own: "schema.name" quoted whole names no table.
  const QString quotedTable =
      schema.isEmpty() ? QuoteIdentifier(table) : QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(table);
  // Restarted for each row, and raised by each placeholder, so $1 is the first parameter of its
  // own statement.
  int paramNo = 0;
  const auto placeholder = [&] {
    ++paramNo;
    return FPlaceholders == TPlaceholders::Question ? QStringLiteral("?")
                                                    : QLatin1Char('$') + QString::number(paramNo);
  };

  // Static because the lambda below returns a reference to it: a row shorter than the field list
  // reads as NULL for the fields it lacks.
  static const QVariant none;
  const auto value = [](const TRow &row, qsizetype field) -> const QVariant & {
    return field < qsizetype(row.size()) ? row[size_t(field)] : none;
  };
  // What is written: the windows' SQL was made for a server that stores an empty text as
  // NULL ("PIC_PATH1 is null"), so an empty text is stored as NULL on every engine.
  const auto stored = [&value](const TRow &row, qsizetype field) {
    const QVariant &v = value(row, field);
    return IsStoredNull(v) ? QVariant() : v;
  };
  const auto storedNull = [&value](const TRow &row, qsizetype field) { return IsStoredNull(value(row, field)); };
  // Which columns an insert gives a value, one flag per column.
  const auto givenOf = [&](const TDeltaRow &row) {
    std::vector<bool> given(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) given[i] = !storedNull(row.NewValues, columns[i].Field);
    return given;
  };

  // Appends the old values it compares to st.Params, and continues the current numbering. It must
  // therefore run after the SET part is complete: SET "A" = $1 is followed by WHERE "ID" = $2.
  const auto whereClause = [&](const TDeltaRow &row, const std::vector<TColumn> &changed,
                               TUpdateStatement &st) {
    std::vector<TColumn> where;
    switch (delta.UpdateMode) {
      case TUpdateMode::upWhereKeyOnly: where = keys; break;
      case TUpdateMode::upWhereAll: where = columns; break;
      case TUpdateMode::upWhereChanged:
        where = keys;
        // A changed key is already in the list and is compared once, by its old value.
        for (const TColumn &c : changed) {
          bool isKey = false;
          for (const TColumn &k : keys) isKey = isKey || k.Field == c.Field;
          if (!isKey) where.push_back(c);
        }
        // Reached when there are no keys and nothing is listed as changed, as for a DELETE: the
        // row is then identified by all its columns.
        if (where.empty()) where = columns;
        break;
    }
    QString sql = QStringLiteral(" WHERE ");
    for (size_t i = 0; i < where.size(); ++i) {
      if (i) sql += QStringLiteral(" AND ");
      const QVariant &old = value(row.OldValues, where[i].Field);
      if (IsNull(old)) {
        sql += where[i].Quoted + QStringLiteral(" IS NULL");
      } else if (IsNull(stored(row.OldValues, where[i].Field))) {
        // An empty text read back may be one written before as '', or one this dataset
        // applied itself and the server holds as NULL.
        sql += QStringLiteral("(%1 IS NULL OR %1 = '')").arg(where[i].Quoted);
      } else {
        sql += where[i].Quoted + QStringLiteral(" = ") + placeholder();
        st.Params.push_back(old);
      }
    }
    return sql;
  };

  // These outlive a single row, so an INSERT can reuse the text of an earlier one even when
  // updates or deletes stand between them.
  QString lastInsertSql, lastInsertColumns;
  std::vector<qsizetype> lastInsertShape;
  for (qsizetype r = 0; r < qsizetype(delta.Rows.size()); ++r) {
    const TDeltaRow &row = delta.Rows[size_t(r)];
    paramNo = 0;
    TUpdateStatement st;
    st.Kind = row.Kind;
    st.FirstRow = r;
    switch (row.Kind) {
      case TUpdateKind::ukInsert: {
        // Only the columns given a value, so the table's defaults still apply to the rest.
        const std::vector<bool> givenFlags = givenOf(row);
        std::vector<TColumn> given;
        for (size_t i = 0; i < columns.size(); ++i)
          if (givenFlags[i]) given.push_back(columns[i]);
        // The column list is written out only where the shape differs from the row before.
        const auto columnList = [&given] {
          QString names;
          for (size_t i = 0; i < given.size(); ++i)
            names += (i ? QStringLiteral(", ") : QString()) + given[i].Quoted;
          return names;
        };

        // Two inserts match when the same columns are given; the values may differ. The flag says
        // "given" and storedNull says "not given", so equal results mean a mismatch.
        const auto sameShape = [&](const TDeltaRow &other) {
          if (other.Kind != TUpdateKind::ukInsert) return false;
          for (size_t i = 0; i < columns.size(); ++i)
            if (givenFlags[i] == storedNull(other.NewValues, columns[i].Field)) return false;
          return true;
        };
        int rowsHere = 1;
        // At least 1, so the division below holds when no column is given. With 10 given columns,
        // a limit of 999 parameters and 500 rows, a statement takes min(500, 99) = 99 rows.
        const int perRow = std::max<int>(1, int(given.size()));
        // Values read from the rows are no parameters: a run of any length shares one text.
        const int limit = insertValues ? std::max(1, std::min(FMaxInsertRows, FMaxParams / perRow))
                                       : std::numeric_limits<int>::max();
        while (rowsHere < limit && r + rowsHere < qsizetype(delta.Rows.size()) &&
               sameShape(delta.Rows[size_t(r + rowsHere)]))
          ++rowsHere;

        // DEFAULT VALUES inserts a single row, so the run is cut back to one and the next row gets
        // its own statement.
        if (given.empty()) {
          st.Sql = QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" DEFAULT VALUES");
          rowsHere = 1;
        } else {
          std::vector<qsizetype> shape;
          for (const TColumn &c : given) shape.push_back(c.Field);
          const int rowsInText = insertValues ? rowsHere : 1;
          // The row count is part of the shape because it changes the text. It is negated to stand
          // apart from field indexes: fields 0 and 2 over three rows give {0, 2, -3}.
          shape.push_back(-rowsInText);
          const bool reuse = shape == lastInsertShape;
          QString values;
          if (insertValues) st.Params.reserve(given.size() * size_t(rowsHere));
          // Parameters are pushed even when the text is reused; only the building of the text is
          // skipped.
          for (int k = 0; k < rowsInText; ++k) {
            const TDeltaRow &each = delta.Rows[size_t(r + k)];
            if (!reuse) values += k ? QStringLiteral(", (") : QStringLiteral("(");
            for (size_t i = 0; i < given.size(); ++i) {
              if (!reuse) values += (i ? QStringLiteral(", ") : QString()) + placeholder();
              if (insertValues) st.Params.push_back(stored(each.NewValues, given[i].Field));
            }
            if (!reuse) values += QLatin1Char(')');
          }
          for (const TColumn &c : given) st.Fields.push_back(c.Field);
          // Row after row of the same shape shares one text, so the engine's statement
          // cache finds it without building it again.
          if (!reuse) {
            lastInsertColumns = columnList();
            lastInsertSql = QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + lastInsertColumns +
                            QStringLiteral(") VALUES ") + values;
            lastInsertShape = std::move(shape);
          }
          st.Sql = lastInsertSql;
          st.Table = quotedTable;
          st.Columns = lastInsertColumns;
          st.Rows = rowsHere;
        }
        statements.push_back(std::move(st));
        // The loop's own ++r adds the last step: a run of 3 starting at row 4 sets r to 6, and the
        // next pass starts at 7.
        r += rowsHere - 1;
        break;
      }
      case TUpdateKind::ukModify: {
        std::vector<TColumn> changed;
        for (const TColumn &c : columns)
          if (!SameValue(value(row.OldValues, c.Field), value(row.NewValues, c.Field)))
            changed.push_back(c);
        // An unchanged row yields no statement, so statements and rows do not correspond by
        // position; FirstRow links them.
        if (changed.empty()) break;
        QString sets;
        for (size_t i = 0; i < changed.size(); ++i) {
          if (i) sets += QStringLiteral(", ");
          // NULL is written into the text and takes no parameter, so the numbering moves on only
          // for bound values.
          const QVariant v = stored(row.NewValues, changed[i].Field);
          if (IsNull(v)) {
            sets += changed[i].Quoted + QStringLiteral(" = NULL");
          } else {
            sets += changed[i].Quoted + QStringLiteral(" = ") + placeholder();
            st.Params.push_back(v);
          }
        }
        st.Sql = QStringLiteral("UPDATE ") + quotedTable + QStringLiteral(" SET ") + sets;
        st.Sql += whereClause(row, changed, st);
        st.MustTouchOneRow = true;
        statements.push_back(std::move(st));
        break;
      }
      case TUpdateKind::ukDelete: {
        st.Sql = QStringLiteral("DELETE FROM ") + quotedTable;
        // With no changed columns passed, upWhereChanged compares the keys alone, or all columns
        // when there are no keys.
        st.Sql += whereClause(row, {}, st);
        st.MustTouchOneRow = true;
        statements.push_back(std::move(st));
        break;
      }
    }
  }
  return statements;
}

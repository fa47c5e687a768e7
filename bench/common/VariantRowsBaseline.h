#pragma once

#include "platform/db/FieldFormat.h"
#include "platform/db/TColumnStore.h"
#include "platform/db/TDataPacket.h"

#include <QString>

#include <functional>
#include <memory>
#include <numeric>
#include <vector>

// The dataset's former layout, a QVariant per cell: the baseline its column store must not
// trail. Opening moved the packet's rows in as they came (padded to the width), gave every
// row a state and made the view over them; a filter read the record's values by reference,
// calling the filter once per row. Benchmarks name it "VariantRows".
struct TVariantRows {
  std::vector<TFieldDef> Fields;
  std::vector<TRow> Rows;
  std::vector<quint8> States;
  std::vector<qint32> View;

  void Load(TDataPacket &&packet) {
    Fields = std::move(packet.Fields);
    Rows = std::move(packet.Rows);
    for (TRow &row : Rows)
      if (row.size() != Fields.size())
        row.resize(Fields.size());
    States.assign(Rows.size(), 0);
    View.resize(Rows.size());
    std::iota(View.begin(), View.end(), 0);
  }

  void Filter(const std::function<void(const TRow &row, bool &accept)> &filter) {
    View.clear();
    for (size_t slot = 0; slot < Rows.size(); ++slot) {
      bool accept = true;
      if (States[slot] == 0)
        filter(Rows[slot], accept);
      if (accept)
        View.push_back(static_cast<qint32>(slot));
    }
  }

  // The old TField::AsString over such a row.
  static QString Text(const TRow &row, int field) { return ValueToText(row[static_cast<size_t>(field)]); }
};

// The rows of a packet as an engine now hands them to a dataset: by column.
inline TDataPacket ByColumns(const TDataPacket &rows) {
  TDataPacket packet;
  packet.Fields = rows.Fields;
  std::vector<TRow> copy = rows.Rows;
  packet.Columns = std::make_shared<TColumnStore>(TColumnStore::OfRows(rows.Fields, std::move(copy)));
  return packet;
}

// A fresh copy of such a packet, for a load that takes its columns.
inline TDataPacket FreshCopy(const TDataPacket &columns) {
  TDataPacket packet;
  packet.Fields = columns.Fields;
  packet.Columns = std::make_shared<TColumnStore>(columns.Columns->Copy());
  return packet;
}

#pragma once

#include <Qt>

#include <span>

class TDBGridEh;

// A column of a records window's grid.
struct TRecordColumn {
  const char *Field;
  const char *Title;  // UTF-8
  int Width;
  bool Visible = true;
  const char *FooterText = nullptr;  // UTF-8: shown over the column's sum in the footers
  bool ReadOnly = false;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

// Adds the columns to the grid in their order.
void AddRecordColumns(TDBGridEh *grid, std::span<const TRecordColumn> columns);

#pragma once

// The designer's grid: its step in millimetres, whether the surface shows it and whether
// moving and resizing with the mouse snap to it. A setting of the designer, not of the
// template: the report keeps it for the next designer it opens.
struct TfrDesignerGrid {
  double Step = 1;
  bool Shown = true;
  bool Snap = true;

  bool operator==(const TfrDesignerGrid &) const = default;
};

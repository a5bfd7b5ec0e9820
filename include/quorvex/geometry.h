#pragma once

namespace quorvex {

// A pixel position: x to the right, y downwards.
struct CPoint {
  int x = 0;
  int y = 0;

  friend bool operator==(const CPoint&, const CPoint&) = default;
};

// Four corners, clockwise on screen.
struct CQuadrilateral {
  CPoint points[4];

  friend bool operator==(const CQuadrilateral&, const CQuadrilateral&) = default;
};

}  // namespace quorvex

#pragma once

namespace quorvex {

// A pixel position: x to the right, y downwards.
struct CPoint {
  int x = 0;
  int y = 0;

  friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
  friend bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
};

// Four corners, clockwise on screen.
struct CQuadrilateral {
  CPoint points[4];

  friend bool operator==(const CQuadrilateral& a, const CQuadrilateral& b) {
    for (int i = 0; i < 4; ++i) {
      if (a.points[i] != b.points[i]) return false;
    }
    return true;
  }
  friend bool operator!=(const CQuadrilateral& a, const CQuadrilateral& b) { return !(a == b); }
};

}  // namespace quorvex

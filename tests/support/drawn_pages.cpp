/*
 * Turns an encoded symbol into a page of filled rectangles plus the outline of their union. The
 * encoder's rectangles are shifted by the offset and laid on an uneven grid whose lines are their
 * edges, and the borders between dark and light cells are joined into directed lines. Rectangles
 * that share an edge or overlap thus leave no line inside the dark area.
 */
#include "support/drawn_pages.h"

#include <algorithm>
#include <stdexcept>

namespace quorvex::test {
namespace {

constexpr unsigned char kBlack = 0;

// The dark area on the grid of all rectangle edges.
class Coverage {
 public:
  explicit Coverage(const std::vector<QVRectF>& rects) {
    for (const QVRectF& r : rects) {
      m_xs.insert(m_xs.end(), {r.x, r.x + r.width});
      m_ys.insert(m_ys.end(), {r.y, r.y + r.height});
    }
    // Sorted and without repeats, the edges bound the cells: rectangles from 0 to 2 and from 2 to
    // 5 give 0, 2, 5, so two columns.
    for (auto* coordinates : {&m_xs, &m_ys}) {
      std::ranges::sort(*coordinates);
      coordinates->erase(std::unique(coordinates->begin(), coordinates->end()), coordinates->end());
    }
    m_dark.assign(Columns() * Rows(), false);
    for (const QVRectF& r : rects) {
      for (int row = 0; row < Rows(); ++row) {
        for (int column = 0; column < Columns(); ++column) {
          // No rectangle edge runs through a cell, so its midpoint decides for the whole cell.
          const float x = (m_xs[column] + m_xs[column + 1]) / 2;
          const float y = (m_ys[row] + m_ys[row + 1]) / 2;
          if (x > r.x && x < r.x + r.width && y > r.y && y < r.y + r.height) m_dark[row * Columns() + column] = true;
        }
      }
    }
  }

  int Columns() const { return static_cast<int>(m_xs.size()) - 1; }
  int Rows() const { return static_cast<int>(m_ys.size()) - 1; }
  // Outside the grid counts as light, which lets Outline ask for row -1 and row Rows() and so find
  // the outer border.
  bool IsDark(int column, int row) const {
    return column >= 0 && row >= 0 && column < Columns() && row < Rows() && m_dark[row * Columns() + column];
  }
  float X(int k) const { return m_xs[k]; }
  float Y(int k) const { return m_ys[k]; }

 private:
  std::vector<float> m_xs;
  std::vector<float> m_ys;
  std::vector<bool> m_dark;
};

// Two coordinates but one grey per line, so line n has its ends at 2n and 2n + 1.
void AddLine(QVVectorLines& lines, QVPointF start, QVPointF end) {
  lines.x.insert(lines.x.end(), {start.x, end.x});
  lines.y.insert(lines.y.end(), {start.y, end.y});
  lines.grey.push_back(kBlack);
}

// Each straight stretch of the outline once, the dark side on its right as one walks it (y downwards).
QVVectorLines Outline(const Coverage& c) {
  QVVectorLines lines;
  for (int k = 0; k <= c.Rows(); ++k) {
    for (int i = 0; i < c.Columns();) {
      const int kind = c.IsDark(i, k) - c.IsDark(i, k - 1);  // 1: dark below, -1: dark above
      // A stretch lasts only while the dark side stays the same, so it ends where two dark cells
      // meet just at a corner.
      int end = i + 1;
      while (kind != 0 && end < c.Columns() && c.IsDark(end, k) - c.IsDark(end, k - 1) == kind) ++end;
      if (kind == 1) AddLine(lines, {c.X(i), c.Y(k)}, {c.X(end), c.Y(k)});
      if (kind == -1) AddLine(lines, {c.X(end), c.Y(k)}, {c.X(i), c.Y(k)});
      i = end;
    }
  }
  for (int k = 0; k <= c.Columns(); ++k) {
    for (int j = 0; j < c.Rows();) {
      const int kind = c.IsDark(k, j) - c.IsDark(k - 1, j);  // 1: dark on the right, -1: on the left
      int end = j + 1;
      while (kind != 0 && end < c.Rows() && c.IsDark(k, end) - c.IsDark(k - 1, end) == kind) ++end;
      // A lone rectangle comes out as four lines running clockwise: top rightwards, right side
      // down, bottom leftwards, left side up.
      if (kind == 1) AddLine(lines, {c.X(k), c.Y(end)}, {c.X(k), c.Y(j)});
      if (kind == -1) AddLine(lines, {c.X(k), c.Y(j)}, {c.X(k), c.Y(end)});
      j = end;
    }
  }
  return lines;
}

}  // namespace

DrawnPage DrawSymbolAsShapes(const SymbolRequest& request, float unitsPerModule, QVPointF offset) {
  const Symbol symbol = Encode(request);
  // Zint's vector output makes a module twice the scale wide, so 3 units a module need a scale of
  // 1.5.
  symbol->scale = unitsPerModule / 2;
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR) throw std::runtime_error(symbol->errtxt);
  QVVectorRects rects;
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
    const QVRectF rect{r->x + offset.x, r->y + offset.y, r->width, r->height};
    rects.rects.push_back(rect);
    rects.grey.push_back(kBlack);
    left = std::min(left, rect.x);
    top = std::min(top, rect.y);
    right = std::max(right, rect.x + rect.width);
    bottom = std::max(bottom, rect.y + rect.height);
  }
  // Has to come before the return, which moves `rects` away.
  QVVectorLines lines = Outline(Coverage(rects.rects));
  const int width = static_cast<int>(symbol->vector->width + 2 * offset.x + 0.5f);
  const int height = static_cast<int>(symbol->vector->height + 2 * offset.y + 0.5f);
  return {QVImageData(width, height, std::move(lines), std::move(rects)),
          {QVPointF{left, top}, QVPointF{right, top}, QVPointF{right, bottom}, QVPointF{left, bottom}}};
}

}  // namespace quorvex::test

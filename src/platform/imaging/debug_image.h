#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/log.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// When the logger allows images of this level, writes the image under a printf-formed name, and logs the name. It
// takes no writer: every debug image goes out through QVMatrixWrite into the logger's image directory.
[[gnu::format(printf, 3, 4)]] void WriteImgLog(const QVMatrix& image, int level, const char* nameFormat, ...);

// The next number of the one count that all numbered debug images share, whatever their names, so that the numbers
// tell the order in which the images were written.
int NextDebugImageNumber();

// Drawing on a debug image, which QVColor::ToColour makes.
namespace QVDraw {

using Colour = std::array<std::uint8_t, 3>;  // blue, green, red

void DrawLine(QVMatrix& canvas, QVPoint from, QVPoint to, Colour colour);
void DrawPolygon(QVMatrix& canvas, std::span<const QVPoint> vertices, Colour colour);
void DrawText(QVMatrix& canvas, const std::string& text, QVPoint bottomLeft, double scale, Colour colour);

}  // namespace QVDraw
}  // namespace quorvex

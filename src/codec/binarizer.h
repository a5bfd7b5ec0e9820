#pragma once

#include <memory>

#include "codec/bit_matrix.h"
#include "platform/imaging/matrix.h"

namespace quorvex::codec {

// Turns an 8-bit grey image into black and white. With keepImage the outcome is a binary image (255 is black) in
// place of a bit matrix. A binarizer belongs to the one caller that made it, so it is held by unique_ptr rather than
// counted; the images it holds share their pixels.
class Binarizer {
 public:
  virtual ~Binarizer() = default;

  // Fills `row` with the black pixels of image row y; false when there are none to tell. A row that holds at least
  // the width is cleared and reused, any other is replaced by a new row of the width.
  virtual bool getBlackRow(int y, BitArray& row) = 0;
  virtual BitMatrix getBlackMatrix() = 0;  // Empty when the image has no black point.
  virtual std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const = 0;
  QVMatrix getBinaryImage() const { return m_binaryImage; }

 protected:
  Binarizer(const QVMatrix& source, bool keepImage) : m_source(source), m_keepImage(keepImage) {}

  // Keeps the binary image and returns an empty matrix, or returns it as bits.
  BitMatrix Deliver(const QVMatrix& binaryImage);
  // The given row, cleared, when it is long enough; a new one of the width otherwise.
  BitArray& PrepareRow(BitArray& row) const;

  QVMatrix m_source;
  bool m_keepImage;
  QVMatrix m_binaryImage;
};

// One black point for the whole image, from a coarse histogram.
class GlobalHistogramBinarizer : public Binarizer {
 public:
  explicit GlobalHistogramBinarizer(const QVMatrix& source, bool keepImage = false) : Binarizer(source, keepImage) {}

  bool getBlackRow(int y, BitArray& row) override;
  BitMatrix getBlackMatrix() override;
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;
};

// A black point for each block of 2^shift pixels, averaged over 5 x 5 blocks. Shift 0 chooses by the image's size.
// The constructor does all the work.
class HybridBinarizer : public GlobalHistogramBinarizer {
 public:
  HybridBinarizer(const QVMatrix& source, int shift, bool keepImage);

  bool getBlackRow(int y, BitArray& row) override;
  BitMatrix getBlackMatrix() override { return m_blackMatrix; }
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;

 private:
  // The block shift and the sizes that follow from it are used only while the constructor works, so they are not kept.
  BitMatrix m_blackMatrix;
};

// A fixed threshold, for images that have two levels already.
class BinarizerToNothing : public Binarizer {
 public:
  BinarizerToNothing(const QVMatrix& source, bool keepImage);

  bool getBlackRow(int y, BitArray& row) override;
  BitMatrix getBlackMatrix() override;
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;
};

}  // namespace quorvex::codec

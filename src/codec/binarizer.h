#pragma once

#include <memory>
#include <optional>

#include "codec/bit_matrix.h"
#include "platform/imaging/matrix.h"

namespace quorvex::codec {

// Turns an 8-bit grey image into black and white. With keepImage the outcome is a binary image (255 is black) in
// place of a bit matrix.
class Binarizer {
 public:
  virtual ~Binarizer() = default;

  virtual std::optional<BitArray> getBlackRow(int y) = 0;
  virtual BitMatrix getBlackMatrix() = 0;  // Empty when the image has no black point.
  virtual std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const = 0;
  QVMatrix getBinaryImage() const { return m_binaryImage; }

 protected:
  Binarizer(const QVMatrix& source, bool keepImage) : m_source(source), m_keepImage(keepImage) {}

  // Keeps the binary image and returns an empty matrix, or returns it as bits.
  BitMatrix Deliver(const QVMatrix& binaryImage);

  QVMatrix m_source;
  bool m_keepImage;
  QVMatrix m_binaryImage;
};

// One black point for the whole image, from a coarse histogram.
class GlobalHistogramBinarizer : public Binarizer {
 public:
  explicit GlobalHistogramBinarizer(const QVMatrix& source, bool keepImage = false) : Binarizer(source, keepImage) {}

  std::optional<BitArray> getBlackRow(int y) override;
  BitMatrix getBlackMatrix() override;
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;
};

// A black point for each block of 2^shift pixels, averaged over 5 x 5 blocks. Shift 0 chooses by the image's size.
// The constructor does all the work.
class HybridBinarizer : public GlobalHistogramBinarizer {
 public:
  HybridBinarizer(const QVMatrix& source, int shift, bool keepImage);

  std::optional<BitArray> getBlackRow(int y) override;
  BitMatrix getBlackMatrix() override { return m_blackMatrix; }
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;

 private:
  BitMatrix m_blackMatrix;
};

// A fixed threshold, for images that have two levels already.
class BinarizerToNothing : public Binarizer {
 public:
  BinarizerToNothing(const QVMatrix& source, bool keepImage);

  std::optional<BitArray> getBlackRow(int y) override;
  BitMatrix getBlackMatrix() override;
  std::unique_ptr<Binarizer> createBinarizer(const QVMatrix& source) const override;
};

}  // namespace quorvex::codec

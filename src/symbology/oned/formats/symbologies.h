// The fragment decoders of the linear symbologies, one instance each.
#pragma once

#include <span>

#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

const QCRIFragmentDecoder& Code39FragmentDecoder();  // with full ASCII and Code 32
const QCRIFragmentDecoder& Code128FragmentDecoder();
const QCRIFragmentDecoder& Code93FragmentDecoder();
const QCRIFragmentDecoder& CodabarFragmentDecoder();
const QCRIFragmentDecoder& TwoOfFiveFragmentDecoder();  // interleaved, industrial and matrix
const QCRIFragmentDecoder& EanUpcFragmentDecoder();
const QCRIFragmentDecoder& EanUpcAddOnFragmentDecoder();
const QCRIFragmentDecoder& MsiFragmentDecoder();
const QCRIFragmentDecoder& Code11FragmentDecoder();
const QCRIFragmentDecoder& TelepenFragmentDecoder();

// The value of the character with exactly these module counts, or -1. EAN/UPC digits of number set B count from 10.
int FindCode128Pattern(std::span<const int> modules);
int FindCode93Pattern(std::span<const int> modules);
int FindEanDigitPattern(std::span<const int> modules);

}  // namespace quorvex::qcr

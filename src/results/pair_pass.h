#pragma once

#include "codemodel/decoded_barcode.h"

namespace quorvex::qcr {

enum class PairOutcome { KeepBoth, RemoveFirst, RemoveSecond };

// Asks `judge(earlier, later)` about every pair of results that are still in the list.
template <typename Judge>
void RemoveByPairs(DecodedBarcodeList& results, Judge judge) {
  for (size_t i = 0; i < results.size(); ++i) {
    for (size_t j = i + 1; j < results.size();) {
      switch (judge(*results[i], *results[j])) {
        case PairOutcome::KeepBoth:
          ++j;
          break;
        case PairOutcome::RemoveSecond:
          results.erase(results.begin() + j);
          break;
        case PairOutcome::RemoveFirst:
          results.erase(results.begin() + i);
          j = i + 1;
          break;
      }
    }
  }
}

}  // namespace quorvex::qcr

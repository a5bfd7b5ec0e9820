// A list of units that tiles a range: matched units, and gaps for what lies between them. Rows keep such a list over
// their runs, the decoder keeps one, its fragment, over the row scale.
#pragma once

#include <vector>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

// Whether the list is empty, or has the start or stop guard already that the unit would be.
bool RefusesUnit(const QCROnedDecoderBase& decoder, const std::vector<int>& list, const OnedUnit& unit);

// Puts the unit into the listed one at `slot`, which contains it. What is left on either side becomes a gap, but
// nothing stays before a start guard or behind a stop guard.
void InsertUnitAt(QCROnedDecoderBase& decoder, std::vector<int>& list, int slot, const OnedUnit& unit);

// What happens to a unit that covers exactly the same as the matched one at `slot`.
enum class Coincidence {
  Joined,     // it is the other digit of an ITF pair, and has been listed
  Duplicate,  // the list has it already; the listed unit takes over its score
  Conflict,   // it is of another kind
};
Coincidence JoinCoincidingUnit(QCROnedDecoderBase& decoder, std::vector<int>& list, int slot, const OnedUnit& unit);

}  // namespace quorvex::qcr

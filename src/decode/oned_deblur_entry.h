#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::qcr {

class OneD_Debluring;

// The deblurrers that the units of one mode build on bands of a barcode's straightened area, kept for the units after
// them: a deblurrer keeps the profiles and rescaled copies that it has made of its band. Each is lent to one thread at
// a time. An Entry is an `OnedDeblurInfo` (a deblurrer with the band it was built for); the list is held by the mode's
// decoder rather than by the located barcode.
class OnedDeblurCache {
 public:
  // The first kept deblurrer of a band within a few pixels of `rect` and made the same way, when no other thread has
  // it; it is reset and lent until `Return`. Null when there is none to lend.
  std::shared_ptr<OneD_Debluring> Borrow(const QVRect& rect, bool equalized);
  // Keeps a new deblurrer of `rect`, lent to the caller.
  void Add(const QVRect& rect, bool equalized, std::shared_ptr<OneD_Debluring> deblurrer);
  void Return(const OneD_Debluring* deblurrer);

 private:
  struct Entry {
    QVRect rect;
    bool equalized = false;
    std::shared_ptr<OneD_Debluring> deblurrer;
    bool lent = false;
  };
  std::mutex m_lock;
  std::vector<Entry> m_entries;
};

// The deblur decode of one linear or DataBar area from its grey levels; null when nothing was read.
QVRef<codec::Result> DeblurOnedArea(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr

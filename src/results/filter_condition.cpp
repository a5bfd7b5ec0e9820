#include "results/filter_condition.h"

#include "codemodel/decoded_barcode.h"
#include "platform/params/text_pattern.h"
#include "quorvex/elements.h"

namespace quorvex::qcr {
namespace {

// Keeps its own copy of the formats and the pattern rather than a pointer to the filter's setting, so it stays sound
// whatever becomes of the setting, and the pattern is prepared once instead of at every test. The formats are taken
// from the setting's barcode format once, here, in place of `GetBarcodeFormat` at every test.
class QCRBarcodeFilterCondition final : public QVFilterConditionBase {
 public:
  explicit QCRBarcodeFilterCondition(const QV_BarcodeFilteringConditionSetting& setting)
      : m_formats(setting.barcodeFormatIds), m_pattern(setting.barcodeTextRegExPattern) {}

  // Only decoded barcodes are judged; any other region passes. The filter hands this condition decoded barcodes
  // alone, by their type, so the test of the type here matters only to a caller that asks the condition itself.
  bool Test(const QVRegionObject& region) const override {
    if (region.GetRegionType() != ROET_DECODED_BARCODE) return true;
    // Every region of the decoded-barcode type carries a reading; one that did not would have nothing to judge and
    // passes, as a region of another type does, so this changes no result.
    const auto* barcode = dynamic_cast<const BarcodeResultCommonInfo*>(&region);
    return !barcode || ((barcode->data.format & m_formats) && m_pattern.Accepts(barcode->data.text));
  }

 private:
  uint64_t m_formats;
  TextPattern m_pattern;
};

}  // namespace

// A filter without a barcode condition gets none, which lets every barcode through, as a condition without its
// setting would: the condition is never made without one.
void CreateBarcodeFilterCondition(const QV_ReferenceObjectFilter& setting, QVReferenceFilter::Conditions& conditions) {
  if (!setting.barcodeFilteringCondition || conditions.contains(ROET_DECODED_BARCODE)) return;
  conditions[ROET_DECODED_BARCODE] = std::make_unique<QCRBarcodeFilterCondition>(*setting.barcodeFilteringCondition);
}

}  // namespace quorvex::qcr

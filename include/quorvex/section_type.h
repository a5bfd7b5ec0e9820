#pragma once

namespace quorvex {

// The three sections of a task, in the order in which they run.
enum class SectionType { RegionPredetection = 1, BarcodeLocalization = 2, BarcodeDecoding = 3 };

}  // namespace quorvex

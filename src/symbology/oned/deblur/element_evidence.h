#pragma once

#include <vector>

namespace quorvex::qcr {

struct OnedDeblurBar;

// The element's count: the primary one, or the assigned one while there is none.
int CountOf(const OnedDeblurBar& record);
// The pixel width with half the width bias added to a bar and taken from a space.
float BiasedWidth(const OnedDeblurBar& record, bool bar, float widthBias);

// True when neither neighbour crowds element k: both leave room to be wider than it looks.
bool IsElementIsolated(const std::vector<OnedDeblurBar>& records, int k, int extraSpread);
// True when element k stays within `fraction` of the local contrast of its colour, as narrow elements do under blur.
bool IsElementLevelWeak(const std::vector<OnedDeblurBar>& records, int k, float fraction);

}  // namespace quorvex::qcr

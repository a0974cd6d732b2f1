#pragma once

#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/Progress.h"

// The Color Film curve step: each of the first three colour samples goes through its own colour curve, then the
// master curve, whose contrast push processing raises by 'BWpu' / 3 (kept within [-1, 1]). A fourth colour
// sample and alpha are left alone. A curve that changes nothing skips the pass and reports nothing; otherwise
// the abort is tested before each row and progress reported after it.
void ApplyColorFilmCurves(const FilterParameters& p, const AbortTester* abort, ProgressRange& range,
                          Image<float>& work);

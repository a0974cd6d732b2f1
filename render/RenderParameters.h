#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/Progress.h"

class FilterParameters;

// What a renderer hands its stages and tasks for one render. Filled once per render, updated between stages and
// blocks (input, output, blockIndex), never while tasks run. Tasks read it and write only through their views.
template <typename T>
struct RenderParameters {
    IntRect layerArea;
    IntRect selectionArea;
    IntRect renderArea;           // the rendered area in render coordinates
    IntRect renderSelectionArea;  // the selection bounding box in render coordinates
    boost::shared_ptr<Image<T>> input;   // the current stage's input; null for a stage without input
    boost::shared_ptr<Image<T>> output;  // the image being rendered
    SingleChannelImage<T>* mask = nullptr;                // not owned; null without a selection mask
    SingleChannelImage<T>* fullResolutionMask = nullptr;  // not owned
    const FilterParameters* parameters = nullptr;         // the render's parameter snapshot
    AbortTester* abortTester = nullptr;
    double scale = 1.0;  // document pixels per render pixel
    bool autoSelecting = false;
    bool preview = false;
    int32_t blockIndex = 0;
    int32_t blockCount = 0;
};

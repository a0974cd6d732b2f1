#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

#include "foundation/IntRect.h"
#include "render/RenderStage.h"

class Filter;

// A filter's ordered stages for one sample type, and how a large output area is cut into blocks.
// The concrete pipeline appends its stages in its own constructor; the list is fixed afterwards.
template <typename T>
class RenderPipeline {
public:
    explicit RenderPipeline(Filter* owner_) : owner(owner_) {}
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;
    virtual ~RenderPipeline() = default;

    // The blocks, in render order, that together cover area: squares of 1000 pixels clipped to it.
    virtual std::vector<IntRect> DivideIntoBlocks(const IntRect& area) const { return area.DivideIntoBlocks(1000); }

    std::vector<boost::shared_ptr<RenderStage<T>>> stages;
    Filter* owner;  // not owned
};

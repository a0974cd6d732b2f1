#pragma once

#include "image/KvResult.h"
#include "render/RenderPipeline.h"

class GeneralFilter;
class IHostAdapter;

// The final render: the live filter applied block by block to the selected part of the layer, through the host.
namespace KvProcess {

// Picks the pipeline for the host's sample depth; -1 for a depth other than 1 or 2 bytes.
KvResult ProcessImage(IHostAdapter* host, GeneralFilter* generalFilter);

template <typename T>
KvResult RenderLayer(IHostAdapter* host, GeneralFilter* generalFilter, RenderPipeline<T>& pipeline);

}  // namespace KvProcess

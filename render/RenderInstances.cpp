#include "render/RenderParameters.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"

// Every sample type the filters build pipelines for; the float pipelines are built but nothing renders them.
template struct RenderParameters<unsigned char>;
template struct RenderParameters<unsigned short>;
template struct RenderParameters<float>;
template class RenderStage<unsigned char>;
template class RenderStage<unsigned short>;
template class RenderStage<float>;
template class RenderStageTask<unsigned char>;
template class RenderStageTask<unsigned short>;
template class RenderStageTask<float>;
template class TileRenderStageTask<unsigned char>;
template class TileRenderStageTask<unsigned short>;
template class TileRenderStageTask<float>;
template class RenderPipeline<unsigned char>;
template class RenderPipeline<unsigned short>;
template class RenderPipeline<float>;

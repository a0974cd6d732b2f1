#include "filters/FilmRenderPipeline.h"

#include <QSettings>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "effects/BlurAndSharpen.h"
#include "framework/FilterParameters.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/PreferenceKeys.h"
#include "framework/SilvaneFilter.h"

namespace FilmRenderSeed {

namespace {
std::atomic<bool> fixedSet{false};
std::atomic<int> fixedSeed{0};
}  // namespace

int Take()
{
    if (fixedSet.load()) return fixedSeed.load();
    return QTime::currentTime().msec();
}

void SetFixed(int seed)
{
    fixedSeed.store(seed);
    fixedSet.store(true);
}

void ClearFixed() { fixedSet.store(false); }

}  // namespace FilmRenderSeed

int FilmBlockSize(int base)
{
    const QSettings settings;
    const int F = settings.value(SPEED_FAVOR_FACTOR_STR, 50).toInt();
    const double x = F * 0.01;
    if (x < 0) return base;
    return base + static_cast<int>(std::min(1.0, x) * 2000.0);
}

IntRect FilmDocumentArea()
{
    return (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetDocumentArea() : IntRect();
}

int FilmInputMargin(const FilterParameters& p, const IntRect& document)
{
    // The focus step's own margin: the same reaches, each bounded by the document.
    return BlurAndSharpenMargin(p, document);
}

int FilmInputMargin(const FilterParameters& p) { return FilmInputMargin(p, FilmDocumentArea()); }

template <typename T>
int FilmGrainSeed(const RenderStageTask<T>& task)
{
    const int file = (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetCurrentFile() : 0;
    // Wrapping addition: the seed is any int and the file index only moves it.
    return static_cast<int>(static_cast<unsigned>(FilmPipelineSeed(task)) + static_cast<unsigned>(file));
}

template int FilmGrainSeed<unsigned char>(const RenderStageTask<unsigned char>&);
template int FilmGrainSeed<unsigned short>(const RenderStageTask<unsigned short>&);
template int FilmGrainSeed<float>(const RenderStageTask<float>&);

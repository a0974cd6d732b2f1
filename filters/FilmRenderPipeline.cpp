#include "filters/FilmRenderPipeline.h"

#include <QSettings>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cmath>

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
    const float d = static_cast<float>((document.right - document.left) + (document.bottom - document.top)) * 0.5f;
    const float B = SilvaneFilter::BlurSigma(p, document);
    float S = 0;
    if (p.GetParameter<double>(KvKey("CFsa")) > 0)
        S = static_cast<float>(d * (p.GetParameter<double>(KvKey("CFsr")) * 0.01 * 0.0025));
    float H = 0;
    if (p.GetParameter<double>(KvKey("IRho")) > 0)
        H = std::max(1.0f, static_cast<float>(d * (p.GetParameter<double>(KvKey("IRhg")) * 0.01 * 0.02)));
    const float reach = 4.0f * (H + (S + B));
    return static_cast<int>(std::ceil(static_cast<double>(reach))) + 2;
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

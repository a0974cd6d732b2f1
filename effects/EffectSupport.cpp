/*
 * Fetches the document area from the current filter's host, uncached; a null host also yields an
 * empty rectangle.
 */
#include "effects/EffectSupport.h"

#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"

namespace effect_support {

IntRect LiveDocumentArea()
{
    return (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetDocumentArea() : IntRect();
}

}  // namespace effect_support

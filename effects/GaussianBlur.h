#pragma once

#include <cstdint>
#include <functional>

#include "image/Image.h"
#include "image/KvResult.h"
#include "image/Progress.h"

// Gaussian blur of a float work image in place (samples 0 to 1), by sigma:
//   below 0.01 nothing happens; below 0.5 a direct 5 x 5 kernel blurs the colour channels;
//   from 0.5 on a recursive Gaussian (Young and van Vliet) in double blurs every sample channel,
//   at a cost per sample that does not depend on sigma.
// extendEdges repeats the edge samples beyond the image instead of treating the outside as 0.
// Both paths share their lines (recursive) or rows (direct) out over the global thread pool, the calling
// thread taking part; the samples are the same whatever the number of threads. The abort tester is polled
// from the pool's threads, one poll at a time; the sink gets rising values from the calling thread only.
// The recursive path polls and reports before each line (rows of every channel up to the middle of the
// range, then columns) and leaves through RenderAbortException when the abort tester asks; the direct
// path polls before each row, reports after rows, and on an abort stops early and leaves the abort to the
// caller's next test. Both return KV_RESULT_SUCCESS.
// Throws std::bad_alloc when its working memory cannot be had.
template <typename T>
KvResult GaussianBlur(Image<T>& image, double sigma, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink,
                      double start, double end);

// Where a blur's samples go instead of back into the blurred image: each sample s of `into` becomes
// float(s + (b - s) x a) in double, b the blurred sample as a float, a the opacity times weight(x, y) at the
// sample's pixel (the opacity alone where there is no weight).
struct BlurMix {
    Image<float>* into = nullptr;
    double opacity = 0.0;
    std::function<double(int x, int y)> weight;
};

// GaussianBlur of `source` into `scratch` (source's bounds and organisation), source itself untouched: the rows
// are read from source, so no copy is taken first. With a mix the columns go straight into mix->into (same bounds
// and organisation; it may be `source`) and scratch's samples are left undefined: two passes over the samples
// instead of the copy, the blur and the mix one after another, and the same samples. Only on the recursive path:
// elsewhere (sigma, or an image of 3 rows or columns or fewer) it returns false and touches nothing.
bool GaussianBlurFrom(const Image<float>& source, Image<float>& scratch, double sigma, AbortTester& abort,
                      bool extendEdges, ProgressUpdateSink* sink, double start, double end,
                      const BlurMix* mix = nullptr);

// GaussianBlurFrom for one sample of every pixel: sample `sample` of source's pixels blurred through `scratch`, an
// image of one sample per pixel over source's bounds, and with a mix put into the same sample of mix->into (source's
// bounds and organisation). The samples are those of copying the sample out, blurring the copy and mixing it back,
// without the copy's and the mix's passes. Only on the recursive path; elsewhere it returns false.
bool GaussianBlurSampleFrom(const Image<float>& source, int sample, Image<float>& scratch, double sigma,
                            AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink, double start, double end,
                            const BlurMix* mix = nullptr);

enum class GaussianBlurPath { None, Direct, Recursive };
GaussianBlurPath ChooseGaussianBlurPath(double sigma);

// Coefficients of the recursive filter for one sigma: w[i] = B x[i] + (b1 w[i-1] + b2 w[i-2] + b3 w[i-3]) / b0.
struct RecursiveGaussianCoefficients {
    double q;
    double b0;
    double b1;
    double b2;
    double b3;
    double B;
};
RecursiveGaussianCoefficients RecursiveGaussianFor(double sigma);

// Samples added at each end of a line on the recursive path: 6 sigma (at least 10) when extending edges,
// 3 sigma (at least 3) otherwise. Throws std::bad_alloc when no line that long could be held.
int GaussianBlurPadLength(double sigma, bool extendEdges);

namespace gaussian_blur_detail {
// Lets the blur use 4-double vectors where the processor has them (the default); tests compare both widths.
void AllowWideVectors(bool allowed);
}  // namespace gaussian_blur_detail

template <typename T>
struct GaussianBlurSimple;

// The direct kernel of small sigmas.
template <>
struct GaussianBlurSimple<float> {
    explicit GaussianBlurSimple(double s) : sigma(s), inverseTwoSigmaSquared(1.0 / (2.0 * (s * s))) {}

    // True when it stopped on an abort request, leaving the image partly blurred.
    bool PerformBlur(Image<float>& image, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink, double start,
                     double end) const;

    double sigma;
    int32_t radius = 2;
    int32_t size = 5;
    int32_t area = 25;
    double inverseTwoSigmaSquared;
};

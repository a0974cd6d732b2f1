#include "effects/GaussianBlur.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "foundation/KvMath.h"

namespace {

// Lines filtered side by side, two to a vector: each lane's recursion waits on its own division, so
// several lines in flight keep the divider busy. Every lane computes exactly what one line alone would.
typedef double Lanes2 __attribute__((vector_size(16)));
constexpr int kLanes = 16;
constexpr int kVectors = kLanes / 2;
static_assert(kLanes % 2 == 0, "lanes come in pairs");

struct LineGeometry {
    int length;  // samples of the line
    int pad;     // n
};

// Forward and backward recursion over the interleaved lines: position i of vector v of w holds n pad
// samples, the line and n pad samples; the result lies in positions n .. n + L - 1 of o.
void FilterLines(Lanes2* w, Lanes2* o, const LineGeometry& g, const RecursiveGaussianCoefficients& k)
{
    const Lanes2 B = {k.B, k.B}, b0 = {k.b0, k.b0}, b1 = {k.b1, k.b1}, b2 = {k.b2, k.b2}, b3 = {k.b3, k.b3};
    const int total = g.length + 2 * g.pad;
    for (int i = g.pad; i < total; ++i) {
        Lanes2* cur = w + static_cast<ptrdiff_t>(i) * kVectors;
        for (int v = 0; v < kVectors; ++v)
            cur[v] = B * cur[v] +
                     (b1 * cur[v - kVectors] + b2 * cur[v - 2 * kVectors] + b3 * cur[v - 3 * kVectors]) / b0;
    }
    for (int i = total - 3; i < total; ++i)
        for (int v = 0; v < kVectors; ++v)
            o[static_cast<ptrdiff_t>(i) * kVectors + v] = w[static_cast<ptrdiff_t>(i) * kVectors + v];
    for (int i = total - 4; i >= g.pad; --i) {
        const Lanes2* in = w + static_cast<ptrdiff_t>(i) * kVectors;
        Lanes2* out = o + static_cast<ptrdiff_t>(i) * kVectors;
        for (int v = 0; v < kVectors; ++v)
            out[v] = B * in[v] +
                     (b1 * out[v + kVectors] + b2 * out[v + 2 * kVectors] + b3 * out[v + 3 * kVectors]) / b0;
    }
}

// One batch of up to kLanes neighbouring lines: line l starts at first + l * laneStep and has `length`
// samples `step` floats apart. Lanes beyond `count` repeat the last line and are not written back.
// The copies walk along the lines with all lanes side by side, so that columns read whole cache lines.
void BlurLines(float* first, int count, ptrdiff_t laneStep, ptrdiff_t step, const LineGeometry& g, bool extendEdges,
               const RecursiveGaussianCoefficients& k, Lanes2* w, Lanes2* o)
{
    const int n = g.pad;
    const int L = g.length;
    ptrdiff_t lane[kLanes];
    for (int l = 0; l < kLanes; ++l) lane[l] = (l < count ? l : count - 1) * laneStep;
    auto put = [](Lanes2* line, int l, double value) { line[l / 2][l % 2] = value; };

    Lanes2* head = w + static_cast<ptrdiff_t>(n - 3) * kVectors;
    Lanes2* tail = w + static_cast<ptrdiff_t>(n + L) * kVectors;
    const float* last = first + static_cast<ptrdiff_t>(L - 1) * step;
    for (int l = 0; l < kLanes; ++l) {
        const double h = extendEdges ? static_cast<double>(first[lane[l]]) : 0.0;
        const double t = extendEdges ? static_cast<double>(last[lane[l]]) : 0.0;
        // Only the last three samples of the left pad are ever read: the recursion starts at n.
        for (int i = 0; i < 3; ++i) put(head + i * kVectors, l, h);
        for (int i = 0; i < n; ++i) put(tail + static_cast<ptrdiff_t>(i) * kVectors, l, t);
    }
    for (int i = 0; i < L; ++i) {
        const float* src = first + static_cast<ptrdiff_t>(i) * step;
        Lanes2* dst = w + static_cast<ptrdiff_t>(n + i) * kVectors;
        for (int l = 0; l < kLanes; ++l) put(dst, l, static_cast<double>(src[lane[l]]));
    }
    FilterLines(w, o, g, k);
    for (int i = 0; i < L; ++i) {
        float* dst = first + static_cast<ptrdiff_t>(i) * step;
        const Lanes2* src = o + static_cast<ptrdiff_t>(n + i) * kVectors;
        for (int l = 0; l < count; ++l) dst[lane[l]] = static_cast<float>(src[l / 2][l % 2]);
    }
}

// Every line of one direction (rows when `rows`), in order, each announced to the sink and the abort test.
void BlurDirection(Image<float>& image, int channel, bool rows, int pad, bool extendEdges,
                   const RecursiveGaussianCoefficients& k, Lanes2* w, Lanes2* o, AbortTester& abort,
                   ProgressUpdateSink* sink, double from, double to)
{
    const IntRect r = image.Bounds();
    const int lines = rows ? r.Height() : r.Width();
    const LineGeometry g{rows ? r.Width() : r.Height(), pad};
    const ptrdiff_t step = rows ? image.pixelStep : image.rowStep;
    const ptrdiff_t laneStep = rows ? image.rowStep : image.pixelStep;
    for (int i = 0; i < lines; i += kLanes) {
        const int count = lines - i < kLanes ? lines - i : kLanes;
        for (int l = 0; l < count; ++l) {
            if (sink) sink->Update(from + static_cast<double>(i + l) / lines * (to - from));
            abort.TestThrow();
        }
        float* first = (rows ? image.PixelAt(r.left, r.top + i) : image.PixelAt(r.left + i, r.top)) + channel;
        BlurLines(first, count, laneStep, step, g, extendEdges, k, w, o);
    }
}

void RecursiveBlur(Image<float>& image, double sigma, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink,
                   double start, double end)
{
    const RecursiveGaussianCoefficients k = RecursiveGaussianFor(sigma);
    const IntRect r = image.Bounds();
    const int width = r.Width();
    const int height = r.Height();
    if (width <= 3 || height <= 3) return;

    const int pad = GaussianBlurPadLength(sigma, extendEdges);
    const long long longest = static_cast<long long>(width > height ? width : height) + 2LL * pad;
    if (longest > INT_MAX || static_cast<unsigned long long>(longest) > SIZE_MAX / sizeof(Lanes2) / kVectors)
        throw std::bad_alloc();
    const size_t positions = static_cast<size_t>(longest) * kVectors;
    std::vector<Lanes2> w(positions, Lanes2{0.0, 0.0});
    std::vector<Lanes2> o(positions, Lanes2{0.0, 0.0});

    const int channels = image.SamplesPerPixel();
    for (int c = 0; c < channels; ++c) {
        const double s = start + static_cast<double>(c) / channels * (end - start);
        const double e = start + static_cast<double>(c + 1) / channels * (end - start);
        const double m = (s + e) / 2;
        BlurDirection(image, c, true, pad, extendEdges, k, w.data(), o.data(), abort, sink, s, m);
        BlurDirection(image, c, false, pad, extendEdges, k, w.data(), o.data(), abort, sink, m, e);
    }
}

}  // namespace

GaussianBlurPath ChooseGaussianBlurPath(double sigma)
{
    if (!(sigma >= 0.01)) return GaussianBlurPath::None;  // also a sigma that is not a number
    if (sigma < 0.5) return GaussianBlurPath::Direct;
    return GaussianBlurPath::Recursive;
}

RecursiveGaussianCoefficients RecursiveGaussianFor(double sigma)
{
    RecursiveGaussianCoefficients k;
    const double q = sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    const double q2 = q * q;
    const double q3 = q * q * q;
    k.q = q;
    k.b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    k.b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    k.b2 = -(1.4281 * q2 + 1.26661 * q3);
    k.b3 = 0.422205 * q3;
    k.B = 1.0 - (k.b1 + k.b2 + k.b3) / k.b0;
    return k;
}

int GaussianBlurPadLength(double sigma, bool extendEdges)
{
    const double n = std::floor((extendEdges ? 6.0 : 3.0) * sigma + 0.5);
    const double least = extendEdges ? 10.0 : 3.0;
    if (!(n <= static_cast<double>(INT_MAX / 4))) throw std::bad_alloc();
    return n < least ? static_cast<int>(least) : static_cast<int>(n);
}

bool GaussianBlurSimple<float>::PerformBlur(Image<float>& image, AbortTester& abort, bool extendEdges,
                                            ProgressUpdateSink* sink, double start, double end) const
{
    const IntRect r = image.Bounds();
    if (r.IsEmpty()) return false;
    const PixelOrganization org = image.Organization();
    const int spp = org.samplesPerPixel;
    const int width = r.Width();
    const int height = r.Height();

    // The padded copy; its memory goes back on every way out.
    Image<float> padded(org, r.Expanded(radius));
    const IntRect p = padded.Bounds();
    for (int y = p.top; y < p.bottom; ++y) {
        float* dst = padded.PixelAt(p.left, y);
        if (extendEdges) {
            int sy = r.top + Positive_iModInline(y - r.top, 2 * height - 1);
            if (sy > r.bottom - 1) sy = 2 * r.bottom - sy - 2;
            for (int x = p.left; x < p.right; ++x, dst += padded.pixelStep) {
                int sx = r.left + Positive_iModInline(x - r.left, 2 * width - 1);
                if (sx > r.right - 1) sx = 2 * r.right - sx - 2;
                const float* src = image.PixelAt(sx, sy);
                for (int s = 0; s < spp; ++s) dst[s] = src[s];
            }
        } else {
            const bool inside = y >= r.top && y < r.bottom;
            for (int x = p.left; x < p.right; ++x, dst += padded.pixelStep) {
                const float* src = inside && x >= r.left && x < r.right ? image.PixelAt(x, y) : nullptr;
                for (int s = 0; s < spp; ++s) dst[s] = src ? src[s] : 0.0f;
            }
        }
    }

    double weights[5][5];
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const double di = 2 - i;
            const double dj = 2 - j;
            weights[i][j] = std::exp(-(di * di + dj * dj) * inverseTwoSigmaSquared);
            sum += weights[i][j];
        }
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) weights[i][j] /= sum;

    int colorIndex[Pixel<float>::MaxSamples];
    const int colors = org.colorChannels < Pixel<float>::MaxSamples ? org.colorChannels : Pixel<float>::MaxSamples;
    for (int c = 0; c < colors; ++c) colorIndex[c] = org.ColorIndex(c);
    const int alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    const ptrdiff_t pStep = padded.pixelStep;
    const ptrdiff_t rStep = padded.rowStep;
    const double total = static_cast<double>(width) * height;
    double done = 0;

    for (int x = r.left; x < r.right; ++x) {
        if (abort.Test()) return true;
        for (int y = r.top; y < r.bottom; ++y) {
            const float* centre = padded.PixelAt(x, y);
            if (alpha >= 0 && centre[alpha] == 0.0f) continue;
            const float* corner = centre - 2 * rStep - 2 * pStep;
            float* out = image.PixelAt(x, y);
            for (int c = 0; c < colors; ++c) {
                const int ci = colorIndex[c];
                double acc = 0.0;
                for (int j = 0; j < size; ++j) {
                    const float* row = corner + j * rStep + ci;
                    for (int i = 0; i < size; ++i) acc += weights[i][j] * row[i * pStep];
                }
                out[ci] = static_cast<float>(acc);
            }
        }
        done += height;
        if (sink) sink->Update(start + done / total * (end - start));
    }
    return false;
}

template <typename T>
KvResult GaussianBlur(Image<T>& image, double sigma, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink,
                      double start, double end)
{
    switch (ChooseGaussianBlurPath(sigma)) {
    case GaussianBlurPath::None:
        break;
    case GaussianBlurPath::Direct:
        GaussianBlurSimple<float>(sigma).PerformBlur(image, abort, extendEdges, sink, start, end);
        break;
    case GaussianBlurPath::Recursive:
        RecursiveBlur(image, sigma, abort, extendEdges, sink, start, end);
        break;
    }
    return KV_RESULT_SUCCESS;
}

template KvResult GaussianBlur<float>(Image<float>&, double, AbortTester&, bool, ProgressUpdateSink*, double, double);

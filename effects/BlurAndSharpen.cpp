#include "effects/BlurAndSharpen.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "effects/EffectSupport.h"
#include "effects/GaussianBlur.h"
#include "effects/Halation.h"
#include "effects/UnsharpMask.h"
#include "framework/FilterParameters.h"
#include "framework/SilvaneFilter.h"
#include "framework/SliderRanges.h"
#include "image/ParallelFor.h"

namespace {

// Also maps a value that is not a number to 0.
inline double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// Each loop below works on bands of rows side by side on the global pool; every pixel's formula is that
// of a plain loop, so the samples do not depend on the bands.

void CopySamples(const Image<float>& from, Image<float>& to)
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(to.Width()) * static_cast<size_t>(to.pixelStep);
    ParallelBands(to, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) std::memcpy(band.RowStart(y), from.PixelAt(r.left, y), bytes);
    });
}

void Premultiply(Image<float>& image)
{
    const PixelOrganization o = image.Organization();
    const int alpha = o.AlphaIndex();
    ParallelBands(image, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            float* px = band.RowStart(y);
            for (int x = r.left; x < r.right; ++x, px += band.pixelStep)
                for (int c = 0; c < o.colorChannels; ++c) px[o.ColorIndex(c)] *= px[alpha];
        }
    });
    image.alphaKind = 0;
}

void Unpremultiply(Image<float>& image)
{
    const PixelOrganization o = image.Organization();
    const int alpha = o.AlphaIndex();
    ParallelBands(image, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            float* px = band.RowStart(y);
            for (int x = r.left; x < r.right; ++x, px += band.pixelStep) {
                const float a = px[alpha];
                if (!(a > 0.0f)) continue;
                for (int c = 0; c < o.colorChannels; ++c) px[o.ColorIndex(c)] /= a;
            }
        }
    });
    image.alphaKind = 1;
}

// Blends the blurred copy into the image by the opacity times the lens falloff, every sample alike: sample k of
// `blurred` into sample first + k of the image.
void MixBlur(Image<float>& image, const Image<float>& blurred, float opacity,
             const blur_sharpen_detail::LensFalloff& lens, int first = 0)
{
    const double a0 = Clamp01(opacity);
    const int samples = blurred.SamplesPerPixel();
    ParallelBands(image, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            float* px = band.RowStart(y) + first;
            const float* b = blurred.RowStart(y);
            for (int x = r.left; x < r.right; ++x, px += band.pixelStep, b += blurred.pixelStep) {
                const double a = lens.radial ? a0 * lens.Mix(x, y) : a0;
                for (int c = 0; c < samples; ++c) {
                    const double s = px[c];
                    px[c] = static_cast<float>(s + (static_cast<double>(b[c]) - s) * a);
                }
            }
        }
    });
}

// Sample `sample` of every pixel of the image into the one-sample image `to`, over to's bounds.
void CopySample(const Image<float>& from, int sample, Image<float>& to)
{
    ParallelBands(to, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            const float* s = from.PixelAt(r.left, y) + sample;
            float* d = band.RowStart(y);
            for (int x = r.left; x < r.right; ++x, s += from.pixelStep, ++d) *d = *s;
        }
    });
}

// The blur mixed in by the opacity. On the recursive path every sample line is filtered on its own, so with
// `oneSampleAtATime` the samples are blurred one after another through an image of one sample: a third of the
// memory for reading the image once per sample. Otherwise the blur goes through `scratch` (the image's bounds and
// organisation; one of its own where none is given): on the recursive path read from the image and mixed straight
// back into it; the direct kernel works on whole pixels (it leaves alpha and transparent pixels alone) on a copy of
// them all.
void BlurAndMix(Image<float>& image, double sigma, float opacity, const blur_sharpen_detail::LensFalloff& lens,
                AbortTester& abort, ProgressRange& range, double start, bool oneSampleAtATime, Image<float>* scratch)
{
    const int samples = image.SamplesPerPixel();
    BlurMix mix;
    mix.into = &image;
    mix.opacity = Clamp01(opacity);
    if (lens.radial) mix.weight = [&lens](int x, int y) { return lens.Mix(x, y); };
    if (oneSampleAtATime && samples > 1 && ChooseGaussianBlurPath(sigma) == GaussianBlurPath::Recursive) {
        Image<float> one(PixelOrganization::Gray(), image.Bounds());
        for (int c = 0; c < samples; ++c) {
            const double from = start + (1.0 - start) * c / samples, to = start + (1.0 - start) * (c + 1) / samples;
            if (GaussianBlurSampleFrom(image, c, one, sigma, abort, true, &range, from, to, &mix)) continue;
            CopySample(image, c, one);
            GaussianBlur(one, sigma, abort, true, &range, from, to);
            MixBlur(image, one, opacity, lens, c);
        }
        return;
    }
    std::unique_ptr<Image<float>> own;
    if (!scratch) {
        own = std::make_unique<Image<float>>(image.Organization(), image.Bounds());
        scratch = own.get();
    }
    if (GaussianBlurFrom(image, *scratch, sigma, abort, true, &range, start, 1.0, &mix)) return;
    CopySamples(image, *scratch);
    GaussianBlur(*scratch, sigma, abort, true, &range, start, 1.0);
    MixBlur(image, *scratch, opacity, lens);
}

}  // namespace

namespace blur_sharpen_detail {

float BlurOpacity(const FilterParameters& p)
{
    return static_cast<float>(0.01 * p.GetParameter<double>(KvKey("CFbo"))) +
           0.6f * static_cast<float>(p.GetParameter<double>(KvKey("BWpu")) / 3.0);
}

double BlurSigma(const FilterParameters& p, const IntRect& document, double scale)
{
    const double full = effect_support::BoundByDocument(SilvaneFilter::BlurSigma(p, document), document);
    const double sigma = full / scale;
    return sigma > 0.35 ? sigma : 0.35;
}

double SharpenRadius(double percent, const IntRect& document, double scale)
{
    const double largest = SliderRangeOf(KvKey("CFsr"))->maximum;
    if (percent > largest) percent = largest;
    const double sides = static_cast<double>(document.Width()) + static_cast<double>(document.Height());
    const double full = effect_support::BoundByDocument(0.0025 * (0.01 * percent) * sides / 2.0, document);
    const double radius = full / scale;
    return radius > 0.4 ? radius : 0.4;
}

LensFalloff LensFalloffFor(int lensPercent, const IntRect& area)
{
    LensFalloff f;
    f.radial = lensPercent != 0;
    const double lens = lensPercent * 0.01;
    const double w = 0.05 + 0.55 * lens;
    f.bendPoint = w;
    f.bends = !(std::fabs(0.5 - w) < 1e-5);
    if (f.bends) {
        f.k = (1.0 - w) * 0.5 / (0.5 - w);
        f.q = f.k * (f.k - 1.0);
    }
    f.offset = 0.1 - 0.5 * lens;
    f.centerX = (area.right - 1 - area.left) * 0.5 + area.left;
    f.centerY = (area.bottom - 1 - area.top) * 0.5 + area.top;
    // Widths and heights are halved separately so that a huge layer cannot overflow the sum.
    const int64_t sum = static_cast<int64_t>(area.Width()) + static_cast<int64_t>(area.Height());
    const int64_t k = (sum / 2) / 2;
    f.divisor = k > 1 ? static_cast<int>(k) : 1;
    return f;
}

double LensFalloff::Mix(int x, int y) const
{
    if (!radial) return 1.0;
    const double dx = (x - centerX) / divisor, dy = (y - centerY) / divisor;
    const double r = Clamp01(std::sqrt(2.0) * std::sqrt(dx * dx + dy * dy) + offset);
    if (!bends) return r;
    return Clamp01(k + q / (1.0 - r - k));
}

}  // namespace blur_sharpen_detail

int BlurAndSharpenMargin(const FilterParameters& p, const IntRect& document)
{
    using effect_support::BoundByDocument;
    const float d = static_cast<float>(document.Width() + document.Height()) * 0.5f;
    const float B = static_cast<float>(BoundByDocument(SilvaneFilter::BlurSigma(p, document), document));
    float S = 0.0f;
    if (p.GetParameter<double>(KvKey("CFsa")) > 0.0) {
        const double reach = static_cast<double>(d) * (AtMostSliderMaximum<double>(p, KvKey("CFsr")) * 0.01 * 0.0025);
        S = static_cast<float>(BoundByDocument(reach, document));
    }
    float H = 0.0f;
    if (p.GetParameter<double>(KvKey("IRho")) > 0.0) {
        const float reach =
            static_cast<float>(static_cast<double>(d) * (AtMostSliderMaximum<double>(p, KvKey("IRhg")) * 0.01 * 0.02));
        H = static_cast<float>(BoundByDocument(reach > 1.0f ? reach : 1.0f, document));
    }
    // Negative reaches (a negative radius or opacity from a file) reach nowhere.
    const float b = B > 0.0f ? B : 0.0f, s = S > 0.0f ? S : 0.0f;
    const double sum = std::ceil(static_cast<double>(4.0f * (H + (s + b))));
    return sum < 2.0e9 ? static_cast<int>(sum) + 2 : 2000000002;
}

template <typename T>
void BlurAndSharpen(RenderParameters<T>* parameters, ProgressRange& blurRange, ProgressRange& sharpenRange,
                    Image<float>& image, bool noHalation, const IntRect& kept)
{
    using namespace blur_sharpen_detail;
    const FilterParameters& p = *parameters->parameters;
    const float opacity = BlurOpacity(p);
    const double sharpenAmount = p.GetParameter<double>(KvKey("CFsa"));
    if (!(opacity > 0.0f) && !(sharpenAmount > 0.0) && !(p.GetParameter<int>(KvKey("IRho")) > 0)) return;

    const bool alpha = image.hasAlpha;
    if (alpha) Premultiply(image);

    // With both, the halation takes the first half of the blur's range, so that the values keep rising.
    const bool halates = !noHalation && p.GetParameter<int>(KvKey("IRho")) > 0;
    const double blurStart = halates && opacity > 0.0f ? 0.5 : 0.0;
    if (halates) {
        ProgressRange halationRange(&blurRange, 0.0, blurStart > 0.0 ? blurStart : 1.0);
        Halation(parameters, halationRange, image);
    }

    const IntRect document = effect_support::LiveDocumentArea();
    AbortTester& abort = *parameters->abortTester;
    // Memory is saved where the image is mostly margin: wide reaches make a large image and a long render.
    const IntRect sharpened = kept.Intersection(image.Bounds());
    const bool mostlyMargin = image.Bounds().Area() > 2 * sharpened.Area();
    const bool sharpens = sharpenAmount > 0.0 && !sharpened.IsEmpty();
    // Elsewhere one image of the whole size serves the blur and then the sharpening.
    std::unique_ptr<Image<float>> scratch;
    if (!mostlyMargin && (opacity > 0.0f || sharpens))
        scratch = std::make_unique<Image<float>>(image.Organization(), image.Bounds());
    if (opacity > 0.0f)
        BlurAndMix(image, BlurSigma(p, document, parameters->scale), opacity,
                   LensFalloffFor(p.GetParameter<int>(KvKey("CFlb")), parameters->renderArea), abort, blurRange,
                   blurStart, mostlyMargin, scratch.get());

    if (sharpens) {
        const float amount = static_cast<float>(0.01 * sharpenAmount * 5.0);
        const float threshold = static_cast<float>(0.01 * p.GetParameter<double>(KvKey("CFst")));
        const bool brightnessOnly = p.GetParameter<bool>(KvKey("CFsl")) && noHalation;
        const double radius = SharpenRadius(p.GetParameter<double>(KvKey("CFsr")), document, parameters->scale);
        if (scratch) {
            // Amounts up to 0.001 change nothing.
            if (sharpenAmount > 0.001)
                KvImageUtils::UnsharpMaskInPlace(image, *scratch, sharpened, radius, amount, threshold,
                                                 brightnessOnly, abort, &sharpenRange, 0.0, 1.0);
        } else {
            // The sharpening's blur reads the whole image; its result is needed only where it is kept, and so is
            // the copy of the unsharpened samples. Taken for any amount, as the step's other copies are.
            Image<float> copy(image.Organization(), sharpened);
            if (sharpenAmount > 0.001) {
                CopySamples(image, copy);
                KvImageUtils::UnsharpMask(copy, image, sharpened, radius, amount, threshold, brightnessOnly, abort,
                                          &sharpenRange, 0.0, 1.0);
            }
        }
    }

    if (alpha) Unpremultiply(image);
}

template <typename T>
void BlurAndSharpen(RenderParameters<T>* parameters, ProgressRange& blurRange, ProgressRange& sharpenRange,
                    Image<float>& image, bool noHalation)
{
    BlurAndSharpen(parameters, blurRange, sharpenRange, image, noHalation, image.Bounds());
}

template void BlurAndSharpen<unsigned char>(RenderParameters<unsigned char>*, ProgressRange&, ProgressRange&,
                                            Image<float>&, bool);
template void BlurAndSharpen<unsigned char>(RenderParameters<unsigned char>*, ProgressRange&, ProgressRange&,
                                            Image<float>&, bool, const IntRect&);
template void BlurAndSharpen<unsigned short>(RenderParameters<unsigned short>*, ProgressRange&, ProgressRange&,
                                             Image<float>&, bool);
template void BlurAndSharpen<unsigned short>(RenderParameters<unsigned short>*, ProgressRange&, ProgressRange&,
                                             Image<float>&, bool, const IntRect&);
template void BlurAndSharpen<float>(RenderParameters<float>*, ProgressRange&, ProgressRange&, Image<float>&, bool);
template void BlurAndSharpen<float>(RenderParameters<float>*, ProgressRange&, ProgressRange&, Image<float>&, bool,
                                    const IntRect&);

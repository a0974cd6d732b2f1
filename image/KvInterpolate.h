#pragma once

#include <cmath>
#include <type_traits>

#include "foundation/Vector2.h"
#include "image/Image.h"
#include "foundation/Pixel.h"

// Bilinear sampling between pixel centres; pixel (i, j) sits at the point (i, j).
// Called once per output pixel, so everything is inline and allocates nothing.
class KvInterpolate {
public:
    // Clamps the point into the image and treats every used sample alike (premultiplied or alpha-free images).
    // An empty image leaves out as it was.
    template <typename T>
    static void InterpolatePremultiplied(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out)
    {
        static_assert(IsImageSample<T>(), "8-bit, 16-bit or float samples");
        const IntRect& b = image.Bounds();
        if (b.IsEmpty()) return;  // no pixel to clamp onto: out is left as it was
        double x = point.x;
        double y = point.y;
        // Written so that a NaN coordinate lands on the edge too.
        if (!(x >= b.left)) x = b.left;
        else if (x > b.right - 0.01) x = b.right - 0.01;
        if (!(y >= b.top)) y = b.top;
        else if (y > b.bottom - 0.01) y = b.bottom - 0.01;

        const Cell q(x, y, b);
        const double fx = q.fx, fy = q.fy;
        const T* tl = image.PixelAt(q.x0, q.y0);
        const T* tr = q.c1 ? tl + image.pixelStep : tl;
        const T* bl = q.r1 ? tl + image.rowStep : tl;
        const T* br = q.r1 ? tr + image.rowStep : tr;

        const double wtl = (1 - fx) * (1 - fy);
        const double wtr = fx * (1 - fy);
        const double wbl = (1 - fx) * fy;
        const double wbr = fx * fy;
        const int n = image.channelsUsed;
        for (int k = 0; k < n; ++k) {
            double v = tl[k] * wtl;
            v += tr[k] * wtr;
            v += bl[k] * wbl;
            v += br[k] * wbr;
            out[k] = static_cast<T>(v);
        }
    }

    // With alpha: the outside is transparent black and colours are weighted by alpha; a fully transparent
    // result writes only the alpha sample. Without alpha: the premultiplied form.
    template <typename T>
    static void Interpolate(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out)
    {
        static_assert(IsImageSample<T>(), "8-bit, 16-bit or float samples");
        if (!image.hasAlpha) {
            InterpolatePremultiplied(image, point, out);
            return;
        }
        const int colors = image.colorChannels;
        const IntRect& b = image.Bounds();
        const double x = point.x;
        const double y = point.y;
        // No neighbour inside (also a NaN point): nothing but transparency.
        if (!(x >= b.left - 1 && x < b.right && y >= b.top - 1 && y < b.bottom)) {
            out[colors] = T(0);
            return;
        }
        const Cell q(x, y, b);
        const int x0 = q.x0, y0 = q.y0;
        const double fx = q.fx, fy = q.fy;
        const bool c0 = q.c0, c1 = q.c1, r0 = q.r0, r1 = q.r1;
        const T* n[4] = {
            (c0 && r0) ? image.PixelAt(x0, y0) : nullptr,
            (c1 && r0) ? image.PixelAt(x0 + 1, y0) : nullptr,
            (c0 && r1) ? image.PixelAt(x0, y0 + 1) : nullptr,
            (c1 && r1) ? image.PixelAt(x0 + 1, y0 + 1) : nullptr,
        };
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        double aw[4];
        double a = 0;
        for (int k = 0; k < 4; ++k) {
            aw[k] = n[k] ? w[k] * n[k][colors] : 0.0;
            a += aw[k];
        }
        out[colors] = static_cast<T>(a);
        if (a == 0) return;
        for (int c = 0; c < colors; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                if (n[k]) v += n[k][c] * aw[k];  // an outside neighbour adds 0
            out[c] = static_cast<T>(v / a);
        }
    }

    // One-sample form: neighbours outside the bounds read the image's outside value.
    template <typename T>
    static T Interpolate(const SingleChannelImage<T>& image, const Vector2<double>& point)
    {
        static_assert(std::is_same<T, unsigned char>::value || std::is_same<T, unsigned short>::value,
                      "8-bit or 16-bit masks");
        const IntRect& b = image.Bounds();
        const double x = point.x;
        const double y = point.y;
        if (!(x >= b.left - 1 && x < b.right && y >= b.top - 1 && y < b.bottom)) return image.outsideValue;
        const Cell q(x, y, b);
        const int x0 = q.x0, y0 = q.y0;
        const double fx = q.fx, fy = q.fy;
        const bool c0 = q.c0, c1 = q.c1, r0 = q.r0, r1 = q.r1;
        const T o = image.outsideValue;
        const T tl = (c0 && r0) ? image.At(x0, y0) : o;
        const T tr = (c1 && r0) ? image.At(x0 + 1, y0) : o;
        const T bl = (c0 && r1) ? image.At(x0, y0 + 1) : o;
        const T br = (c1 && r1) ? image.At(x0 + 1, y0 + 1) : o;
        if (tl == tr && tl == bl && tl == br) return tl;
        double v = tl * ((1 - fx) * (1 - fy));
        v += tr * (fx * (1 - fy));
        v += bl * ((1 - fx) * fy);
        v += br * (fx * fy);
        return static_cast<T>(v);
    }

private:
    // The pixel at or left of and above the point, the fractions towards the next, and which of the four
    // neighbours lie inside the bounds.
    struct Cell {
        Cell(double x, double y, const IntRect& b)
        {
            const double fx0 = std::floor(x);
            const double fy0 = std::floor(y);
            x0 = static_cast<int>(fx0);
            y0 = static_cast<int>(fy0);
            fx = x - fx0;
            fy = y - fy0;
            c0 = x0 >= b.left;
            c1 = x0 + 1 < b.right;
            r0 = y0 >= b.top;
            r1 = y0 + 1 < b.bottom;
        }
        int x0, y0;
        double fx, fy;
        bool c0, c1, r0, r1;
    };

    template <typename T>
    static constexpr bool IsImageSample()
    {
        return std::is_same<T, unsigned char>::value || std::is_same<T, unsigned short>::value ||
               std::is_same<T, float>::value;
    }
};

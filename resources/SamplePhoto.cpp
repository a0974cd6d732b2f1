// Makes the sample photograph the run command starts on, and the photographs the program test filters: a small
// landscape (sky with a low sun, hills, a lake that mirrors them) written as a baseline JPEG with an embedded
// sRGB profile and camera Exif including GPS, the metadata a user expects to find again after filtering.
//
//   silvane3-sample-photo OUT.jpg [WIDTH HEIGHT]

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A colour with channels on the 0..255 scale, kept as doubles so that chained mixes lose nothing;
// WriteJpeg rounds and clamps them once, at the end.
struct Rgb {
    double r, g, b;
};

// Moves from a (t = 0) to b (t = 1). The clamp is part of the contract: Scene passes weights below
// 0, such as the grass shade above the horizon, and relies on getting plain a back.
Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Smooth value noise from a fixed integer hash, so the picture is the same on every machine.
double Hash(int x, int y)
{
    // The arithmetic is unsigned so that overflow wraps in a defined way and negative coordinates
    // are accepted. The low 16 bits divided by 65535 give a value in 0..1, both ends included.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

// Blends the hashes of the four lattice points around (x, y), first along x, then along y. The
// weights 3f² - 2f³ have zero slope at the lattice points, so neighbouring cells join without a
// crease; fx = 0.25 gives the weight 0.15625.
double Noise(double x, double y)
{
    // A floor, not a bare cast: it keeps fx and fy within 0..1 for negative input too, where -0.3
    // belongs to cell -1 with fraction 0.7.
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Hash(ix, iy), b = Hash(ix + 1, iy), c = Hash(ix, iy + 1), d = Hash(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds five layers of Noise, each about twice as fine and half as strong as the one before. The
// weights 0.5, 0.25, 0.125, 0.0625 and 0.03125 sum to 0.96875, so the result stays in 0..0.96875;
// the thresholds in Scene are set against that range.
double Fractal(double x, double y)
{
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * Noise(x, y);
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

// Height of the hill line (0 top, 1 bottom) at a horizontal position u in 0..1.
double Ridge(double u, double scale, double base) { return base - 0.12 * Fractal(u * scale, 3.7 * scale); }

// The colour at a point given as fractions of the width (u) and height (v, 0 at the top). Points
// above the shore come straight from land, which falls back to sky; points below call land again
// at a mirrored height, so the reflection follows every change to the scenery.
Rgb Scene(double u, double v, double aspect)
{
    const double horizon = 0.62;
    const double sunU = 0.7, sunV = 0.38;
    auto sky = [&](double vv) {
        Rgb c = Mix({70, 110, 190}, {250, 190, 130}, vv / horizon);
        // Scaling by the aspect measures both distances in picture heights, which keeps the sun
        // round. Its radius of 0.035 is 16.8 pixels in a picture 480 high.
        const double du = (u - sunU) * aspect, dv = vv - sunV;
        const double d = std::sqrt(du * du + dv * dv);
        c = Mix(c, {255, 240, 200}, std::exp(-d * 9.0) * 0.9);
        if (d < 0.035) c = {255, 250, 235};
        // A few soft clouds.
        const double cloud = std::clamp((Fractal(u * 6, vv * 14) - 0.55) * 3.0, 0.0, 1.0) * (1 - vv / horizon);
        return Mix(c, {245, 235, 235}, cloud * 0.7);
    };
    // Tests run from the top down: sky, far hills, then grass. Ridge lowers its base by at most
    // 0.11625, so the near line lies between about 0.524 and 0.64, and the strip just above the
    // shore at 0.70 is grass for every u.
    auto land = [&](double vv, bool reflected) -> Rgb {
        const double far = Ridge(u, 3.0, horizon - 0.02);
        const double nearLine = Ridge(u + 0.37, 5.0, horizon + 0.02);
        if (vv < far) return sky(vv);
        const double texture = Fractal(u * 40, vv * 40);
        if (vv < nearLine) return Mix({95, 110, 140}, {120, 130, 150}, texture);
        Rgb grass = Mix({60, 110, 40}, {150, 160, 60}, texture);
        // The shade grows towards the viewer and reaches (0.70 - 0.62) * 1.5 = 0.12 at the shore.
        // A reflection skips it because the water tint darkens it instead.
        if (!reflected) grass = Mix(grass, {40, 70, 30}, (vv - horizon) * 1.5);
        return grass;
    };
    const double shore = horizon + 0.08;
    if (v < shore) return land(v, false);
    // The lake mirrors the land above the shore, darker and rippled.
    const double depth = v - shore;
    const double ripple = 0.004 * std::sin(v * 900.0 + 6 * Fractal(u * 10, v * 30));
    // The factor 1.6 squeezes the reflection: v = 0.80 is 0.10 deep and shows the land at 0.70 -
    // 0.16 = 0.54, moved by the ripple of at most 0.004.
    const double mirrored = shore - depth * 1.6 + ripple;
    Rgb water = mirrored < 0 ? Rgb{70, 110, 190} : land(std::max(mirrored, 0.0), true);
    // The water tint weighs 0.35 at the shore and nearly 0.65 at the bottom edge, where depth
    // approaches 0.30.
    water = Mix(water, {30, 60, 90}, 0.35 + depth);
    // A rocky shore line in front.
    if (depth < 0.012 + 0.01 * Fractal(u * 30, 1)) water = Mix({90, 80, 70}, {140, 125, 105}, Fractal(u * 80, v * 80));
    return water;
}

// Saves the profile twice: the call with a null buffer only reports the size, the second fills the
// buffer of that size.
std::vector<unsigned char> SrgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Returns false when the file cannot be opened or closed. Errors inside libjpeg do not come back
// this way: the standard error manager prints them and ends the process.
bool WriteJpeg(const std::string& path, int width, int height)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set before it, since the defaults depend on it, and resets other
    // settings, so quality and density must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 88, TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = 300;
    cinfo.Y_density = 300;
    jpeg_start_compress(&cinfo, TRUE);
    // Marker data such as the profile may only be written between jpeg_start_compress and the
    // first scanline.
    const std::vector<unsigned char> icc = SrgbProfile();
    jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    const double aspect = static_cast<double>(width) / height;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The 0.5 samples pixel
    // centres, so u and v stay strictly between 0 and 1.
    while (cinfo.next_scanline < cinfo.image_height) {
        const double v = (cinfo.next_scanline + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const Rgb c = Scene((x + 0.5) / width, v, aspect);
            row[3 * x] = static_cast<unsigned char>(std::clamp(std::lround(c.r), 0L, 255L));
            row[3 * x + 1] = static_cast<unsigned char>(std::clamp(std::lround(c.g), 0L, 255L));
            row[3 * x + 2] = static_cast<unsigned char>(std::clamp(std::lround(c.b), 0L, 255L));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes the buffered rest of the image to out, so it must come before fclose, whose result in
    // turn reveals a failed final flush, as on a full disk.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// Reopens the finished JPEG and replaces its Exif data. Failures arrive as exceptions, which main
// catches.
void WriteExif(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    // Loads the metadata already in the file into the image object, so that writeMetadata works
    // from it and not from an empty state.
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Kelvora";
    exif["Exif.Image.Model"] = "Sample Camera";
    exif["Exif.Image.Artist"] = "Silvane 3";
    // The C++ type chosen here sets the stored Exif type: uint16_t gives the short integer that
    // this tag and the ISO tag use.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:21 19:42:05";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
    exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Three fractions for degrees, minutes and seconds; 1234/100 stands for 12.34 seconds. The
    // hemisphere is held by the separate Ref tag.
    latitude.read("61/1 30/1 1234/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    Exiv2::URationalValue longitude;
    longitude.read("23/1 45/1 3210/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
    image->setExifData(exif);
    image->writeMetadata();
}

}  // namespace

// Exits with 2 for bad arguments and 1 for a failed write. Width and height go together, so one
// without the other is refused.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: " << argv[0] << " OUT.jpg [WIDTH HEIGHT]\n";
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 720;
    const int height = argc == 4 ? std::atoi(argv[3]) : 480;
    // atoi returns 0 for text that is no number, so the lower bound rejects such input as well.
    if (width < 16 || height < 16 || width > 20000 || height > 20000) {
        std::cerr << "size out of range\n";
        return 2;
    }
    try {
        Exiv2::XmpParser::initialize();
        if (!WriteJpeg(argv[1], width, height)) {
            std::cerr << "cannot write " << argv[1] << "\n";
            return 1;
        }
        // Runs only after WriteJpeg has closed the file, because it rewrites that same path.
        WriteExif(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

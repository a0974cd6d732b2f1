// Compares a photograph the program filtered in black and white with the copy taken before the run:
// the same size, gray pixels where the original had colour, the ICC profile byte for byte and the camera Exif
// (GPS included) kept. Prints what differs and exits 1; exits 0 when everything holds.
//
//   silvane3-photo-check ORIGINAL.jpg FILTERED.jpg

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Pixels are packed as three bytes each, row after row without padding. An empty icc means that
// the file carries no profile.
struct Jpeg {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::vector<unsigned char> icc;
};

// Returns false only when the file cannot be opened. On a fatal decoding error libjpeg's standard
// handler prints its message and ends the process.
bool Read(const std::string& path, Jpeg& out)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    // ICC data sits in APP2 markers, which libjpeg drops unless told to keep them before the
    // header is read. Without this line the profile would always seem to be missing.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        out.icc.assign(icc, icc + iccSize);
        // The library joins the profile's chunks into a block from malloc, which the caller has to
        // free.
        std::free(icc);
    }
    // Set after the header, which chooses the defaults, and before decompression starts. It
    // guarantees the three samples per pixel that the buffer size relies on.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The read call advances output_scanline, so the row address is worked out anew each time.
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return true;
}

// The largest difference between the colour channels of any pixel.
int MaxChroma(const Jpeg& j)
{
    int worst = 0;
    // Testing i + 2 keeps the loop from running on an empty picture.
    for (size_t i = 0; i + 2 < j.rgb.size(); i += 3) {
        const int r = j.rgb[i], g = j.rgb[i + 1], b = j.rgb[i + 2];
        // A pixel of 120, 118, 121 gives differences of 2, 3 and 1, so it counts as 3.
        worst = std::max({worst, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " ORIGINAL.jpg FILTERED.jpg\n";
        return 2;
    }
    Jpeg original, filtered;
    if (!Read(argv[1], original) || !Read(argv[2], filtered)) {
        std::cerr << "cannot read the photographs\n";
        return 1;
    }
    int failures = 0;
    // Collects failures instead of stopping, so one run reports everything that differs.
    auto fail = [&](const std::string& what) {
        std::cerr << "FAIL: " << what << "\n";
        ++failures;
    };
    if (original.width != filtered.width || original.height != filtered.height) fail("size changed");
    // Without colour in the original, the gray check below would pass even if the filter had done
    // nothing.
    if (MaxChroma(original) < 40) fail("the original has no colour to lose");
    // A gray RGB picture decodes within rounding of gray after chroma subsampling.
    const int chroma = MaxChroma(filtered);
    if (chroma > 3) fail("filtered pixels are not gray (largest channel difference " + std::to_string(chroma) + ")");
    if (original.rgb == filtered.rgb) fail("pixels unchanged");
    // Two missing profiles would compare equal, so an empty one is reported separately.
    if (original.icc.empty()) fail("the original carries no ICC profile");
    if (original.icc != filtered.icc) fail("ICC profile not kept byte for byte");

    try {
        auto a = Exiv2::ImageFactory::open(argv[1]);
        auto b = Exiv2::ImageFactory::open(argv[2]);
        a->readMetadata();
        b->readMetadata();
        for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Artist",
                                "Exif.Photo.DateTimeOriginal", "Exif.Photo.ExposureTime", "Exif.Photo.FNumber",
                                "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef",
                                "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"}) {
            const auto ia = a->exifData().findKey(Exiv2::ExifKey(key));
            const auto ib = b->exifData().findKey(Exiv2::ExifKey(key));
            // A key missing from the original is a failure too; skipping it silently would leave
            // that tag unchecked.
            if (ia == a->exifData().end()) {
                fail(std::string("the original lacks ") + key);
                continue;
            }
            if (ib == b->exifData().end()) {
                fail(std::string("lost ") + key);
                continue;
            }
            if (ia->toString() != ib->toString())
                fail(std::string(key) + " changed: " + ia->toString() + " -> " + ib->toString());
        }
    } catch (const std::exception& e) {
        // An exception ends the whole tag comparison and counts as one failure.
        fail(std::string("metadata unreadable: ") + e.what());
    }
    if (failures == 0) std::cout << "filtered to gray, " << original.icc.size() << "-byte profile and Exif kept\n";
    return failures == 0 ? 0 : 1;
}

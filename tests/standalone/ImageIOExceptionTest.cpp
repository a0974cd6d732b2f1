/*
 * Checks which text an ImageIOException carries, both when it is built from a type number and when
 * it is built from a ready text.
 */
#include <gtest/gtest.h>

#include "standalone/ImageIO.h"

namespace {

struct TypeCase {
    int type;
    const char* message;
};

// Types 0 to 7 each have a text of their own. The number 8 and the out-of-range -1 share the
// general one, so an unknown type still yields a usable message.
const TypeCase typeCases[] = {
    {0, "Unsupported image format."},
    {1, "Error reading image. Another process may be working on the image."},
    {2, "Image IO Error."},
    {3, "The image may be corrupt."},
    {4, "Only 3 channel RGB images are supported."},
    {5, "Unsupported bit depth."},
    {6, "Image Compression not supported on this version of Windows. Please update WIC library"},
    {7, "Unable to write image. Please make sure it is not open in another application."},
    {8, "General Image IO error."},
    {-1, "General Image IO error."},
};

class ImageIOExceptionTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ImageIOExceptionTypes, TypeGivesItsMessage)
{
    const TypeCase& c = GetParam();
    EXPECT_EQ(ImageIOException(c.type).GetMessage(), QString::fromLatin1(c.message));
}

INSTANTIATE_TEST_SUITE_P(Table, ImageIOExceptionTypes, ::testing::ValuesIn(typeCases));

TEST(ImageIOException, TextIsKeptAsGiven)
{
    const ImageIOException e(QStringLiteral("Error reading image properties."));
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Error reading image properties."));
}

}  // namespace

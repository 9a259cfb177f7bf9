// The pieces of the full tags that need no encoder: the date rule, the
// picture geometry read from a downloaded cover's own header (outside input:
// truncated and lying headers give zeros, never a read past the end), and the
// cover file replacing an older one whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/files.h"
#include "rip/tags.h"
#include "rip_fakes.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The cases pin the date rule: the release date is used only when it begins with the year field
// and has a date shape (year, year-month or full date); otherwise the year field stands alone, and
// an empty year gives an empty date even with a full release date.
TEST(TagDate, TheReleaseDateOnlyWhereItsYearIsTheYearField) {
    const struct {
        const char* year;
        const char* release;
        const char* date;
    } cases[] = {
        {"2024", "2024-05-17", "2024-05-17"},
        {"2024", "2024-05", "2024-05"},
        {"2024", "2024", "2024"},
        {"2023", "2024-05-17", "2023"},   // the user's year wins
        {"2024", "", "2024"},
        {"", "2024-05-17", ""},           // no year field, no date
        {"2024", "2024-05-17T10:00", "2024"},  // not the release date's shape
        {"24", "2024-05-17", "24"},
    };
    for (const auto& c : cases) {
        // Labels each failure with its year and release inputs, since the table gives no case
        // names.
        SCOPED_TRACE(std::string(c.year) + " / " + c.release);
        EXPECT_EQ(tag_date(c.year, c.release), c.date);
    }
}

// Takes ints so character, hex and computed values can share one list; each is narrowed to its low
// byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Takes the left side by value, so chains like soi + app0 + dht + sof0 build new buffers and leave
// the const parts unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A PNG signature and IHDR chunk of w x h pixels (CRC not checked).
std::vector<uint8_t> png_header(int width, int height, int bits, int color_type) {
    // Width and height are written as big-endian 32-bit fields with the top two bytes zero, so
    // only values up to 65535 fit. The seven trailing zeros are the compression, filter and
    // interlace bytes, then a four-byte CRC that is left zero.
    return bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, width >> 8,
                  width & 0xFF, 0, 0, height >> 8, height & 0xFF, bits, color_type, 0, 0, 0, 0, 0, 0, 0});
}

TEST(PictureGeometry, ReadFromTheCoversOwnHeader) {
    const auto soi = bytes({0xFF, 0xD8});
    const auto app0 = bytes({0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    const auto dht = bytes({0xFF, 0xC4, 0, 5, 0, 1, 2});
    // Start of frame: 8 bits, 600 x 800, three components.
    const auto sof0 = bytes({0xFF, 0xC0, 0, 17, 8, 0x03, 0x20, 0x02, 0x58, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    // Only the marker byte changes, so the progressive case must give the same 600 x 800 geometry
    // as baseline.
    auto sof2 = sof0;
    sof2[1] = 0xC2;  // progressive
    // A one-component frame, so its expected depth is 8 rather than the 24 of the three-component
    // frames.
    const auto gray = bytes({0xFF, 0xC1, 0, 11, 8, 0, 10, 0, 20, 1, 1, 0x11, 0});
    // Twelve bytes of palette data at three bytes per entry give the four colours the palette case
    // expects; the last four zeros stand in the CRC.
    const auto plte = bytes({0, 0, 0, 12, 'P', 'L', 'T', 'E', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0});
    const auto rgb = png_header(7, 9, 8, 2);
    // Placed before PLTE in the palette case, so the reader must step over an unrelated chunk to
    // count the colours.
    const auto text = bytes({0, 0, 0, 2, 't', 'E', 'X', 't', 'a', 'b', 0, 0, 0, 0});

    // An empty PictureGeometry ({}) means all four fields are zero, the result for any header that
    // cannot be read.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        const char* mime;
        PictureGeometry g;
    } cases[] = {
        {"JPEG baseline after APP0 and DHT", soi + app0 + dht + sof0, "image/jpeg", {600, 800, 24, 0}},
        {"JPEG progressive", soi + sof2, "image/jpeg", {600, 800, 24, 0}},
        {"JPEG greyscale", soi + app0 + gray, "image/jpeg", {20, 10, 8, 0}},
        {"JPEG with fill bytes", soi + bytes({0xFF, 0xFF}) + sof0, "image/jpeg", {600, 800, 24, 0}},
        {"JPEG cut inside its frame header", soi + std::vector<uint8_t>(sof0.begin(), sof0.begin() + 8),
         "image/jpeg", {}},
        {"JPEG segment longer than the file", soi + bytes({0xFF, 0xE0, 0xFF, 0xF0, 1, 2}), "image/jpeg", {}},
        {"JPEG segment length below 2", soi + bytes({0xFF, 0xE0, 0, 1}) + sof0, "image/jpeg", {}},
        {"JPEG image data before any frame header", soi + bytes({0xFF, 0xDA, 0, 2}) + sof0, "image/jpeg", {}},
        {"no JPEG at all", bytes({'G', 'I', 'F', '8', '9', 'a', 0, 0}), "image/jpeg", {}},
        {"empty", {}, "image/jpeg", {}},
        {"PNG RGB 8 bits", png_header(300, 200, 8, 2), "image/png", {300, 200, 24, 0}},
        {"PNG RGBA 16 bits", png_header(1, 2, 16, 6), "image/png", {1, 2, 64, 0}},
        {"PNG grey and alpha", png_header(5, 5, 8, 4), "image/png", {5, 5, 16, 0}},
        {"PNG palette of four colours", png_header(7, 9, 4, 3) + text + plte, "image/png", {7, 9, 24, 4}},
        {"PNG palette, PLTE missing", png_header(7, 9, 4, 3), "image/png", {7, 9, 24, 0}},
        {"PNG chunk longer than the file", png_header(7, 9, 4, 3) + bytes({0x7F, 0xFF, 0xFF, 0xFF, 'z', 'z', 'z', 'z'}),
         "image/png", {7, 9, 24, 0}},
        {"PNG unknown colour type", png_header(7, 9, 8, 5), "image/png", {}},
        {"PNG cut before its IHDR ends", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 20), "image/png", {}},
        {"JPEG bytes said to be PNG", soi + sof0, "image/png", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mime type chooses the parser, so JPEG bytes labelled image/png give zeros.
        CoverPicture cover{c.data, c.mime};
        const PictureGeometry g = picture_geometry(cover);
        EXPECT_EQ(g.width, c.g.width);
        EXPECT_EQ(g.height, c.g.height);
        EXPECT_EQ(g.depth, c.g.depth);
        EXPECT_EQ(g.colors, c.g.colors);
    }
}

// Writes a JPEG cover over an older cover.jpg, then a PNG cover into the same folder.
TEST(CoverFile, ReplacesTheOldCoverWholeAndLeavesNoTemporary) {
    const std::string folder = test::make_temp_dir("album") + "/";
    // A file already in place, so the first write must replace it rather than create it.
    std::ofstream(folder + "cover.jpg") << "an older cover";
    const CoverPicture jpeg{{0xFF, 0xD8, 0xFF, 0xD9}, "image/jpeg"};
    ASSERT_TRUE(write_cover_file(folder, jpeg));
    EXPECT_EQ(test::read_file(folder + "cover.jpg"), jpeg.bytes);
    const CoverPicture png{{0x89, 'P', 'N', 'G'}, "image/png"};
    ASSERT_TRUE(write_cover_file(folder, png));
    EXPECT_EQ(test::read_file(folder + "cover.png"), png.bytes);
    // Both cover.jpg and cover.png must remain, so writing a PNG does not remove the JPEG. No name
    // may contain the temporary marker.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        ++entries;
        EXPECT_EQ(e.path().filename().string().find(files::kTemporaryMarker), std::string::npos);
    }
    EXPECT_EQ(entries, 2);
    // A folder that cannot take the file says so.
    EXPECT_FALSE(write_cover_file(folder + "missing/", jpeg));
}

}  // namespace
}  // namespace quillon

// A front cover comes from a server: any bytes, whatever the type they claim.
// The input is the picture, taken once as JPEG and once as PNG. Its geometry
// is read without reading past its end, and the METADATA_BLOCK_PICTURE value
// of an Ogg file decodes (TagLib, a reader nobody here wrote) to a front
// cover of the same bytes, type and geometry.
#include <taglib/flacpicture.h>
#include <taglib/tbytevector.h>

#include "rip/tags.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* mime : {"image/jpeg", "image/png"}) {
        const CoverPicture cover{std::vector<uint8_t>(data, data + size), mime};
        const PictureGeometry g = picture_geometry(cover);
        const bool png_signature = size >= 8 && data[0] == 0x89 && data[1] == 'P';
        const bool jpeg_signature = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
        const bool claimed = std::string(mime) == "image/png" ? png_signature : jpeg_signature;
        fuzz::check(claimed || (g.width == 0 && g.height == 0 && g.depth == 0 && g.colors == 0),
                    "bytes of another type have no geometry");
        fuzz::check(g.colors == 0 || std::string(mime) == "image/png", "only a PNG palette counts colours");

        const std::string encoded = metadata_block_picture(cover);
        const TagLib::ByteVector block =
            TagLib::ByteVector::fromBase64(TagLib::ByteVector(encoded.data(), static_cast<unsigned>(encoded.size())));
        TagLib::FLAC::Picture picture;
        fuzz::check(picture.parse(block), "the picture block parses");
        fuzz::check(picture.type() == TagLib::FLAC::Picture::FrontCover, "the picture is the front cover");
        fuzz::check(picture.mimeType() == mime, "the picture keeps its type");
        fuzz::check(picture.data() == TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)),
                    "the picture keeps its bytes");
        fuzz::check(static_cast<uint32_t>(picture.width()) == g.width &&
                        static_cast<uint32_t>(picture.height()) == g.height &&
                        static_cast<uint32_t>(picture.colorDepth()) == g.depth,
                    "the picture block says the geometry read");
    }
    return 0;
}

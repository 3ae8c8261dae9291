/*
 * Encodes an image description as a PNG in a string through libpng. encode checks the row size,
 * builds libpng's palette, text and row arrays, and gives them to writeWithLibpng, which returns
 * false on a libpng error so that encode can throw outside the setjmp frame. The text and row
 * arrays point into the caller's Image, which must stay unchanged until the call ends. solid fills
 * an Image with one colour and takes the same path.
 */
#include "tests/support/PngWriter.h"

#include <png.h>

#include <stdexcept>

namespace quorvel {

namespace {

// libpng calls this for each piece of output; the pointer it hands back is the string given to
// png_set_write_fn.
void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void ignoreWarning(png_structp, png_const_charp) { }

// The numbers are PNG colour types: 2 is RGB, 4 grey with alpha, 6 RGB with alpha. Grey (0) and
// palette (3) have one channel.
int channelsOf(int colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// libpng reports errors by longjmp: this frame declares every object before setjmp, so the
// jump skips no destructor. False on failure.
bool writeWithLibpng(const CPngWriter::Image& image, const std::vector<png_color>& palette,
    std::vector<png_text>& texts, std::vector<png_bytep>& rows, std::string& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The order of the test matters: png_jmpbuf needs a valid png, and info is null whenever png
    // is. A later libpng error comes back here and takes the same cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToString, nullptr);
    // A negative level leaves both filter and compression to libpng. Level 0 stores the rows
    // uncompressed.
    if (image.unfilteredLevel >= 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, image.unfilteredLevel);
    }
    // The header goes first because png_set_PLTE checks the palette size against the colour type
    // and bit depth set here.
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
        image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // These are alpha values for palette entries in order; the null means no single transparent
    // colour is given.
    if (!image.transparency.empty())
        png_set_tRNS(png, info, image.transparency.data(), static_cast<int>(image.transparency.size()), nullptr);
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

size_t CPngWriter::rowBytes(const Image& image)
{
    // Rounds up to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes, and 3 RGB pixels of
    // 8 bits take 9.
    return (static_cast<size_t>(image.width) * channelsOf(image.colorType) * image.bitDepth + 7) / 8;
}

std::string CPngWriter::encode(const Image& image)
{
    if (image.rows.size() < rowBytes(image) * image.height)
        throw std::invalid_argument("PNG fixture: fewer row bytes than the size needs");
    std::vector<png_color> palette;
    // Takes whole triples; one or two bytes left over are dropped, so 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < image.palette.size(); i += 3)
        palette.push_back({ image.palette[i], image.palette[i + 1], image.palette[i + 2] });
    std::vector<png_text> texts(image.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(image.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(image.texts[i].second.c_str());
        texts[i].text_length = image.texts[i].second.size();
    }
    std::vector<png_bytep> rows(image.height);
    // One pointer for each full row, for interlaced images too: libpng picks the pixels of each
    // pass itself.
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rows.data() + rowBytes(image) * y);
    std::string out;
    if (!writeWithLibpng(image, palette, texts, rows, out))
        throw std::runtime_error("PNG fixture: libpng refused the image");
    return out;
}

std::string CPngWriter::solid(int w, int h, uint32_t rgba, bool grey)
{
    Image image;
    image.width = w;
    image.height = h;
    image.colorType = grey ? 0 : 6;
    for (int i = 0; i < w * h; ++i) {
        if (grey) {
            // Grey takes the lowest byte of rgba, so 0x11223380 gives 0x80.
            image.rows.push_back(static_cast<uint8_t>(rgba));
        } else {
            // Red is the highest byte and goes first: 0xFF8000C0 is stored as FF 80 00 C0.
            for (int shift : { 24, 16, 8, 0 })
                image.rows.push_back(static_cast<uint8_t>(rgba >> shift));
        }
    }
    return encode(image);
}

} // namespace quorvel

// Writes the program's three icons: the application picture and the two LED pictures, each as
// a 32 x 32 and a 16 x 16 image of 4 bits a pixel over the standard 16-colour palette, with an
// all-clear mask so that every pixel is opaque.
//
//   make_icons OUTPUT_DIR    writes Ambrel.ico, LedOn.ico and LedOff.ico there

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Indices into the standard 16-colour palette.
enum Colour : uint8_t {
    Black = 0, Maroon, Green, Olive, Navy, Purple, Teal, Silver,
    Grey, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White,
};

constexpr std::array<std::array<uint8_t, 3>, 16> kPalette{{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

struct Image {
    int size;
    std::vector<uint8_t> pixels; // palette indices, top row first

    explicit Image(int side, Colour fill) : size(side), pixels(side * side, fill) {}
    void Set(int x, int y, Colour c)
    {
        if (x >= 0 && y >= 0 && x < size && y < size)
            pixels[y * size + x] = c;
    }
};

// Letters for the cube faces, one row a string, at two sizes. The small M needs all five
// columns of its face: three would read as an H.
struct Glyph {
    std::array<const char *, 5> large; // 5 x 5
    std::array<const char *, 3> small; // up to 5 x 3
};
const Glyph kM{{"X...X", "XX.XX", "X.X.X", "X...X", "X...X"}, {"X...X", "XX.XX", "X.X.X"}};
const Glyph kF{{"XXXXX", "X....", "XXXX.", "X....", "X...."}, {"XXX", "XX.", "X.."}};
const Glyph kC{{".XXXX", "X....", "X....", "X....", ".XXXX"}, {"XXX", "X..", "XXX"}};

// Draws the letter centred on a square face of side `face` whose top-left corner is given.
template <size_t N>
void DrawGlyph(Image &image, int left, int top, int face, const std::array<const char *, N> &rows, Colour c)
{
    const int width = int(std::string(rows[0]).size());
    left += (face - width) / 2;
    top += (face - int(N)) / 2;
    for (size_t y = 0; y < N; ++y)
        for (size_t x = 0; rows[y][x] != '\0'; ++x)
            if (rows[y][x] == 'X')
                image.Set(left + int(x), top + int(y), c);
}

// A cube seen from the front and a little from above and the right: a white top, a black
// front bearing a letter, and a grey right side in shadow.
void DrawCube(Image &image, int left, int top, int face, int depth, const Glyph &glyph)
{
    for (int row = 0; row < depth; ++row) {
        int shift = depth - row;
        for (int x = 0; x < face; ++x)
            image.Set(left + shift + x, top + row, White);
        for (int x = face; x < face + row + 1 && x < face + depth; ++x)
            image.Set(left + shift + x, top + row, Grey);
    }
    int frontTop = top + depth;
    for (int y = 0; y < face; ++y) {
        for (int x = 0; x < face; ++x)
            image.Set(left + x, frontTop + y, Black);
        for (int x = 0; x < depth; ++x)
            image.Set(left + face + x, frontTop + y - x, Grey);
    }
    if (image.size >= 32)
        DrawGlyph(image, left, frontTop, face, glyph.large, Aqua);
    else
        DrawGlyph(image, left, frontTop, face, glyph.small, Aqua);
}

// Three cubes stacked in a stair on a dithered dark-blue ground, drawn from the back.
Image ApplicationPicture(int side)
{
    Image image(side, Navy);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x + y) % 2 == 0)
                image.Set(x, y, Blue);

    const bool large = side >= 32;
    const int face = large ? 9 : 5;
    const int depth = large ? 3 : 1;
    const int step = large ? 9 : 5;
    const int origin = large ? 1 : 0;
    const Glyph *glyphs[] = {&kC, &kF, &kM};
    for (int i = 0; i < 3; ++i) {
        int back = 2 - i;
        DrawCube(image, origin + back * step, origin + (2 - back) * step, face, depth, *glyphs[i]);
    }
    return image;
}

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One image as an icon file stores it: the bitmap header (height doubled for the mask), the
// palette, the colour rows from the bottom up, then the mask rows, each row padded to 4 bytes.
std::vector<uint8_t> IconImageData(const Image &image)
{
    const int side = image.size;
    const int colourRow = (side * 4 / 8 + 3) / 4 * 4;
    const int maskRow = (side / 8 + 3) / 4 * 4;
    std::vector<uint8_t> out;
    PutLe(out, 40, 4);
    PutLe(out, side, 4);
    PutLe(out, side * 2, 4);
    PutLe(out, 1, 2);  // planes
    PutLe(out, 4, 2);  // bits a pixel
    PutLe(out, 0, 4);  // no compression
    PutLe(out, (colourRow + maskRow) * side, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    for (const auto &rgb : kPalette) {
        out.push_back(rgb[2]);
        out.push_back(rgb[1]);
        out.push_back(rgb[0]);
        out.push_back(0);
    }
    for (int y = side - 1; y >= 0; --y) {
        std::vector<uint8_t> row(colourRow, 0);
        for (int x = 0; x < side; ++x)
            row[x / 2] |= uint8_t(image.pixels[y * side + x] << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), row.begin(), row.end());
    }
    out.insert(out.end(), size_t(maskRow * side), 0);
    return out;
}

std::vector<uint8_t> IconFile(const std::vector<Image> &images)
{
    std::vector<uint8_t> out;
    PutLe(out, 0, 2);
    PutLe(out, 1, 2); // an icon, not a cursor
    PutLe(out, uint32_t(images.size()), 2);
    std::vector<std::vector<uint8_t>> data;
    for (const Image &image : images)
        data.push_back(IconImageData(image));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(uint8_t(images[i].size));
        out.push_back(uint8_t(images[i].size));
        out.push_back(16); // colours
        out.push_back(0);
        PutLe(out, 1, 2);
        PutLe(out, 4, 2);
        PutLe(out, uint32_t(data[i].size()), 4);
        PutLe(out, offset, 4);
        offset += uint32_t(data[i].size());
    }
    for (const auto &bytes : data)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_icons: cannot create %s\n", path.c_str());
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
        std::remove(path.c_str());
    }
    return written;
}

std::vector<Image> Solid(Colour c) { return {Image(32, c), Image(16, c)}; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = WriteFile(dir + "/Ambrel.ico", IconFile({ApplicationPicture(32), ApplicationPicture(16)}));
    ok = WriteFile(dir + "/LedOn.ico", IconFile(Solid(Lime))) && ok;
    ok = WriteFile(dir + "/LedOff.ico", IconFile(Solid(Red))) && ok;
    return ok ? 0 : 1;
}

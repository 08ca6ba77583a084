// The program's icons: the committed files are what the generator makes, standard tools read
// them as two 16-colour images each, and the pictures are what they should be.

#include "files.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const kIcons[] = {"Ambrel.ico", "LedOn.ico", "LedOff.ico"};

std::vector<char> ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RunCommand(const std::string &command, int &status)
{
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    status = pclose(pipe);
    return output;
}

struct ScratchDir {
    fs::path path;
    ScratchDir() : path(ScratchFolder()) {}
    ~ScratchDir() { fs::remove_all(path); }
};

std::vector<QImage> Images(const char *icon)
{
    QImageReader reader(QString::fromUtf8((fs::path(ICON_DIR) / icon).c_str()), "ico");
    std::vector<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images.push_back(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

std::set<QRgb> Colours(const QImage &image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

class IconPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "icons_test";
        static char *argv[] = {name, nullptr};
        if (QGuiApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new QGuiApplication(argc, argv);
        }
    }
};

TEST(IconFiles, GeneratorRemakesTheCommittedFiles)
{
    ScratchDir dir;
    int status = 0;
    std::string output = RunCommand(std::string(MAKE_ICONS) + " " + dir.path.string(), status);
    ASSERT_EQ(status, 0) << output;
    for (const char *icon : kIcons) {
        std::vector<char> made = ReadAll(dir.path / icon);
        ASSERT_FALSE(made.empty()) << icon;
        EXPECT_EQ(made, ReadAll(fs::path(ICON_DIR) / icon)) << icon << " differs from the generator's";
    }
}

TEST(IconFiles, GeneratorRefusesBadArgumentsAndLeavesNothing)
{
    int status = 0;
    std::string output = RunCommand(MAKE_ICONS, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("usage"), std::string::npos) << output;

    ScratchDir dir;
    fs::path missing = dir.path / "no-such-folder";
    output = RunCommand(std::string(MAKE_ICONS) + " " + missing.string(), status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find(missing.string()), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(missing));
}

TEST(IconFiles, StandardToolListsTwoSixteenColourImages)
{
    for (const char *icon : kIcons) {
        int status = 0;
        std::string listing =
            RunCommand(std::string(ICOTOOL) + " -l " + (fs::path(ICON_DIR) / icon).string(), status);
        ASSERT_EQ(status, 0) << listing;
        EXPECT_EQ(listing,
                  "--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16\n"
                  "--icon --index=2 --width=16 --height=16 --bit-depth=4 --palette-size=16\n")
            << icon;
    }
}

TEST_F(IconPictures, LedPicturesAreSolidAndOpaque)
{
    const struct {
        const char *icon;
        QRgb colour;
    } cases[] = {{"LedOn.ico", qRgb(0x00, 0xFF, 0x00)}, {"LedOff.ico", qRgb(0xFF, 0x00, 0x00)}};
    for (const auto &c : cases) {
        std::vector<QImage> images = Images(c.icon);
        ASSERT_EQ(images.size(), 2u) << c.icon;
        for (const QImage &image : images)
            EXPECT_EQ(Colours(image), std::set<QRgb>{c.colour}) << c.icon << " " << image.width();
    }
}

TEST_F(IconPictures, ApplicationPictureShowsCubesOnADitheredGround)
{
    std::vector<QImage> images = Images("Ambrel.ico");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(32, 32));
    EXPECT_EQ(images[1].size(), QSize(16, 16));
    for (const QImage &image : images) {
        std::set<QRgb> colours = Colours(image);
        for (QRgb expected : {qRgb(0, 0, 0x80), qRgb(0, 0, 0xFF), qRgb(0xFF, 0xFF, 0xFF),
                              qRgb(0, 0, 0), qRgb(0, 0xFF, 0xFF)})
            EXPECT_TRUE(colours.count(expected)) << image.width() << ": lacks " << std::hex << expected;
        for (QRgb colour : colours)
            EXPECT_EQ(qAlpha(colour), 0xFF) << image.width();
        // The ground is dithered: the corner far from the cubes alternates two blues.
        EXPECT_NE(image.pixel(0, 0), image.pixel(1, 0));
        EXPECT_EQ(image.pixel(0, 0), image.pixel(1, 1));
    }
}

// The front cube, bottom left, bears an M at both sizes: its cyan pixels, cut to their bounding
// box, are an M's strokes (a 3-pixel-wide letter would read as an H).
TEST_F(IconPictures, FrontCubeBearsAnMAtBothSizes)
{
    const std::vector<std::string> largeM = {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"};
    const std::vector<std::string> smallM = {"X...X", "XX.XX", "X.X.X"};
    std::vector<QImage> images = Images("Ambrel.ico");
    ASSERT_EQ(images.size(), 2u);
    for (const QImage &image : images) {
        const int side = image.width();
        const QRgb cyan = qRgb(0, 0xFF, 0xFF);
        QRect box;
        for (int y = side - side / 3; y < side; ++y) // the front cube's face, clear of the others
            for (int x = 0; x <= side / 3; ++x)
                if (image.pixel(x, y) == cyan)
                    box |= QRect(x, y, 1, 1);
        std::vector<std::string> rows;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            std::string row;
            for (int x = box.left(); x <= box.right(); ++x)
                row += image.pixel(x, y) == cyan ? 'X' : '.';
            rows.push_back(row);
        }
        EXPECT_EQ(rows, side == 32 ? largeM : smallM) << side;
    }
}

} // namespace

// Icons from resources: a group icon (RT_GROUP_ICON) lists its images, each an RT_ICON that holds
// a device-independent bitmap (colour image, then transparency mask) or a PNG.
#include "icons.h"

#include "module_resources.h"
#include "system_icons.h"

#include <map>
#include <memory>
#include <utility>

namespace ntsim::user {
namespace {

struct Icon {
    QImage large;
    QImage small;
};

uint32_t U32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t U16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// An icon image's bitmap: the header's height counts the colour rows and the mask rows.
QImage DecodeIconBitmap(std::span<const uint8_t> data)
{
    if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return QImage::fromData(data.data(), int(data.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
    if (data.size() < 40 || U32(data, 0) < 40)
        return {};
    const size_t headerSize = U32(data, 0);
    const int width = int(int32_t(U32(data, 4)));
    const int height = int(int32_t(U32(data, 8))) / 2;
    const int bits = U16(data, 14);
    const uint32_t compression = U32(data, 16);
    uint32_t colours = U32(data, 32);
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    if (bits <= 8 && colours == 0)
        colours = 1u << bits;
    if (bits > 8)
        colours = 0;
    const size_t paletteAt = headerSize;
    const size_t pixelsAt = paletteAt + 4 * size_t(colours);
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    const size_t maskAt = pixelsAt + stride * size_t(height);
    if (maskAt + maskStride * size_t(height) > data.size())
        return {};

    QImage image(width, height, QImage::Format_ARGB32);
    for (int row = 0; row < height; ++row) {
        // Written straight into the row: setPixel asks the image's format and sharing each time.
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        const size_t line = pixelsAt + stride * size_t(height - 1 - row);
        const size_t maskLine = maskAt + maskStride * size_t(height - 1 - row);
        for (int x = 0; x < width; ++x) {
            QRgb pixel = 0;
            if (bits <= 8) {
                size_t bit = size_t(x) * bits;
                unsigned index = (data[line + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colours)
                    index = 0;
                size_t entry = paletteAt + 4 * index;
                pixel = qRgb(data[entry + 2], data[entry + 1], data[entry]);
            } else {
                size_t at = line + size_t(x) * (bits / 8);
                pixel = qRgb(data[at + 2], data[at + 1], data[at]);
                if (bits == 32 && data[at + 3] != 0)
                    pixel = qRgba(data[at + 2], data[at + 1], data[at], data[at + 3]);
            }
            bool transparent = (data[maskLine + size_t(x) / 8] >> (7 - x % 8)) & 1;
            if (transparent && bits != 32)
                pixel = 0;
            out[x] = pixel;
        }
    }
    return image;
}

std::unique_ptr<Icon> LoadGroupIcon(HMODULE module, const ModuleResource &group)
{
    std::span<const uint8_t> dir = group.data;
    if (dir.size() < 6 || U16(dir, 2) != 1)
        return nullptr;
    const size_t count = U16(dir, 4);
    if (dir.size() < 6 + 14 * count)
        return nullptr;
    std::vector<QImage> images;
    for (size_t i = 0; i < count; ++i) {
        uint16_t imageId = U16(dir, 6 + 14 * i + 12);
        auto *entry = FindModuleResource(module, kIconType, MAKEINTRESOURCEA(imageId));
        if (entry == nullptr)
            continue;
        QImage image = DecodeIconBitmap(entry->data);
        if (!image.isNull())
            images.push_back(std::move(image));
    }
    if (images.empty())
        return nullptr;
    auto closest = [&](int side) {
        const QImage *best = &images.front();
        for (const QImage &image : images)
            if (std::abs(image.width() - side) < std::abs(best->width() - side))
                best = &image;
        return best->width() == side ? *best : best->scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    auto icon = std::make_unique<Icon>();
    icon->large = closest(32);
    icon->small = closest(16);
    return icon;
}

// Icons from resources are shared: loading one twice gives the same handle, for the process's life.
std::map<std::pair<HMODULE, const void *>, std::unique_ptr<Icon>> &LoadedIcons()
{
    static auto *icons = new std::map<std::pair<HMODULE, const void *>, std::unique_ptr<Icon>>;
    return *icons;
}

const Icon *FromIconHandle(HICON handle)
{
    for (auto &[key, icon] : LoadedIcons())
        if (reinterpret_cast<HICON>(icon.get()) == handle)
            return icon.get();
    return nullptr;
}

} // namespace

std::vector<QImage> IconImages(HICON handle)
{
    const Icon *icon = FromIconHandle(handle);
    if (icon == nullptr)
        return {};
    return {icon->large, icon->small};
}

QImage IconImage(HICON handle, QSize size)
{
    for (QImage &image : IconImages(handle))
        if (image.size() == size)
            return image;
    std::vector<QImage> images = IconImages(handle);
    return images.empty() ? QImage() : images.front().scaled(size);
}

} // namespace ntsim::user

using namespace ntsim::user;

namespace {

// The system's icons are drawn once, on first use, and shared as resource icons are.
HICON SystemIcon(LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    const auto id = uint16_t(reinterpret_cast<uintptr_t>(name));
    auto key = std::make_pair(HMODULE(nullptr), reinterpret_cast<const void *>(uintptr_t(id)));
    auto &icons = LoadedIcons();
    auto found = icons.find(key);
    if (found == icons.end()) {
        QImage large = SystemIconImage(id, 32);
        if (large.isNull())
            return nullptr;
        auto icon = std::make_unique<Icon>();
        icon->large = large;
        icon->small = SystemIconImage(id, 16);
        found = icons.emplace(key, std::move(icon)).first;
    }
    return reinterpret_cast<HICON>(found->second.get());
}

} // namespace

extern "C" HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
{
    if (hInstance == nullptr)
        return SystemIcon(lpIconName);
    const ModuleResource *group = FindModuleResource(hInstance, kGroupIconType, lpIconName);
    if (group == nullptr)
        return nullptr;
    auto key = std::make_pair(static_cast<HMODULE>(hInstance), static_cast<const void *>(group));
    auto &icons = LoadedIcons();
    auto found = icons.find(key);
    if (found == icons.end()) {
        std::unique_ptr<Icon> icon = LoadGroupIcon(hInstance, *group);
        if (!icon)
            return nullptr;
        found = icons.emplace(key, std::move(icon)).first;
    }
    return reinterpret_cast<HICON>(found->second.get());
}

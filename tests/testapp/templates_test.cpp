// Ambrel's dialog templates as the window layer reads them back from this test's own module.

#include <ntsim/resources.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <winresrc.h>

#include "dialog_template.h"
#include "resource.h"

using namespace ntsim::res;
using ntsim::user::DialogItem;
using ntsim::user::DialogTemplate;

namespace {

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

struct Item {
    int id;
    uint16_t windowClass;
    const char *text;
    int x, y, cx, cy;
    uint32_t style; // besides WS_CHILD | WS_VISIBLE
};

std::string Utf8(const std::u16string &text) { return ToUtf8(text); }

DialogTemplate Template(uint16_t id)
{
    std::string error;
    auto section = ReadModuleResourceSection("/proc/self/exe", error);
    EXPECT_TRUE(section) << error;
    auto resources = ParseResFile(*section, error);
    EXPECT_TRUE(resources) << error;
    const Resource *resource = FindResource(*resources, ResourceId::Ordinal(RT_DIALOG), ResourceId::Ordinal(id));
    EXPECT_NE(resource, nullptr) << id;
    if (resource == nullptr)
        return {};
    auto parsed = ntsim::user::ParseDialogTemplate(resource->data, error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : DialogTemplate{};
}

void ExpectItems(const DialogTemplate &dialog, const std::vector<Item> &expected)
{
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DialogItem &item = dialog.items[i];
        const Item &want = expected[i];
        SCOPED_TRACE("item " + std::to_string(i + 1) + ", id " + std::to_string(want.id));
        EXPECT_EQ(int16_t(item.id), want.id);
        EXPECT_TRUE(item.windowClass.isOrdinal);
        EXPECT_EQ(item.windowClass.ordinal, want.windowClass);
        if (want.style & SS_ICON && want.windowClass == ntsim::user::kStaticClass) {
            EXPECT_TRUE(item.text.isOrdinal);
            EXPECT_EQ(item.text.ordinal, IDR_MAINFRAME);
        } else {
            EXPECT_FALSE(item.text.isOrdinal);
            EXPECT_EQ(Utf8(item.text.name), want.text);
        }
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, kChild | want.style) << std::hex << item.style;
        EXPECT_EQ(item.exStyle, 0u);
    }
}

// Both dialogs sit at 0, 0 in the 8-point dialog font; they differ in styles, size and caption.
void ExpectFrame(const DialogTemplate &dialog, uint32_t style, uint32_t exStyle, int cx, int cy,
                 const char *caption)
{
    EXPECT_EQ(dialog.style, style) << std::hex << dialog.style;
    EXPECT_EQ(dialog.exStyle, exStyle);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(Utf8(dialog.caption), caption);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(Utf8(dialog.fontFace), "MS Sans Serif");
}

TEST(AmbrelTemplates, TestDialog)
{
    DialogTemplate dialog = Template(IDD_BOARDTEST_DIALOG);
    ExpectFrame(dialog, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                WS_EX_APPWINDOW, 202, 209, "Zarn Test Application");

    const uint16_t B = ntsim::user::kButtonClass, S = ntsim::user::kStaticClass;
    const uint32_t push = BS_PUSHBUTTON | WS_TABSTOP, radio = BS_RADIOBUTTON, led = BS_ICON | WS_TABSTOP;
    const uint32_t label = SS_LEFT | WS_GROUP;
    std::vector<Item> expected = {
        {IDOK, B, "Close", 134, 170, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {1000, B, "Input", 16, 19, 35, 10, radio},
        {1001, B, "Output", 16, 28, 37, 11, radio},
        {1002, B, "Port A", 7, 7, 56, 35, BS_GROUPBOX},
        {1003, B, "Port B", 8, 49, 56, 35, BS_GROUPBOX},
        {1004, B, "Input", 14, 61, 46, 10, radio},
        {1005, B, "Output", 14, 71, 40, 9, radio},
        {1006, B, "Port C", 7, 93, 56, 35, BS_GROUPBOX | WS_GROUP},
        {1007, B, "Input", 13, 105, 39, 9, radio},
        {1008, B, "Output", 13, 115, 43, 10, radio},
        {1009, B, "Set Port Direction", 9, 140, 67, 14, push},
    };
    const int ledAx[] = {100, 112, 122, 134, 144, 156, 166, 178};
    const int ledBx[] = {100, 111, 122, 133, 144, 155, 166, 177};
    for (int i = 0; i < 8; ++i)
        expected.push_back({1010 + i, B, "", ledAx[i], 21, 10, 10, led});
    expected.push_back({-1, S, "Port A:", 74, 23, 23, 9, label});
    expected.push_back({1018, S, "", 8, 163, 120, 32, label});
    for (int i = 0; i < 8; ++i)
        expected.push_back({1019 + i, B, "", ledBx[i], 62, 10, 10, led});
    expected.push_back({-1, S, "Port B:", 74, 63, 23, 9, label});
    for (int i = 0; i < 8; ++i)
        expected.push_back({1027 + i, B, "", ledBx[i], 108, 10, 10, led});
    expected.push_back({-1, S, "Port C:", 74, 108, 23, 9, label});
    expected.push_back({1036, B, "Start", 101, 140, 40, 14, push});
    expected.push_back({1037, B, "Stop", 147, 140, 40, 14, push});
    expected.push_back({1038, B, "i", 82, 140, 14, 14, push});
    ExpectItems(dialog, expected);
}

TEST(AmbrelTemplates, AboutBox)
{
    DialogTemplate dialog = Template(IDD_ABOUTBOX);
    ExpectFrame(dialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 235, 55,
                "About Ambrel");

    const uint16_t B = ntsim::user::kButtonClass, S = ntsim::user::kStaticClass;
    ExpectItems(dialog, {
        {-1, S, "", 11, 17, 20, 20, SS_ICON},
        {-1, S, "Ambrel Version 1.0", 40, 10, 119, 8, SS_LEFT | WS_GROUP | SS_NOPREFIX},
        {-1, S, "Copyright (C) 2026 the Zarn project", 40, 25, 119, 8, SS_LEFT | WS_GROUP},
        {IDOK, B, "OK", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    });
}

} // namespace

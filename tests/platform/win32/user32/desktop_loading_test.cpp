// A program that runs Qt itself and links only libuser32.so: the desktop part comes from beside
// libuser32.so with the first call that needs it, and a program whose desktop part is missing is
// told so in one line.
#include <windows.h>

#include "files.h"
#include "loaded_libraries.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QApplication &OffscreenApplication()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "desktop_loading_test";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

TEST(DesktopPart, ComesFromBesideUser32WithTheFirstCallThatNeedsIt)
{
    ASSERT_EQ(LoadedLibrary("libuser32_desktop"), "");
    OffscreenApplication();
    // The process now has a desktop, which the box is for: nobody can answer it offscreen, so it
    // is answered at once, but through the desktop part.
    std::fflush(stderr);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", MB_OKCANCEL), IDOK);
    const std::string desktop = LoadedLibrary("libuser32_desktop");
    ASSERT_NE(desktop, "");
    EXPECT_EQ(fs::canonical(desktop).parent_path(), fs::canonical(LoadedLibrary("libuser32.so")).parent_path());

    // The window calls are the desktop part's.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
}

// libuser32.so without its desktop part in a folder of its own, as a broken install would leave
// it (with the process's library, which it needs to load at all).
TEST(DesktopPart, MissingEndsTheProgramWithOneLineThatSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = ScratchFolder();
    for (const char *library : {"libuser32.so", "libntsim_process.so"})
        fs::copy_file(LoadedLibrary(library), fs::path(folder) / library);
    const char *before = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
    EXPECT_EXIT(IsWindow(nullptr), testing::ExitedWithCode(127),
                "^user32_desktop_loading_test: cannot load the window layer: " + folder +
                    "/libuser32_desktop\\.so: cannot open shared object file: No such file or directory\n$");
    before ? setenv("LD_LIBRARY_PATH", saved.c_str(), 1) : unsetenv("LD_LIBRARY_PATH");
    fs::remove_all(folder);
}

} // namespace

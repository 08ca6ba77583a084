// The window layer's observation points, which its test interface (ntsim/window_test.h, with
// ntsim/clock.h and ntsim/msgbox.h) is built on. Programs have no use for them: they are
// exported under a version node of their own, USER32_TEST (user32.map), apart from the Win32
// calls.
#pragma once

#define USER32_TEST_INTERFACE [[gnu::visibility("default")]]

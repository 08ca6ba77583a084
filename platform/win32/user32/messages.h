// The message queue of the process: posted messages travel through Qt's event loop, so that
// every loop, nested modal ones included, delivers them.
#pragma once

#include "test_interface.h"

#include <windows.h>

#include <functional>

namespace ntsim::user {

// Posts a message; `lowPriority` ones (timer ticks) wait until other posted work is done.
void PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool lowPriority,
                 std::function<void()> deliver = {});

// Makes the queue on this thread, the event loop's, before anything may be posted from others.
void PrepareQueue();

// Sees every message sent or delivered to a window (for tests); an empty one stops watching.
using MessageObserver = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
USER32_TEST_INTERFACE void SetMessageObserver(MessageObserver observer);

} // namespace ntsim::user

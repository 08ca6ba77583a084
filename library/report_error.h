/* Showing a failure to the user. */
#pragma once

#include <windows.h>

/* A message box with no owner and an OK button alone; returns once the user has dismissed it. */
void ReportError(LPCSTR Title, LPCSTR Text);

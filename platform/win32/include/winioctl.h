// Device control codes, as user-mode callers build them.
#pragma once

#include <devioctl.h>

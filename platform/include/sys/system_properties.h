#pragma once

// The limits that bionic's header gives and cutils/properties.h builds on; glibc has no such
// header, and on the host the property service itself is libfenkhostplatform's.

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

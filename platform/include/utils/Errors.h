/*
 * Status codes: zero for success, a negated errno for failure.
 */
#pragma once

#include <cerrno>
#include <cstdint>

namespace android {

typedef int32_t status_t;

enum {
    OK = 0,
    NO_ERROR = OK,
    // Negative, so indexOfKey can return it in place of a position.
    NAME_NOT_FOUND = -ENOENT,
};

}  // namespace android

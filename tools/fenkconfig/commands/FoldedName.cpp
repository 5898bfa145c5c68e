/*
 * Lower-cases a name by way of String8, up to its first NUL byte.
 */
#include "commands/FoldedName.h"

#include <utils/String8.h>

namespace fenkconfig {

std::string folded(const std::string& name) {
    android::String8 text(name.c_str());
    text.toLower();
    return text.c_str();
}

}  // namespace fenkconfig

#pragma once

#include <stdint.h>

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of key (at most PROPERTY_VALUE_MAX - 1 bytes and a NUL) into value; gives
// default_value (or "" when null) when the property is unset or empty. Returns the length copied.
int property_get(const char* key, char* value, const char* default_value);

// Returns 1 for "1", "y", "yes", "on", "true"; 0 for "0", "n", "no", "off", "false";
// default_value for anything else, or when the property is unset.
int8_t property_get_bool(const char* key, int8_t default_value);

// Returns 0 on success; negative when the name is not legal, a value of PROPERTY_VALUE_MAX bytes
// or more is given for a name outside "ro.", or a "ro." property already has a value.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

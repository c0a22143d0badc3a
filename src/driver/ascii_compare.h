// Case-insensitive comparison of ASCII strings, as the platform provides it;
// one implementation per platform.
#pragma once

int ascii_casecmp(const char* a, const char* b);

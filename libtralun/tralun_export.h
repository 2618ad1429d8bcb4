// Symbols of the exported interface of libtralun. The library is built with
// hidden visibility; only what carries TRALUN_API is visible to programs.
#pragma once

#define TRALUN_API __attribute__((visibility("default")))

// How hard the deflate stage of a PNG output works: fast stores the rows
// uncompressed (the largest files), default compresses quickly, small harder (the
// smallest files, several times slower than default).
#pragma once

enum class PngCompression { kFast, kDefault, kSmall };

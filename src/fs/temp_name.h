// What both platforms' file access shares: the names of temporary files and
// the limits they are made within. Platform-neutral; file_io-posix.cpp and
// file_io-win32.cpp use it.
#pragma once

#include <cstddef>
#include <cstdint>

// What temporary files are called: the original's name (cut short if the
// whole would pass the file system's name limit), then this marker and six
// letters or digits. The name never ends in a source extension, so no later
// run selects it.
inline constexpr char kTempMarker[] = ".srcmend-";
constexpr std::size_t kTempMarkerLength = sizeof kTempMarker - 1;
constexpr std::size_t kTempUniqueLength = 6;
constexpr std::size_t kTempSuffixLength = kTempMarkerLength + kTempUniqueLength;

// The longest name a file system takes: 255 bytes on Linux's, 255 UTF-16
// units on NTFS and FAT. The temporary name must fit it as well.
constexpr std::size_t kMaxName = 255;

// How many names are tried before creating a temporary file counts as failed.
constexpr int kTempAttempts = 100;

// The most one read or write is asked to move: some kernels cap one call near
// 2 GiB, and Windows counts a call's bytes in 32 bits.
constexpr std::size_t kMaxIoChunk = std::size_t{1} << 30;

// The six characters of a temporary name for one attempt, from `alphabet`
// (NUL-terminated; Windows takes only one letter case, its names ignoring
// case). `seed` differs between processes and moments; a clash only costs
// another attempt.
void unique_letters(std::uint64_t seed, unsigned attempt, const char* alphabet,
                    char out[kTempUniqueLength]);

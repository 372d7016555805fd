#pragma once
// The small volume the attribute-list and compression tests check and
// damage, built once per build tree: mkntfs with 4096-byte clusters,
// filled through ntfs-3g with
//   /streams/host      300 named streams of some 20 bytes: in extension records
//   /streams/folder    150 named streams and 200 files
//   /frag/file         written a cluster at a time in turn with a file since
//                      removed: its run list spreads over extension records
//   /compressed/text, /compressed/random, /compressed/one
//                      in a folder flagged compressed: LZNT1 data, units
//                      that do not compress, a resident byte
// The cached image is never written: tests damage a copy.
#include <filesystem>

#include "CheckImages.h"

constexpr std::int64_t listVolumeClusterSize = 4096;
constexpr int listVolumeStreams = 300;

const std::filesystem::path& listVolume();

// A fresh copy of the list volume to damage, at into.
std::filesystem::path copyOfListVolume(const std::filesystem::path& into);

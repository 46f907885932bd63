#pragma once
// The partial file's name, and two file-system helpers of the start of a transfer: finding
// a partial file that still holds a file's durable bytes but no longer sits where the
// transfer expects it (after a folder of the destination got a new name), and turning a
// path into one that names no existing item, so that a file set aside can never overwrite
// anything.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// Every partial file's name ends so; files whose names end so are never archive files.
inline constexpr std::string_view kPartialFileSuffix = ".partial";

// The longest file name the archive disks' file systems take, in bytes (ext4, exFAT and
// NTFS all take 255).
inline constexpr std::size_t kLongestPartialFileName = 255;

// Where the file that will have the path `finalURL` is downloaded to, in the same folder:
// the final name plus ".partial" whenever that fits in 255 bytes (the name every partial
// file has always had, so partial files already on disks are found again), and also for a
// final name longer than 255 bytes (the disk refuses that file by its own name before any
// byte is fetched). For a final name that fits but not with ".partial", the name
// keeps the final name's beginning, cut at a character boundary, then "~" and 16 lower-case
// hex digits of the SHA-256 of the whole final name, the final name's extension (when it
// has one of at most 16 bytes) and ".partial": 255 bytes at most, the same for the same
// final name on every run, and different for two final names with a common beginning.
std::filesystem::path partialFileURL(const std::filesystem::path& finalURL);

// Whether the last component of `path` names a partial file (ends in ".partial").
bool isPartialFileName(std::string_view path);

// Looks below `searchFolder` for the one regular file that has the expected partial
// file's name and exactly `durableLength` bytes, other than the expected file itself.
// Nothing is searched when `durableLength` <= 0, when it is >= `expectedSize`, or when
// the folder is "/". Hidden entries (names beginning with ".") are skipped and not
// descended into, symbolic links are neither followed nor accepted, unreadable folders
// are passed over. Entries of a folder are visited in name order, folders depth first.
// A second candidate stops the search with TransferEngineError::ambiguousPartialRecovery
// carrying the two paths in the order found.
std::optional<std::filesystem::path> findRelocatedPartial(const std::filesystem::path& expectedPartial,
                                                          const std::filesystem::path& searchFolder,
                                                          std::int64_t durableLength, std::int64_t expectedSize);

// `path` itself when nothing stands there; otherwise `path` with one more extension, a
// fresh random UUID in upper case. Does not throw.
std::filesystem::path freeName(const std::filesystem::path& path);

// The extension under which a partial file of another revision is set aside:
// "conflict-" + the revision's letters, digits, "-" and "_" (first 32 of them).
std::string quarantineExtension(std::string_view revision);

// `path` with ".<extension>" appended to its file name.
std::filesystem::path withAddedExtension(const std::filesystem::path& path, std::string_view extension);

}  // namespace vandrel

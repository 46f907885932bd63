#pragma once
// Swapping the installed program folder for a new one so that a complete program is
// installed at every moment, even when the process is killed between any two steps.
//
// All items (the installed `current`, the `candidate`, the `rollback` copy and the lock
// file) lie in one folder of one file system; they may be folders or plain files.
//
// replaceApplicationWithRollback:
//   1. Takes the UpdateInstallationLock on `lockFile` (refusals are thrown before anything
//      is touched) and holds it to the end.
//   2. recoverInterruptedReplacement; its error is thrown.
//   3. `current` and `candidate` must exist, else currentApplicationMissing.
//   4. The rollback copy is made first: `current` is copied (files hard-linked, else
//      copied) under a ".Vandrel copy-<UUID>" name, synchronised and renamed to `rollback`.
//   5. `candidate` and `current` trade places in one step (renameat2 RENAME_EXCHANGE). A
//      file system that refuses the exchange stops the routine here: the rollback copy is
//      discarded and replacementFailed thrown, the installed folder untouched.
//   6. `confirm` runs. True: the rollback copy is discarded (renamed ".Vandrel discard-
//      <UUID>", then deleted; only a failed rename counts as a failure). False:
//      replacementFailed("новая версия не подтвердила успешный запуск").
//   7. Any failure of 6 restores: the old folder, now at `candidate`, trades places with
//      `current` again (if that fails, recovery from the rollback copy runs), then the
//      rollback copy is discarded; the first failure is thrown.
// A rollback copy therefore exists exactly while the new folder is not confirmed, and
// whichever installer runs next restores it.
//
// recoverInterruptedReplacement: without a `rollback`, nothing happens. Otherwise the
// rollback copy wins: into an empty place it is renamed; over an installed folder a copy
// of it is made and exchanged in (so the rollback copy stays the old folder until the
// end), the displaced folder and then the rollback copy are discarded. Left-over copies,
// discards and unpack folders that no installer holds (UnpackFolder.h) beside `current` are
// deleted either way. Errors are thrown.
//
// `step`, when given, is called after every file-system change with its name (tests stop
// the process there).
#include <filesystem>
#include <functional>
#include <string_view>

namespace vandrel {

using SwapStepHook = std::function<void(std::string_view step)>;

void replaceApplicationWithRollback(const std::filesystem::path& current, const std::filesystem::path& candidate,
                                    const std::filesystem::path& rollback, const std::filesystem::path& lockFile,
                                    const std::function<bool()>& confirm, const SwapStepHook& step = {});

void recoverInterruptedReplacement(const std::filesystem::path& current, const std::filesystem::path& rollback,
                                   const SwapStepHook& step = {});

// The names of the swap's temporary items beside the installed folder.
inline constexpr std::string_view kSwapCopyPrefix = ".Vandrel copy-";
inline constexpr std::string_view kSwapDiscardPrefix = ".Vandrel discard-";

// Copies `from` (a folder, file or symbolic link) to the new `to`: regular files
// hard-linked (copied where linking fails), folders with their modes, links as links;
// everything made is synchronised. Throws FileSystemError.
void copyTreeLinkingFiles(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `item` to a ".Vandrel discard-<UUID>" name in its folder (that failure is
// thrown) and deletes it (failures ignored). Nothing at `item`: nothing happens.
void discardItem(const std::filesystem::path& item);

}  // namespace vandrel

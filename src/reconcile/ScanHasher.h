#pragma once
// The content hashing of a disk scan on a thread of its own. Files are hashed one at a time
// while the scan's thread walks the disk, reads the catalogue and waits for its writes: the
// hashing does not pause for that work. Of the files waiting, the one whose path comes first
// (byte order, the catalogue's order) is hashed next, since the content indexing takes files
// in that order whatever order the walk found them in.
//
// Once a file is open, and before it is read, `check` is asked whether it is still the file
// that was handed over (same size and time, within the window given with it), looking at
// the open file itself; a file that is not, that is no regular file, that cannot be read, or
// whose hash `shouldStop` stops gets no hash, and the hashing goes on with the next.
// Results are kept by path until taken, by one thread at a time.
//
// `shouldStop` is asked on the hashing thread, before each file and before every block of
// one. The destructor stops the hash in hand, drops the files not yet started and waits for
// the thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/FileAttributes.h"
#include "store/ArchiveIndexRecords.h"
#include "support/Cancel.h"
#include "transfer/ContentHasher.h"

namespace vandrel {

class ScanHasher {
public:
    // Whether `opened`, the regular file opened at file.absolutePath, is still of file.size
    // with a modification time within `window` of file.modificationTime (0: exactly equal).
    using Check = std::function<bool(const UnhashedLocalFile& file, const platform::FileAttributes& opened,
                                     double window)>;

    struct Result {
        UnhashedLocalFile file;                 // as handed over
        std::optional<std::string> contentHash;  // nullopt: changed, unreadable or stopped
    };

    ScanHasher(Check check, HashStopPredicate shouldStop);
    ~ScanHasher();
    ScanHasher(const ScanHasher&) = delete;
    ScanHasher& operator=(const ScanHasher&) = delete;

    // Queues the file. A path must not be handed over again while its result has not been
    // taken.
    void submit(UnhashedLocalFile file, double window);

    // Waits for the result of the file handed over at `path` and hands it out (it is then
    // forgotten). nullopt when no such file was handed over or its result was taken. A
    // cancellation ends the wait with CancelledError (the file's result stays to be taken).
    std::optional<Result> take(const std::string& path, const CancelToken& cancel);

    // Waits, like take, until the result of the file at `path` is there, and leaves it to
    // be taken. Files are hashed in path order: waiting for the last file of a page once is
    // cheaper than waking for each of its files.
    void await(const std::string& path, const CancelToken& cancel);

    // Whether the file at `path` was handed over and its result not yet taken.
    bool holds(const std::string& path) const;

private:
    struct Item {
        UnhashedLocalFile file;
        double window = 0;
    };
    void run();
    // Waits under `lock` until `path` has a result; false when it was never handed over.
    bool awaitLocked(std::unique_lock<std::mutex>& lock, const std::string& path, const CancelToken& cancel);

    const Check check_;
    const HashStopPredicate shouldStop_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stopping_{false};  // set under mutex_; the stop predicate reads it unlocked
    std::map<std::string, Item> queue_;                             // by path
    std::unordered_map<std::string, std::optional<Result>> byPath_;  // nullopt: not yet hashed
    const std::string* awaited_ = nullptr;                          // the path a caller waits for, if any
    std::thread thread_;
};

}  // namespace vandrel

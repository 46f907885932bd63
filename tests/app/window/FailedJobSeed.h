#pragma once
// A program's database seeded before its launch: one video job of the project "Свадьба
// Ивановых" that failed for good on its file (a failure the program does not retry by itself),
// on the video disk "VOL-V".
#include <filesystem>
#include <string>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel::test {

// `dataHome` is the program's XDG_DATA_HOME.
inline void seedFailedVideoJob(const std::filesystem::path& dataHome) {
    const std::filesystem::path file = dataHome / "Vandrel" / SQLiteStore::kDatabaseFileName;
    std::filesystem::create_directories(file.parent_path());
    SQLiteStore store(file);
    store.migrate();
    store.saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/Archive"));
    {
        RawConnection db(file);
        seedQueueJob(db, {.id = "job:wedding", .projectID = "project:wedding", .state = "downloading",
                          .currentFileID = "file:a001", .profileID = "destination:video"},
                     {{.id = "file:a001", .size = 4096}});
        db.exec("UPDATE projects SET title='Свадьба Ивановых' WHERE id='project:wedding';");
    }
    PendingTransfer transfer;
    transfer.jobID = "job:wedding";
    transfer.file = {"file:a001", "rev1", 4096, std::string(64, 'a'), "/wedding/a001.mov", std::nullopt};
    transfer.destination.volumeUUID = "VOL-V";
    transfer.mediaTrack = MediaTrack::video;
    store.finishFileTransfer(transfer, TransferState::failed_needs_attention,
                             std::string("Dropbox content hash не совпал."));
}

}  // namespace vandrel::test

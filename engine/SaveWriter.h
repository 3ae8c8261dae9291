// Writes save files behind the game: compressing a slot and making it durable (temporary file,
// fsync, rename) takes longer than a frame, so a save hands its finished body to one worker thread
// and the game goes on. Files land in the order they were handed over; reading a save file waits
// for the writes still on their way. Where no thread can be started (a process or memory limit),
// the save is written on the caller's thread instead, the game waiting for it.
#pragma once

#include "core/Memory.h"
#include "engine/SaveFileFormat.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

class CFolderWall;

class CSaveWriter {
public:
    // Why a file was not written.
    enum class EFailure {
        NONE,
        // Its name was refused (it leads out of the save folder, or has the shape of the door's
        // temporary files): nothing was tried on the disk.
        NAME_REFUSED,
        // No memory was left to compress the body.
        NO_MEMORY,
        // The folder or the disk refused it; error holds the system's reason.
        DISK,
    };
    struct CResult {
        std::string name;
        uint32_t length = 0;
        // The buffer size of the file's kind, grown on the caller's thread after a write.
        uint32_t* bufferSize = nullptr;
        EFailure failure = EFailure::NONE;
        int error = 0;
        // After a failure: an earlier file of that name still stands, whole.
        bool oldFileKept = false;
        bool failed() const { return failure != EFailure::NONE; }
    };
    // Compresses a body into a whole file; empty when the compressor finds no memory. Tests stand in
    // for one that finds none; set before the first submit.
    using Encoder = std::vector<unsigned char> (*)(char kind, const void* body, std::size_t length);

    CSaveWriter() = default;
    // Waits for every file handed over.
    ~CSaveWriter();
    CSaveWriter(const CSaveWriter&) = delete;
    CSaveWriter& operator=(const CSaveWriter&) = delete;

    // name is what the log shows, path the native file name beneath folder, whose native name is
    // folderName. A body for a file that is still waiting replaces the waiting one.
    void submit(std::string name, std::shared_ptr<const CFolderWall> folder, const std::string& folderName,
                std::string path, char kind, std::shared_ptr<CMemory> body, uint32_t* bufferSize);
    // Waits until every file handed over is written or has failed; returns what happened since the
    // last call.
    std::vector<CResult> wait();
    // What happened since the last call, without waiting: nothing while a file is still on its way.
    std::vector<CResult> takeResults();

    Encoder encode = SaveFileFormat::encode;

private:
    struct CJob {
        CResult result;
        std::shared_ptr<const CFolderWall> folder;
        // The folder's name and the file's, which tell two jobs for one file.
        std::string key;
        std::string path;
        char kind = 0;
        std::shared_ptr<CMemory> body;
    };
    void run();
    // Takes the first waiting job and writes it with the lock let go meanwhile; called locked.
    void writeNextJob(std::unique_lock<std::mutex>& lock);
    // Writes every waiting job on the calling thread, for a process that can start no thread.
    void writeWaitingJobs(std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<CJob> jobs;
    std::vector<CResult> results;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace quorvel

#include "engine/SaveWriter.h"

#include "engine/SaveFileFormat.h"
#include "platform/AddressSpaceRoom.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace quorvel {

namespace {

// What compressing a body of length bytes may take: the compressor's state, and the compressed file,
// which may come out a little larger than the body.
size_t compressorRoom(size_t length)
{
    return (size_t(1) << 20) + length + length / 8;
}

} // namespace

CSaveWriter::~CSaveWriter()
{
    {
        std::unique_lock lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void CSaveWriter::submit(std::string name, std::shared_ptr<const CFolderWall> folder, const std::string& folderName,
                         std::string path, char kind, std::shared_ptr<CMemory> body, uint32_t* bufferSize)
{
    CJob job;
    job.result.name = std::move(name);
    job.result.length = body->getSize();
    job.result.bufferSize = bufferSize;
    job.folder = std::move(folder);
    job.key = folderName + '\0' + path;
    job.path = std::move(path);
    job.kind = kind;
    job.body = std::move(body);
    const size_t length = job.result.length;
    {
        std::unique_lock lock(mutex);
        // A file still waiting would be overwritten at once: only the newest body is written, so
        // saving every frame (autosave while skipping) cannot pile up bodies faster than the disk
        // takes them.
        auto waiting = std::find_if(jobs.begin(), jobs.end(), [&](const CJob& queued) { return queued.key == job.key; });
        if (waiting != jobs.end())
            *waiting = std::move(job);
        else
            jobs.push_back(std::move(job));
        // Started with the first save, so an engine that never saves has no extra thread. Near an
        // address-space limit the thread's stack would take the room the compressor needs (at the end
        // of the game, the room held back for failures): the files are written here instead.
        if (!worker.joinable() && !addressSpaceHasRoomForThread(compressorRoom(length))) {
            writeWaitingJobs(lock);
            return;
        }
        if (!worker.joinable()) {
            try {
                worker = std::thread([this] { run(); });
            } catch (const std::exception&) {
                // No thread to be had (std::system_error at the process or address-space limit,
                // std::bad_alloc for the thread's own state): the files are written here and now,
                // the game waiting for them, rather than lost. The next save tries for a thread again.
                writeWaitingJobs(lock);
                return;
            }
        }
    }
    wake.notify_one();
}

std::vector<CSaveWriter::CResult> CSaveWriter::wait()
{
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return jobs.empty() && !busy; });
    return std::exchange(results, {});
}

std::vector<CSaveWriter::CResult> CSaveWriter::takeResults()
{
    std::unique_lock lock(mutex);
    // The files of one save (a slot with the global and system files) are told together, in one box,
    // so none is told while another is still on its way.
    if (!jobs.empty() || busy)
        return {};
    return std::exchange(results, {});
}

void CSaveWriter::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Jobs still queued are written before the thread ends: the game may be closing after a save.
        if (jobs.empty())
            return;
        writeNextJob(lock);
    }
}

void CSaveWriter::writeWaitingJobs(std::unique_lock<std::mutex>& lock)
{
    while (!jobs.empty())
        writeNextJob(lock);
}

void CSaveWriter::writeNextJob(std::unique_lock<std::mutex>& lock)
{
    CJob job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    lock.unlock();
    std::vector<unsigned char> bytes;
    try {
        bytes = encode(job.kind, job.body->getData(), job.body->getSize());
    } catch (const std::bad_alloc&) {
        // No memory for the compressed file: a failed save like any other, told to the player.
    }
    job.body.reset();
    // Memory that runs out in the write door leaves the old file as a failed write does; the writer
    // goes on, so that a game waiting for its saves is never left waiting.
    try {
        if (bytes.empty() || writeNativeFileAtomically(*job.folder, job.path, bytes.data(), bytes.size(),
                                                       &job.result.oldFileKept)) {
            job.result.failure = bytes.empty() ? EFailure::NO_MEMORY : EFailure::DISK;
            job.result.error = bytes.empty() ? 0 : errno;
        }
    } catch (const std::bad_alloc&) {
        job.result.failure = EFailure::NO_MEMORY;
        job.result.error = 0;
    }
    if (job.result.failure == EFailure::NO_MEMORY) {
        // The body fits the format (the archive refused larger ones), so only memory stopped the
        // compressor or the write. Nothing was written: the old file stays as it was.
        FILE* old = nullptr;
        try {
            old = job.folder->openForReading(job.path);
        } catch (const std::bad_alloc&) {
        }
        job.result.oldFileKept = old != nullptr;
        if (old)
            std::fclose(old);
    }
    job.folder.reset();
    lock.lock();
    busy = false;
    try {
        results.push_back(std::move(job.result));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quorvel: a save's result was lost for want of memory\n");
    }
    if (jobs.empty())
        idle.notify_all();
}

} // namespace quorvel

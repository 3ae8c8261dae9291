#include "platform/NamedEvent.h"

#include "platform/SharedMemory.h"

#include <cerrno>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

sem_t* handleOf(void* semaphore) { return static_cast<sem_t*>(semaphore); }

// glibc keeps a named semaphore as the file "sem.<name>" in the shared-memory folder, and
// sem_open has no descriptor to check. The folder is sticky, so a file found to be ours cannot be
// swapped by another user before it is opened.
std::string semaphorePath(const std::string& name) { return "/dev/shm/sem." + name; }

// The file number of the semaphore's file when it is a regular file of the current user, else 0.
uint64_t ownedSemaphoreFile(const std::string& name)
{
    const int descriptor = ::open(semaphorePath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return 0;
    struct stat status {};
    const bool owned = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
    ::close(descriptor);
    return owned ? static_cast<uint64_t>(status.st_ino) : 0;
}

} // namespace

std::unique_ptr<CNamedEvent> CNamedEvent::create(const std::string& name)
{
    if (!isSharedObjectName(name))
        return nullptr;
    const std::string objectName = "/" + name;
    // Mode 0600, initially not set.
    sem_t* semaphore = ::sem_open(objectName.c_str(), O_CREAT | O_EXCL, 0600, 0u);
    if (semaphore == SEM_FAILED && errno == EEXIST && ::sem_unlink(objectName.c_str()) == 0)
        semaphore = ::sem_open(objectName.c_str(), O_CREAT | O_EXCL, 0600, 0u);
    if (semaphore == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<CNamedEvent>(new CNamedEvent(semaphore, objectName, true, ownedSemaphoreFile(name)));
}

std::unique_ptr<CNamedEvent> CNamedEvent::open(const std::string& name)
{
    if (!isSharedObjectName(name) || ownedSemaphoreFile(name) == 0)
        return nullptr;
    const std::string objectName = "/" + name;
    sem_t* semaphore = ::sem_open(objectName.c_str(), 0);
    if (semaphore == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<CNamedEvent>(new CNamedEvent(semaphore, objectName, false, 0));
}

CNamedEvent::~CNamedEvent()
{
    ::sem_close(handleOf(semaphore));
    // A second tool may have replaced this event under the same name: its event is not ours to remove.
    if (owner && (fileId == 0 || ownedSemaphoreFile(objectName.substr(1)) == fileId))
        ::sem_unlink(objectName.c_str());
}

bool CNamedEvent::set()
{
    int value = 0;
    if (::sem_getvalue(handleOf(semaphore), &value) == 0 && value > 0)
        return true;
    return ::sem_post(handleOf(semaphore)) == 0;
}

bool CNamedEvent::tryWait()
{
    for (;;) {
        if (::sem_trywait(handleOf(semaphore)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace quorvel

#include "platform/FileAccessList.h"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel {

namespace {

// The ACL as the kernel hands it over and takes it: a little-endian version, then entries of a tag, a
// permission and an id each.
constexpr char ACCESS_ACL_ATTRIBUTE[] = "system.posix_acl_access";
constexpr char DEFAULT_ACL_ATTRIBUTE[] = "system.posix_acl_default";
constexpr std::size_t HEADER_SIZE = 4;
constexpr std::size_t ENTRY_SIZE = 8;
// No file system keeps a larger attribute.
constexpr std::size_t ATTRIBUTE_LIMIT = 65536;
// The attribute may grow between asking its size and reading it.
constexpr int READ_TRIES = 3;

uint32_t littleEndian(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void appendLittleEndian(std::vector<unsigned char>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool absentOrUnsupported(int error)
{
    return error == ENODATA || error == ENOTSUP;
}

// The process's umask, read where setting it would not change it for the other threads meanwhile;
// without /proc, one that leaves only the owner's bits.
mode_t processUmask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned int mask = 077;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask & 0777);
}

// Reads the access ACL of the regular file open at pathFd (O_PATH): the calls that take a descriptor
// refuse such a one, but its link in /proc leads to the file itself. Where /proc is missing, the file
// is opened for reading instead, when this user may. Empty bytes when the file has none.
bool readAccessAttribute(int pathFd, int folderFd, const std::string& leaf, bool followLink, const struct stat& file,
                         std::vector<unsigned char>& bytes)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", pathFd);
    int readable = -1;
    const auto get = [&](void* buffer, std::size_t size) -> ssize_t {
        if (readable >= 0)
            return ::fgetxattr(readable, ACCESS_ACL_ATTRIBUTE, buffer, size);
        return ::getxattr(path, ACCESS_ACL_ATTRIBUTE, buffer, size);
    };
    bytes.clear();
    ssize_t length = get(nullptr, 0);
    if (length < 0 && errno == ENOENT) {
        readable = ::openat(folderFd, leaf.c_str(),
                            O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (readable >= 0
            && (::fstat(readable, &opened) != 0 || opened.st_dev != file.st_dev || opened.st_ino != file.st_ino)) {
            ::close(readable);
            readable = -1;
            errno = ESTALE;
        }
        if (readable < 0)
            return true;
        length = get(nullptr, 0);
    }
    for (int tries = 0; length >= 0 && tries < READ_TRIES; ++tries) {
        if (static_cast<std::size_t>(length) > ATTRIBUTE_LIMIT) {
            errno = E2BIG;
            length = -1;
            break;
        }
        bytes.resize(static_cast<std::size_t>(length));
        length = get(bytes.data(), bytes.size());
        if (length >= 0) {
            bytes.resize(static_cast<std::size_t>(length));
            break;
        }
        if (errno != ERANGE)
            break;
        length = get(nullptr, 0);
    }
    const int error = errno;
    if (readable >= 0)
        ::close(readable);
    if (length >= 0)
        return false;
    bytes.clear();
    errno = error;
    return !absentOrUnsupported(error);
}

} // namespace

CFileAccessList::ERead CFileAccessList::readFrom(int folderFd, const std::string& leaf, uid_t& owner, gid_t& group)
{
    const int fd = ::openat(folderFd, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        entries.clear();
        return errno == ENOENT ? ERead::NO_FILE : ERead::FAILED;
    }
    const ERead result = readFrom(fd, folderFd, leaf, false, owner, group);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

CFileAccessList::ERead CFileAccessList::readFrom(
    int pathFd, int folderFd, const std::string& leaf, bool followLink, uid_t& owner, gid_t& group)
{
    entries.clear();
    struct stat file {};
    std::vector<unsigned char> bytes;
    if (::fstat(pathFd, &file) != 0)
        return ERead::FAILED;
    if (!S_ISREG(file.st_mode))
        return ERead::NO_FILE;
    if (readAccessAttribute(pathFd, folderFd, leaf, followLink, file, bytes))
        return ERead::FAILED;
    owner = file.st_uid;
    group = file.st_gid;
    if (!bytes.empty()) {
        if (parse(bytes)) {
            errno = EINVAL;
            return ERead::FAILED;
        }
        return ERead::READ;
    }
    // Without an ACL the permission bits are the whole list.
    entries = {
        { ACL_USER_OBJ, static_cast<uint16_t>((file.st_mode >> 6) & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_GROUP_OBJ, static_cast<uint16_t>((file.st_mode >> 3) & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_OTHER, static_cast<uint16_t>(file.st_mode & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
    };
    return ERead::READ;
}

bool CFileAccessList::parse(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < HEADER_SIZE || (bytes.size() - HEADER_SIZE) % ENTRY_SIZE != 0
        || littleEndian(bytes.data(), 4) != POSIX_ACL_XATTR_VERSION)
        return true;
    for (std::size_t at = HEADER_SIZE; at < bytes.size(); at += ENTRY_SIZE)
        entries.push_back({ static_cast<uint16_t>(littleEndian(&bytes[at], 2)),
            static_cast<uint16_t>(littleEndian(&bytes[at + 2], 2) & 7), littleEndian(&bytes[at + 4], 4) });
    return !find(ACL_USER_OBJ) || !find(ACL_GROUP_OBJ) || !find(ACL_OTHER);
}

std::vector<unsigned char> CFileAccessList::serialize() const
{
    std::vector<unsigned char> bytes;
    bytes.reserve(HEADER_SIZE + ENTRY_SIZE * entries.size());
    appendLittleEndian(bytes, POSIX_ACL_XATTR_VERSION, 4);
    for (const CEntry& entry : entries) {
        appendLittleEndian(bytes, entry.tag, 2);
        appendLittleEndian(bytes, entry.permissions, 2);
        appendLittleEndian(bytes, entry.id, 4);
    }
    return bytes;
}

CFileAccessList::CEntry* CFileAccessList::find(uint16_t tag)
{
    for (CEntry& entry : entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

const CFileAccessList::CEntry* CFileAccessList::find(uint16_t tag) const
{
    return const_cast<CFileAccessList*>(this)->find(tag);
}

bool CFileAccessList::readForNewFileIn(int folderFd)
{
    entries.clear();
    std::vector<unsigned char> bytes(ATTRIBUTE_LIMIT);
    const ssize_t length = ::fgetxattr(folderFd, DEFAULT_ACL_ATTRIBUTE, bytes.data(), bytes.size());
    if (length < 0 && !absentOrUnsupported(errno))
        return true;
    if (length > 0) {
        bytes.resize(static_cast<std::size_t>(length));
        if (parse(bytes)) {
            entries.clear();
            errno = EINVAL;
            return true;
        }
        // A file made with mode 0666 takes the default with its owner's, mask's (else group's) and
        // everyone else's entries narrowed to those bits.
        CEntry* mask = find(ACL_MASK);
        for (CEntry* entry : { find(ACL_USER_OBJ), mask ? mask : find(ACL_GROUP_OBJ), find(ACL_OTHER) })
            entry->permissions &= 6;
        return false;
    }
    const mode_t mode = 0666 & ~processUmask();
    entries = {
        { ACL_USER_OBJ, static_cast<uint16_t>((mode >> 6) & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_GROUP_OBJ, static_cast<uint16_t>((mode >> 3) & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_OTHER, static_cast<uint16_t>(mode & 7), static_cast<uint32_t>(ACL_UNDEFINED_ID) },
    };
    return false;
}

void CFileAccessList::setOwnerAlone()
{
    entries = {
        { ACL_USER_OBJ, 6, static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_GROUP_OBJ, 0, static_cast<uint32_t>(ACL_UNDEFINED_ID) },
        { ACL_OTHER, 0, static_cast<uint32_t>(ACL_UNDEFINED_ID) },
    };
}

void CFileAccessList::narrowToOwner(bool keepGroup)
{
    for (CEntry& entry : entries)
        if (entry.tag == ACL_USER || entry.tag == ACL_GROUP || entry.tag == ACL_OTHER
            || (!keepGroup && (entry.tag == ACL_GROUP_OBJ || entry.tag == ACL_MASK)))
            entry.permissions = 0;
}

void CFileAccessList::letOwnerReadAndWrite()
{
    if (CEntry* owner = find(ACL_USER_OBJ))
        owner->permissions |= 6;
}

void CFileAccessList::narrowForAnotherGroup()
{
    CEntry* group = find(ACL_GROUP_OBJ);
    CEntry* other = find(ACL_OTHER);
    if (!group || !other)
        return;
    // The old group's members had its entry through the mask; everyone else only the other bits.
    const CEntry* mask = find(ACL_MASK);
    const uint16_t oldGroup = group->permissions & (mask ? mask->permissions : 7);
    // A member of the new group who was in a named group had that group's entry: a user of several
    // groups gets what any of them gives, so the new group gives no more than each of those.
    uint16_t namedGroups = 7;
    for (const CEntry& entry : entries)
        if (entry.tag == ACL_GROUP)
            namedGroups &= entry.permissions;
    group->permissions &= other->permissions & namedGroups;
    other->permissions &= oldGroup;
}

mode_t CFileAccessList::permissions() const
{
    const CEntry* owner = find(ACL_USER_OBJ);
    const CEntry* mask = find(ACL_MASK);
    const CEntry* group = mask ? mask : find(ACL_GROUP_OBJ);
    const CEntry* other = find(ACL_OTHER);
    if (!owner || !group || !other)
        return 0;
    return static_cast<mode_t>(owner->permissions << 6 | group->permissions << 3 | other->permissions);
}

bool CFileAccessList::extendsPermissionBits() const
{
    // The owner, the group and everyone else are the permission bits.
    return entries.size() > 3;
}

bool CFileAccessList::applyTo(int fd) const
{
    if (entries.empty()) {
        errno = EINVAL;
        return true;
    }
    if (extendsPermissionBits()) {
        const std::vector<unsigned char> bytes = serialize();
        if (::fsetxattr(fd, ACCESS_ACL_ATTRIBUTE, bytes.data(), bytes.size(), 0) != 0)
            return true;
    } else if (::fremovexattr(fd, ACCESS_ACL_ATTRIBUTE) != 0 && !absentOrUnsupported(errno)) {
        return true;
    }
    // Setting an ACL sets the bits as well; without one they are set here. Set-id bits are never given.
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return true;
    const mode_t bits = permissions();
    return (file.st_mode & 07777) != bits && ::fchmod(fd, bits) != 0;
}

} // namespace quorvel

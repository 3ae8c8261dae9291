// Who may open a file: its owner's, group's and everyone else's permission bits and, where the file
// system keeps one, the POSIX access ACL with its named users and groups. The write door gives a new
// file the list of the one it replaces, so that nobody opens more of the new bytes than of the old.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CFileAccessList {
public:
    enum class ERead { READ, NO_FILE, FAILED };

    // Reads the list of the regular file at leaf in the folder open at folderFd, without following a
    // link there; owner and group receive the file's. NO_FILE when no regular file stands at leaf,
    // FAILED (errno set) when its ACL cannot be read.
    ERead readFrom(int folderFd, const std::string& leaf, uid_t& owner, gid_t& group);
    // The same for the file open at pathFd (O_PATH) that leaf names in the folder open at folderFd,
    // a link at leaf followed where followLink is set.
    ERead readFrom(int pathFd, int folderFd, const std::string& leaf, bool followLink, uid_t& owner, gid_t& group);

    // The list a file made anew in the folder open at folderFd would have, as if made with mode 0666:
    // the folder's default ACL, else those bits less the process's umask. Where neither can be read
    // (no /proc), its owner's alone. True on failure (errno set).
    bool readForNewFileIn(int folderFd);
    // The list of a file that its owner alone opens, for reading and writing.
    void setOwnerAlone();

    // For a copy in another group than the file's: the users of the group it gets, and everyone else,
    // may each have been in the old group, among everyone else or in a named group, so each class gets
    // no more than all of those had.
    void narrowForAnotherGroup();
    // For a file that only some could reach (a folder on its way that not everyone may pass): the
    // owner keeps its bits, the group its own where keepGroup is set, and nobody else gets any.
    void narrowToOwner(bool keepGroup);
    // The owner needs to read and write its own file, whatever the old one let it (it may have closed
    // its file to itself, or the copy is the player's where the file was another user's).
    void letOwnerReadAndWrite();

    // The permission bits the list gives (the group's are the mask's where the ACL has one).
    mode_t permissions() const;
    // Whether the list holds more than the three classes of the permission bits (named users or
    // groups, a mask): then it is an ACL.
    bool extendsPermissionBits() const;

    // Gives the file open at fd this list: its ACL, or no ACL at all where the list is the permission
    // bits alone (an ACL the file took from its folder's default is removed), and its permission bits.
    // True on failure (errno set).
    bool applyTo(int fd) const;

private:
    struct CEntry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    // Parses the ACL as the kernel hands it over; true when it is not one.
    bool parse(const std::vector<unsigned char>& bytes);
    std::vector<unsigned char> serialize() const;
    CEntry* find(uint16_t tag);
    const CEntry* find(uint16_t tag) const;

    // In the kernel's order: the owner, named users, the group, named groups, the mask, everyone else.
    std::vector<CEntry> entries;
};

} // namespace quorvel

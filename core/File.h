// A read-only game file opened by its game name (process charset, "\" or "/" separators).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace quorvel {

struct SNativeFileStamp;

class CFile {
public:
    CFile();
    virtual ~CFile();
    // Copies would share the stream and close it twice; clone() makes an independent object instead.
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // A new closed object of the same class with the current process charset; with copyState it
    // opens the same name again and moves to the same position.
    virtual std::unique_ptr<CFile> clone(bool copyState) const;
    virtual int getCharset() const { return charset; }
    virtual void setCharset(int value) { charset = value; }
    // True on failure. Closes any open file first.
    virtual bool open(const char* fileName);
    // Takes a stream opened elsewhere (a file held inside a folder) under fileName; true on failure,
    // and the stream is then closed. Closes any open file first.
    bool adopt(FILE* opened, const char* fileName, int* error = nullptr);
    virtual size_t read(void* buffer, size_t n);
    // Origins are the stdio ones (0 start, 1 current, 2 end).
    virtual int seek(int offset, int origin);
    virtual int tell();
    // All bits set when closed.
    virtual unsigned getSize();
    virtual int close();
    virtual const std::string& getName() const { return name; }
    virtual const std::string& getPath() const { return path; }
    // The stamp of the open file on the disk; false when closed or unknown.
    virtual bool getStamp(SNativeFileStamp& stamp) const;

    // The native form of a game name: multibyte-aware "\" to "/" in the given charset, then UTF-8.
    // A Shift_JIS trail byte 0x5C is part of its character, not a separator.
    static std::string toNativeName(const std::string& gameName, int charset);

    // Start-up only: every other thread resolves relative names against the current folder.
    static void setCurrentDirectory(const std::string& folder, int charset);
    static void removeFile(const std::string& filePath, int charset);
    // Local time of the last write, also stored in out when given; 0 when the file cannot be examined.
    static time_t getLastWriteTime(const std::string& filePath, struct tm* out, int charset);

    // Positions and sizes reach callers as ints, so no byte past this one can be addressed; longer
    // files are refused rather than reported with a cut size.
    static constexpr long maxPosition = 0x7FFFFFFF;

protected:
    // Derived classes may read from somewhere other than stream.
    virtual bool isOpen() const { return stream != nullptr; }
    // Opens name as a loose file, without any derived class's lookup. True on failure; error, when
    // given, receives ENOENT when there is no such file, else why an existing one could not be
    // opened (EFBIG: longer than the positions reach).
    bool openPlain(const char* fileName, int* error = nullptr);
    // Reopens this object's file in target and moves it to the same position.
    void copyStateTo(CFile& target) const;

    int charset;
    FILE* stream = nullptr;
    std::string name;
    std::string path;
};

} // namespace quorvel

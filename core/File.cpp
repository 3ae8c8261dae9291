/*
 * Turns game names into native UTF-8 paths and reads the files through one stdio stream per
 * object. Opening goes from open to openPlain, which converts the name and obtains a stream, then
 * to adopt, which measures the stream and takes ownership. stream, name and path are set together
 * in adopt and cleared together in close. The bool functions that open a file return true on
 * failure, while getStamp returns true on success.
 */
#include "core/File.h"

#include "core/Charset.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>

namespace quorvel {

CFile::CFile()
    : charset(currentCharset)
{
}

CFile::~CFile()
{
    if (stream)
        std::fclose(stream);
}

std::unique_ptr<CFile> CFile::clone(bool copyState) const
{
    // Makes a plain CFile, so a derived class has to override clone to keep its own type.
    auto copy = std::make_unique<CFile>();
    if (copyState)
        copyStateTo(*copy);
    return copy;
}

void CFile::copyStateTo(CFile& target) const
{
    // Set before open, which reads the name in the target's charset; when this object is closed,
    // the charset is all that is copied.
    target.setCharset(charset);
    if (!isOpen())
        return;
    // tell is virtual but not const, so the cast lets a derived class report its own position.
    int position = const_cast<CFile*>(this)->tell();
    if (!target.open(name.c_str()) && position > 0)
        target.seek(position, SEEK_SET);
}

bool CFile::open(const char* fileName)
{
    return openPlain(fileName);
}

bool CFile::openPlain(const char* fileName, int* error)
{
    int ignored = 0;
    int& reason = error ? *error : ignored;
    // The default reason, so a null or empty name is reported like a missing file.
    reason = ENOENT;
    // Qualified, so that an override of close is not run in the middle of opening.
    if (stream)
        CFile::close();
    if (!fileName || !*fileName)
        return true;
    FILE* opened = openNativeFile(toNativeName(fileName, charset), &reason);
    if (!opened)
        return true;
    return adopt(opened, fileName, &reason);
}

bool CFile::adopt(FILE* opened, const char* fileName, int* error)
{
    int ignored = 0;
    int& reason = error ? *error : ignored;
    if (stream)
        CFile::close();
    // The length is measured by seeking to the end. A stream that cannot do so gives -1 and EIO; a
    // length of 2147483648, one past maxPosition, gives EFBIG.
    long size = std::fseek(opened, 0, SEEK_END) == 0 ? std::ftell(opened) : -1;
    if (size < 0 || size > maxPosition || std::fseek(opened, 0, SEEK_SET) != 0) {
        std::fclose(opened);
        reason = size < 0 ? EIO : EFBIG;
        return true;
    }
    stream = opened;
    name = fileName;
    path = fileName;
    reason = 0;
    return false;
}

bool CFile::getStamp(SNativeFileStamp& stamp) const
{
    return stream && getNativeFileStamp(stream, stamp);
}

size_t CFile::read(void* buffer, size_t n)
{
    if (!stream || n == 0)
        return 0;
    return std::fread(buffer, 1, n, stream);
}

int CFile::seek(int offset, int origin)
{
    if (!stream)
        return -1;
    return std::fseek(stream, offset, origin);
}

int CFile::tell()
{
    if (!stream)
        return -1;
    return static_cast<int>(std::ftell(stream));
}

unsigned CFile::getSize()
{
    if (!stream)
        return static_cast<unsigned>(-1);
    // The position is saved and restored around the measurement, so asking for the size does not
    // disturb sequential reads.
    long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return static_cast<unsigned>(-1);
    long size = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return static_cast<unsigned>(size);
}

int CFile::close()
{
    if (!stream)
        return -1;
    int result = std::fclose(stream);
    stream = nullptr;
    name.clear();
    path.clear();
    return result;
}

std::string CFile::toNativeName(const std::string& gameName, int charset)
{
    std::string slashed;
    // Separators are replaced before conversion, while charset still gives the length of each
    // character: in Shift_JIS the bytes 83 5C are copied as one character, but a lone 5C becomes
    // "/".
    slashed.reserve(gameName.size());
    // Names end at their first NUL, as every scanner's do.
    size_t end = gameName.find('\0');
    if (end == std::string::npos)
        end = gameName.size();
    for (size_t i = 0; i < end;) {
        size_t length = charLengthAt(gameName.data() + i, end - i, charset);
        if (length == 1 && gameName[i] == '\\')
            slashed += '/';
        else
            slashed.append(gameName, i, length);
        i += length;
    }
    // ASCII reads the same in every supported charset; most names are ASCII, so skip the converter.
    bool ascii = std::all_of(slashed.begin(), slashed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (charset == CHARSET_UTF_8 || ascii)
        return slashed;
    return convertCharset(slashed, charset, CHARSET_UTF_8);
}

void CFile::setCurrentDirectory(const std::string& folder, int charset)
{
    setNativeCurrentDirectory(toNativeName(folder, charset));
}

void CFile::removeFile(const std::string& filePath, int charset)
{
    removeNativeFile(toNativeName(filePath, charset));
}

time_t CFile::getLastWriteTime(const std::string& filePath, struct tm* out, int charset)
{
    struct tm local {};
    if (!getNativeModificationTime(toNativeName(filePath, charset), local))
        return 0;
    // Day of year and the daylight flag are not filled, as the time conversion this mirrors leaves them.
    local.tm_yday = 0;
    local.tm_isdst = 0;
    // Copied before mktime, which normalizes its argument and would fill tm_yday again.
    if (out)
        *out = local;
    return std::mktime(&local);
}

} // namespace quorvel

// The backlog comes from slot saves: read any bytes in each layout as its record, then check that
// the pages stay whole and that what was read is written and read back the same.
#include "core/Serializer.h"
#include "engine/SaveData.h"
#include "fuzz/FuzzArchive.h"
#include "text/BackLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Tween records are read by the extension the save data registers.
const bool tweensRegistered = [] {
    quorvel::serializerExtensions.push_back(std::make_shared<quorvel::CSaveData::CTweenInfoSerializer>());
    return true;
}();

bool sameShape(const quorvel::CBackLog& a, const quorvel::CBackLog& b)
{
    // Styles are compared by count: a forged style may hold NaN, which equals nothing.
    if (a.getPageCount() != b.getPageCount() || a.getPageBlockLists() != b.getPageBlockLists())
        return false;
    for (size_t i = 0; i < a.getPageCount(); ++i)
        if (a.getPages()[i].annotation != b.getPages()[i].annotation
            || a.getPageFontStacks()[i].size() != b.getPageFontStacks()[i].size())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)tweensRegistered;
    quorvel::CSerializer reader;
    if (!quorvel::beginFuzzArchiveRead(reader, data, size))
        return 0;
    quorvel::CBackLog backLog(nullptr);
    if (!reader.isRaw() && reader.beginReadField(31, true))
        return 0;
    backLog.read(reader);
    // Page i is described by index i of each collection, and no more pages are kept than filing keeps.
    if (backLog.getPageFontStacks().size() != backLog.getPageCount()
        || backLog.getPageBlockLists().size() != backLog.getPageCount()
        || backLog.getPageCount() > quorvel::CBackLog::MAX_PAGES)
        __builtin_trap();

    quorvel::CSerializer writer;
    // A nested record must not start where the root does.
    writer.write(int32_t { 0 }, 1);
    writer.write(backLog, 31);
    quorvel::CSerializer again;
    again.beginReadCurrentLayout(writer.finish());
    quorvel::CBackLog copy(nullptr);
    if (again.beginReadField(31, true) || !copy.read(again) || !sameShape(copy, backLog))
        __builtin_trap();
    return 0;
}

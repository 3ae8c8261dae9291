// The variable store's records come from save files: read any bytes in each layout.
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "fuzz/FuzzArchive.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CSerializer reader;
    if (!quorvel::beginFuzzArchiveRead(reader, data, size))
        return 0;
    quorvel::CQuorvelVariables store;
    store.setInt("g.kept", 1);
    store.deserialize(reader);
    store.deserializeByPrefix(reader, 4);
    // What was read must evaluate and write back.
    store.evaluate("g.kept + 1");
    quorvel::CSerializer writer;
    writer.write(store, 1);
    writer.finish();
    return 0;
}

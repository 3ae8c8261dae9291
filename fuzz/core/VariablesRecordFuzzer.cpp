// The variable store's records come from save files: read any bytes in each layout.
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the layout: 0 current, 1 legacy, 2 raw.
    const int mode = data[0] % 3;
    auto buffer = std::make_shared<quorvel::CMemory>(data + 1, static_cast<uint32_t>(size - 1));
    quorvel::CSerializer reader;
    reader.setRaw(mode == 2);
    reader.beginRead(buffer, mode == 1 ? quorvel::CSerializer::LAYOUT_LEGACY : quorvel::CSerializer::LAYOUT_CURRENT);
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

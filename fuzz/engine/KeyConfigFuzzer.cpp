// The key configuration's role table comes from slot saves: read any bytes in each layout.
#include "core/Serializer.h"
#include "engine/QuorvelKeyConfig.h"
#include "fuzz/FuzzArchive.h"
#include "tests/support/FakeEngineInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CSerializer reader;
    if (!quorvel::beginFuzzArchiveRead(reader, data, size))
        return 0;
    quorvel::CQuorvelKeyConfig config;
    if (reader.isRaw())
        config.deserialize(reader);
    else
        reader.read(config, 65);
    // Whatever was read must write back and answer role queries.
    quorvel::CFakeEngineInput input;
    config.isRoleTriggered(input, quorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE);
    quorvel::CSerializer writer;
    writer.write(config, 65);
    writer.finish();
    return 0;
}

// "$" expressions come from scenario files: evaluate any bytes against a store with scopes.
#include "core/QuorvelVariables.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the charset (3 stands for a single-byte one) and whether a scope is open.
    quorvel::CQuorvelVariables store;
    store.charset = data[0] % 4;
    store.addQuoteChar('\'');
    store.setInt("i", 3);
    store.setString("s.a", "abc");
    store.setString("min", "-2147483648");
    if (data[0] & 4) {
        store.scopes.push_back(std::make_unique<quorvel::CQuorvelVariables>());
        store.getTopScope()->setInt("i", -1);
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    store.evaluate(text.c_str());
    // A second evaluation reuses the recycled temporaries.
    store.evaluate(text.c_str());
    return 0;
}

// Typical "$" conditions against a store the size of a large game's.
#include "core/QuorvelVariables.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Built on the first call and shared by all three benchmarks, so filling it stays outside their
// timed loops.
quorvel::CQuorvelVariables& bigStore()
{
    static quorvel::CQuorvelVariables store = [] {
        quorvel::CQuorvelVariables s;
        // The expressions below put their strings in single quotes.
        s.addQuoteChar('\'');
        for (int i = 0; i < 10000; ++i) {
            const std::string n = std::to_string(i);
            // Spreads the names evenly, 2,500 per prefix: 0 gives f.v0, 1 gives s.v1 with "text1",
            // 2 gives t.v2, 3 gives g.v3.
            switch (i % 4) {
            case 0: s.setInt("f.v" + n, i); break;
            case 1: s.setString("s.v" + n, "text" + n); break;
            case 2: s.setInt("t.v" + n, i); break;
            default: s.setInt("g.v" + n, i); break;
            }
        }
        s.setInt("f.x", 41);
        s.setString("s.a", "abc");
        s.setInt("t.n", 5);
        return s;
    }();
    return store;
}

void evaluate(benchmark::State& state, const char* expression)
{
    quorvel::CQuorvelVariables& store = bigStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.evaluate(expression));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(evaluate, increment, "f.x + 1");
BENCHMARK_CAPTURE(evaluate, condition, "s.a == 'abc' && t.n < 10");
// With the stored values, (41 * 2 + 5) % 7 is 87 % 7 = 3, so the left side already holds.
BENCHMARK_CAPTURE(evaluate, nested, "(f.x * 2 + t.n) % 7 >= 3 || s.a + 'def' == 'abcdef'");

} // namespace

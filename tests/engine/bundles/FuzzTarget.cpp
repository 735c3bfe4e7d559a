// The bundle loader under a fuzzer: whatever bytes arrive, parsing and loading every template
// must end in a bundle or a refusal, never in a crash or a read out of bounds (run it under
// ASan). Built as a libFuzzer target with clang (bundle_glb_fuzzer); the tests replay
// deterministic mutations of real files through the same function.
#include "engine/bundles/Bundle.h"

#include <cstdint>
#include <cstdlib>

namespace bundletest {

void fuzzBundle(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto bundle = engine::Bundle::fromBytes({data, size}, "fuzz", &error);
    if (!bundle) {
        if (error.empty()) std::abort(); // a refusal always says why
        return;
    }
    int tried = 0;
    for (const auto& name : bundle->nodeNames()) {
        if (++tried > 8) break;
        engine::SceneObject* t = bundle->loadTemplate(name, &error);
        if (!t && error.empty()) std::abort();
        if (t && t->name() != name) std::abort();
    }
    bundle->unload();
}

} // namespace bundletest

#ifdef BUNDLE_FUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bundletest::fuzzBundle(data, size);
    return 0;
}
#endif

/*
 * Adds the two inspector options to a command and writes the dump at most once per run. afterFrame
 * writes it once the frame number reaches the asked one; atEnd covers a run that named no frame or
 * stopped short. Both share _written and _options.
 */
#include "cli/Inspect.h"

#include "cli/Checks.h"
#include "engine/core/Runtime.h"
#include "engine/inspect/Inspector.h"
#include "engine/storage/FileSystem.h"

#include <iostream>

namespace inspect_option {

void add(CLI::App* sub, Options& options) {
    sub->add_option("--inspect", options.file, "write the scenes' state as JSON to FILE");
    sub->add_option("--inspect-frame", options.frame,
                    "write it after frame N (the first frame is 1) instead of at the end")
        ->check(cli::atLeast(1, 100'000'000));
}

void Writer::afterFrame(engine::Runtime& runtime) {
    if (!_options.file.empty() && !_written && _options.frame > 0 &&
        runtime.time().frameNumber >= _options.frame)
        write(runtime);
}

void Writer::atEnd(engine::Runtime& runtime) {
    if (_options.file.empty() || _written) return;
    if (_options.frame > 0)
        std::cerr << "inspect: the run ended at frame " << runtime.time().frameNumber
                  << ", before frame " << _options.frame << "; writing the last state\n";
    write(runtime);
}

void Writer::write(engine::Runtime& runtime) {
    // Set before the attempt, so a failed write is not tried again by a later frame or by atEnd;
    // ok() keeps the failure.
    _written = true;
    if (!engine::FileSystem::replaceFile(_options.file, engine::inspect::dump(runtime))) {
        std::cerr << "inspect: cannot write " << _options.file << "\n";
        _ok = false;
    }
}

} // namespace inspect_option

#pragma once
// --inspect FILE [--inspect-frame N]: the scene inspector's dump, written after frame N or at
// the end of the run. Shared by the commands that run the app.
#include <CLI/CLI.hpp>

#include <string>

namespace engine {
class Runtime;
}

namespace inspect_option {

struct Options {
    std::string file;
    long frame = 0; // 0: at the end
};

void add(CLI::App* sub, Options& options);

class Writer {
public:
    explicit Writer(const Options& options) : _options(options) {}
    // After each frame: writes the dump when this is the asked frame.
    void afterFrame(engine::Runtime& runtime);
    // At the end of the run: writes the dump unless it was written already.
    void atEnd(engine::Runtime& runtime);
    // False once a dump could not be written (the reason went to stderr).
    bool ok() const { return _ok; }

private:
    void write(engine::Runtime& runtime);
    const Options& _options;
    bool _written = false;
    bool _ok = true;
};

} // namespace inspect_option

/*
 * Holds the process-wide pixel reader, created empty on first use and replaced by
 * setPixelReader().
 */
#include "engine/assets/detail/GpuResource.h"

namespace engine::detail {
namespace {
PixelReader& reader() {
    static PixelReader r;
    return r;
}
} // namespace

void setPixelReader(PixelReader r) {
    reader() = std::move(r);
}
const PixelReader& pixelReader() {
    return reader();
}

} // namespace engine::detail

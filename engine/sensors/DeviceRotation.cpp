/*
 * Keeps the one rotation source and offers its rotation in two forms, fused and as a gyroscope
 * attitude. Both read the same source, so they agree once the attitude is corrected.
 */
#include "engine/sensors/DeviceRotation.h"

namespace engine {

namespace {
std::unique_ptr<RotationSource>& current() {
    static std::unique_ptr<RotationSource> source;
    return source;
}
const quat& frameCorrection() {
    static const quat q = math::euler(0, 180, 0) * math::euler(90, 0, 0) * math::euler(0, 0, 180);
    return q;
}
const quat& flipZ() {
    static const quat q = math::euler(0, 0, 180);
    return q;
}
} // namespace

RotationSource* DeviceRotation::source() {
    return current().get();
}

void DeviceRotation::setSource(std::unique_ptr<RotationSource> source) {
    // Destroys the previous source, so pointers from source() and references from use() to it
    // become invalid.
    current() = std::move(source);
}

void DeviceRotation::activate() {
    if (auto* s = source()) s->activate();
}

quat DeviceRotation::fusedRotation() {
    auto* s = source();
    return s && s->active() ? s->rotation() : math::Identity;
}

bool DeviceRotation::gyroscopeAvailable() {
    auto* s = source();
    return s && s->hasGyroscope();
}

void DeviceRotation::enableGyroscope() {
    activate();
}

quat DeviceRotation::attitude() {
    return attitudeFor(fusedRotation());
}

quat DeviceRotation::attitudeFor(quat rotation) {
    // Exact inverse of correctedAttitude(): with F and Z as the two constants, F * (F⁻¹ * R * Z⁻¹)
    // * Z gives R again.
    return math::inverse(frameCorrection()) * rotation * math::inverse(flipZ());
}

quat DeviceRotation::correctedAttitude(quat attitude) {
    return frameCorrection() * attitude * flipZ();
}

} // namespace engine

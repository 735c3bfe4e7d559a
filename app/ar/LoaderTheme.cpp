/*
 * Each time it is enabled, switches on the loading picture whose name equals ARCamObject's
 * ContentName and switches the others off.
 */
#include "app/ar/LoaderTheme.h"

#include "app/ar/ARCamObject.h"

namespace varnelar {

void LoaderTheme::onEnabled() {
    const ARCamObject* cam = ARCamObject::instance.get();
    if (!cam) return;
    for (auto& entry : MythemeLoader) {
        if (entry.isThemeObject) entry.isThemeObject->setActive(false);
        if (cam->ContentName == entry.nameTheme) {
            if (entry.isThemeObject) entry.isThemeObject->setActive(true);
        } else if (cam->ContentName.empty() && MythemeLoader.size() > DefaultEntry) {
            // This repeats on each pass without a match, so the default picture comes back on
            // after its own pass switched it off.
            if (auto& fallback = MythemeLoader[DefaultEntry].isThemeObject)
                fallback->setActive(true);
        }
    }
}

} // namespace varnelar

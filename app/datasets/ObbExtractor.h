#pragma once
// Copies the tracking dataset packaged with the app into the persistent data folder, where it is
// an ordinary pair of files.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"

#include <string>

namespace varnelar {

using ExtractAction = engine::Event<>;

class ObbExtractor : public engine::BehaviourComponent<ObbExtractor> {
public:
    static inline engine::Ref<ObbExtractor> instance;
    static constexpr const char* Folder = "Vistrel";
    static constexpr const char* Files[] = {"Drapenix.dat", "Drapenix.xml"};

    // Raised once a run has written both files.
    ExtractAction OnExtractRunning;

    // Starts a run and returns at once; every run rewrites both files.
    void isExtractedObb();

protected:
    void onCreate() override { instance = this; }

private:
    engine::Routine extract();

    ENGINE_FIELDS(OnExtractRunning)
};

} // namespace varnelar

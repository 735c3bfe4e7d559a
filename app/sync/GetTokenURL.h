#pragma once
// Client of the single-path signed-URL request.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"

#include <string>

namespace varnelar {

class GetTokenURL : public engine::BehaviourComponent<GetTokenURL> {
public:
    static inline engine::Ref<GetTokenURL> getTokenURL;

    std::string logDevice;
    // Raised with the response text of a successful request.
    engine::Event<const std::string&> GetURLRunning;

    void OnLoadToken(const std::string& nameFile);
    engine::Routine LoadToken(std::string nameFile);

protected:
    void onCreate() override { getTokenURL = this; }

    ENGINE_FIELDS(logDevice, GetURLRunning)
};

} // namespace varnelar

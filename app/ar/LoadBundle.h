#pragma once
// Loads one content bundle at a time (the VR content) and hands the instantiated template to
// its subscribers; a load asked for while one runs is dropped.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class LoadBundle : public engine::BehaviourComponent<LoadBundle> {
public:
    static inline engine::Ref<LoadBundle> loadBundle;

    engine::Event<engine::SceneObject&> DlRunning;
    // The bundle or its template could not be had (the reason): the load is over without an
    // object, so that waiting indicators can go.
    engine::Event<const std::string&> DlFailed;
    std::string Namefile; // lower case

    bool IsRunning() const { return _IsRunning; }

    void LoadObject(const std::string& NameFile);

protected:
    void onCreate() override { loadBundle = this; }

private:
    engine::Routine load();
    void fail(const std::string& why);

    bool _IsRunning = false;

    ENGINE_FIELDS(DlRunning, DlFailed, Namefile, _IsRunning)
};

} // namespace varnelar

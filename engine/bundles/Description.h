#pragma once
// The text a bundle gives one of its nodes ("description" in the node's extras, EXTRAS.md), for
// the app to show when the node, or a collider below it, is tapped. Data only.
#include "engine/core/Component.h"

#include <string>

namespace engine {

class Description : public BehaviourComponent<Description> {
public:
    const std::string& text() const { return _text; }
    void setText(std::string text) { _text = std::move(text); }

private:
    std::string _text;
};

} // namespace engine

#pragma once
// How a glTF template stands on a printed page. The content frame of a target: origin at the
// page's centre, glTF +Y along the page's normal (towards the camera), one glTF unit the page's
// width (the marker image's width), and the model's front (glTF +Z) towards the page's bottom
// edge, where the person holding the phone stands; glTF +X runs to the page's right edge.
//
// The placement on a target turns the content object -90° about X; the copy of the template
// sits under that object, turned so that the two together give the frame above. The template's
// own root transform (a maker's scale, offset or turn) is kept inside the frame.
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

// A new content object named `name`, at the scene root, holding a copy of `templ` turned into
// the content frame (for a content object that will get the target placement).
engine::SceneObject& standOnPage(const engine::SceneObject& templ, const std::string& name);

// The rotation between a content object and the copy inside it.
engine::quat contentFrameTurn();

} // namespace varnelar

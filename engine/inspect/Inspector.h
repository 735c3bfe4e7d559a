#pragma once
// The scene inspector: the state of the running scenes as JSON, so that tests, benchmarks and
// people can check a scene without reading pixels.
//
//   {"frame": 5,
//    "scenes": {"active": {"name": "Startup", "buildIndex": 0, "objects": {...}},
//               "kept":   {"name": "...", "buildIndex": -1, "objects": {...}}}}
//
// Objects are keyed by path ("/App/LoadingScreen/Bar"; a later sibling of the same name gets
// "[1]", "[2]", … after its name), each with its active flag, whether it is live in the tree,
// world and local position, rotation (Euler degrees) and scale, tag, layer and its components in
// order: type, enabled, live, and the declared fields (engine/core/Fields.h). A Ref shows as the
// path of its object (null when empty), a component Ref as that path plus "#Type"; a subscriber
// list as its handlers' targets and operation names. Keys are sorted and numbers rounded to
// float precision, so two dumps of the same state are the same text.
#include <string>

namespace engine {

class Component;
class Runtime;
class SceneObject;

namespace inspect {

// The active and the kept-across-scenes scene of `runtime`, as indented JSON text.
std::string dump(Runtime& runtime);

// The object's path as dumps write it.
std::string pathOf(const SceneObject& object);
// The component's class name without its namespace ("Image", "LoadSceneManager").
std::string typeName(const Component& component);

} // namespace inspect
} // namespace engine

#pragma once
// What a component derives from to let clip events call its methods. It names the methods that
// events may call, usually in its constructor:
//
//   class Eater : public BehaviourComponent<Eater>, public ClipEventReceiver {
//   public:
//       Eater() { eventMethod("DoEventAction", &Eater::doEventAction); }
//       void doEventAction();
//   };
//
// Methods are stored as member pointers, so a copy made by copyObject calls its own.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct ClipEvent {
    std::string method;
    std::string clip;
    float time = 0;
};

class ClipEventReceiver {
public:
    virtual ~ClipEventReceiver() = default;
    // Calls the method registered under event.method; false when there is none.
    bool callClipEvent(const ClipEvent& event) {
        for (auto& [name, call] : _methods)
            if (name == event.method) {
                call(*this, event);
                return true;
            }
        return false;
    }

protected:
    template <class T> void eventMethod(std::string name, void (T::*method)()) {
        _methods.emplace_back(std::move(name), [method](ClipEventReceiver& self, const ClipEvent&) {
            (static_cast<T&>(self).*method)();
        });
    }
    template <class T> void eventMethod(std::string name, void (T::*method)(const ClipEvent&)) {
        _methods.emplace_back(std::move(name),
                              [method](ClipEventReceiver& self, const ClipEvent& event) {
                                  (static_cast<T&>(self).*method)(event);
                              });
    }

private:
    std::vector<std::pair<std::string, std::function<void(ClipEventReceiver&, const ClipEvent&)>>>
        _methods;
};

} // namespace engine

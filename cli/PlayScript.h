#pragma once
// The input script of `varnelar play`: one action a line, each starting with the frame it
// happens in (the first frame is 1); "#" starts a comment.
//
//   F tap X Y                  finger down at F, up at F+1 (pixels from the top-left)
//   F press X Y / release X Y  finger down / up
//   F drag X1 Y1 X2 Y2 N       finger down at F, moved over N frames, up the frame after
//   F key NAME                 key down at F, up at F+1 (Return, Escape, letters, …)
//   F invoke Type.Method [ARG] a registered operation of the first component of that type
//   F wait scene NAME          the script stands still at F until NAME is the active scene
//   F wait active PATH         … until the object at that inspector path is active in the tree
//   F wait inactive PATH       … until it is not (or is gone)
//   F shot FILE.png            the screen after frame F
//   F dump FILE.json           the inspector's dump after frame F
//   F say TEXT                 prints "play: TEXT" on stdout after frame F
//   F quit                     the run ends after frame F
//
// Script frames are the app's frames until the first wait; while a wait holds, the app runs on
// and the script's clock stands still. A wait that holds for 60 s of frames fails the run.
// Each verb is one entry of verbs(): a new action is a new entry that turns its line into timed
// input events and calls.
#include "engine/core/Operations.h"
#include "engine/input/InputSource.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace play {

// An operation to call in a frame, as a button bound to it would.
struct Call {
    int line = 0;
    const engine::Operation* operation = nullptr;
    engine::Argument argument;
};

// A condition the script waits for before its next frame.
struct Wait {
    enum class Kind { Scene, Active, Inactive };
    int line = 0;
    Kind kind = Kind::Scene;
    std::string subject; // a scene name or an inspector path
};
inline constexpr int WaitLimitFrames = 60 * 60;

// Bounds of a script's numbers, so that no line can overflow a frame count or fill memory: the
// last frame anything may happen in (a day at 60 frames a second), a drag's length (ten
// minutes) and how far a point may lie off the screen's corner, in pixels.
inline constexpr int MaxFrame = 60 * 60 * 60 * 24;
inline constexpr int MaxDragFrames = 60 * 60 * 10;
inline constexpr double MaxPixel = 100000;

// A file written after a frame: the screen or the inspector's dump.
struct Output {
    enum class Kind { Shot, Dump, Say };
    int line = 0;
    Kind kind = Kind::Shot;
    std::string file; // or the text to say
};

struct Timeline {
    std::multimap<int, engine::InputEvent> input; // by frame, in script order
    std::multimap<int, Call> calls;
    std::multimap<int, Wait> waits;
    std::multimap<int, Output> outputs;
    std::optional<int> quit; // the frame after which the run ends
    int lastFrame = 0;       // the last frame anything happens in
};

// One script line, split: the words after the verb, and the raw text after the verb.
struct Line {
    int number = 0;
    int frame = 0;
    std::vector<std::string> words;
    std::string_view rest;
    int screenHeight = 0; // to turn top-left pixels into the engine's lower-left ones
};

// Adds the line's events and calls to the timeline; the error text when the line is wrong.
using Verb = std::function<std::optional<std::string>(const Line&, Timeline&)>;
std::map<std::string, Verb, std::less<>>& verbs();

// The whole script; nullopt with `error` ("LINE: what is wrong") on the first bad line.
std::optional<Timeline> parse(std::string_view text, int screenHeight, std::string& error);

} // namespace play

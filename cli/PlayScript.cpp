/*
 * Turns the text of an input script into a Timeline, line by line. parse cuts a line into words,
 * checks its frame number, finds the verb in the verbs() table and hands it a Line; the verb
 * checks its own words and adds entries to the Timeline under the frames they fall in. A verb
 * answers with nothing on success or with an error text, which parse prefixes with the line's
 * number before giving up. Lines may come in any frame order, since the Timeline's maps sort by
 * frame.
 */
#include "cli/PlayScript.h"

#include "engine/input/Key.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace play {
namespace {

using engine::InputEvent;

std::optional<double> number(std::string_view word) {
    double value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "12px" is refused. from_chars also reads "inf" and "nan",
    // which the range check in point() could not be trusted to stop, hence isfinite.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> wholeNumber(std::string_view word) {
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // "3.5" stops at the dot and "99999999999" does not fit an int; both give nullopt rather than
    // a shortened or wrapped number.
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The words of a line and where each one starts.
std::vector<std::pair<std::string, std::size_t>> split(std::string_view text) {
    std::vector<std::pair<std::string, std::size_t>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Counting '\r' as a blank keeps it out of the last word when lines end in "\r\n".
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            ++i;
        // Trailing blanks leave i equal to start, so no empty word is added.
        if (i > start) out.emplace_back(std::string(text.substr(start, i - start)), start);
    }
    return out;
}

// X Y from the words at `at`, as engine screen coordinates; the error text when either is not a
// number within MaxPixel.
std::optional<engine::vec2> point(const Line& line, std::size_t at, std::string& error,
                                  const char* usage) {
    // The caller must have checked the word count first: both words are read without a bounds
    // check.
    auto x = number(line.words[at]), y = number(line.words[at + 1]);
    if (!x || !y) {
        error = std::string("expected ") + usage;
        return std::nullopt;
    }
    for (double v : {*x, *y})
        if (std::abs(v) > MaxPixel) {
            error = "a point lies at most " + std::to_string(static_cast<int>(MaxPixel)) +
                    " pixels from the corner, not " +
                    (v == *x ? line.words[at] : line.words[at + 1]);
            return std::nullopt;
        }
    // With a screen height of 1920, a Y of 100 from the top becomes 1820 from the bottom. A point
    // off the screen is kept, so the result may be negative.
    return engine::vec2(static_cast<float>(*x), static_cast<float>(line.screenHeight - *y));
}

// The line's action lasting `extra` frames after its own must still end by MaxFrame.
std::optional<std::string> endsInTime(const Line& line, long long extra) {
    // The sum is made in long long so that it cannot overflow. A tap in frame MaxFrame has an
    // extra of 1 and is refused, because its release would come one frame too late.
    if (line.frame + extra <= MaxFrame) return std::nullopt;
    return "frame " + std::to_string(line.frame + extra) +
           " is after the last frame a script may use (" + std::to_string(MaxFrame) + ")";
}

InputEvent pointer(InputEvent::Type type, engine::vec2 at) {
    InputEvent e;
    e.type = type;
    e.position = at;
    return e;
}

void put(Timeline& t, int frame, InputEvent e) {
    // A multimap keeps equal keys in insertion order, so events of the same frame stay in the
    // order of their script lines.
    t.input.emplace(frame, e);
    t.lastFrame = std::max(t.lastFrame, frame);
}

std::optional<std::string> expectWords(const Line& line, std::size_t count, const char* usage) {
    if (line.words.size() != count) return std::string("expected ") + usage;
    return std::nullopt;
}

// Builds a verb that sends one phase per frame, all at the same point: a tap in frame 5 goes down
// in 5 and up in 6. The lambda copies the phases because it outlives this call; usage is kept as a
// bare pointer, so it must be a string literal or live as long.
Verb pointerVerb(std::vector<InputEvent::Type> phases, const char* usage) {
    return [phases, usage](const Line& line, Timeline& t) -> std::optional<std::string> {
        if (auto e = expectWords(line, 2, usage)) return e;
        std::string error;
        auto at = point(line, 0, error, usage);
        if (!at) return error;
        if (auto late = endsInTime(line, static_cast<long long>(phases.size()) - 1)) return late;
        for (std::size_t i = 0; i < phases.size(); ++i)
            put(t, line.frame + static_cast<int>(i), pointer(phases[i], *at));
        return std::nullopt;
    };
}

// Spreads the movement evenly over the frames. "10 drag 0 0 100 0 4" goes down in frame 10, moves
// to X 25, 50, 75 and 100 in frames 11 to 14, and lifts in frame 15.
std::optional<std::string> drag(const Line& line, Timeline& t) {
    const char* usage = "drag X1 Y1 X2 Y2 FRAMES";
    if (auto e = expectWords(line, 5, usage)) return e;
    std::string error;
    auto from = point(line, 0, error, usage);
    if (!from) return error;
    auto to = point(line, 2, error, usage);
    if (!to) return error;
    auto frames = wholeNumber(line.words[4]);
    if (!frames) return std::string("expected ") + usage;
    if (*frames < 1) return std::string("drag: FRAMES must be 1 or more");
    // Each frame of the drag stores an event, so this bound is checked before the loop starts
    // filling the timeline.
    if (*frames > MaxDragFrames)
        return "drag: FRAMES must be at most " + std::to_string(MaxDragFrames) + ", not " +
               line.words[4];
    // The moves take *frames frames after the first and the release one more, hence the + 1.
    if (auto late = endsInTime(line, static_cast<long long>(*frames) + 1)) return late;
    put(t, line.frame, pointer(InputEvent::Type::PointerDown, *from));
    // Runs up to and including *frames, where k is 1, so the pointer has reached the end point a
    // frame before it lifts.
    for (int i = 1; i <= *frames; ++i) {
        float k = static_cast<float>(i) / static_cast<float>(*frames);
        put(t, line.frame + i, pointer(InputEvent::Type::PointerMove, *from + (*to - *from) * k));
    }
    put(t, line.frame + *frames + 1, pointer(InputEvent::Type::PointerUp, *to));
    return std::nullopt;
}

std::optional<std::string> key(const Line& line, Timeline& t) {
    if (auto e = expectWords(line, 1, "key NAME")) return e;
    std::string name = line.words[0];
    // Lower case makes "Return" and "RETURN" the same key. The unsigned char parameter matters:
    // tolower is undefined for the negative values a plain char may hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    engine::Key k = engine::keyFromName(name);
    if (k == engine::Key::None) return "unknown key '" + line.words[0] + "'";
    InputEvent down;
    down.type = InputEvent::Type::KeyDown;
    down.key = k;
    if (auto late = endsInTime(line, 1)) return late;
    InputEvent up = down;
    up.type = InputEvent::Type::KeyUp;
    put(t, line.frame, down);
    put(t, line.frame + 1, up);
    return std::nullopt;
}

std::string known(const std::vector<std::string>& names) {
    std::string out;
    for (auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Resolves the operation and parses its argument now, so that a misspelled name or bad argument
// fails before the run starts. The component it acts on is looked up only when the call falls due.
std::optional<std::string> invoke(const Line& line, Timeline& t) {
    if (line.words.empty()) return std::string("expected invoke Type.Method [ARG]");
    const std::string& name = line.words[0];
    auto dot = name.find('.');
    // Refuses "Type", ".Method" and "Type.". The split is at the first dot, so any later one
    // belongs to the method name.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "invoke: '" + name + "' is not Type.Method";
    std::string type = name.substr(0, dot), method = name.substr(dot + 1);
    const engine::Operation* op = engine::Operations::find(type, method);
    if (!op) {
        if (!engine::Operations::hasType(type))
            return "invoke: unknown operation '" + name + "': no type '" + type +
                   "' has registered operations";
        return "invoke: unknown operation '" + name + "': " + type + " has " +
               known(engine::Operations::methodsOf(type));
    }
    // Taken from the raw text, not from the words, so that spaces inside the argument survive.
    // Only blanks precede the name in rest, so find() lands on the name itself.
    std::string_view arg = trimLeft(line.rest.substr(line.rest.find(name) + name.size()));
    std::string error;
    auto argument = op->parseArgument(arg, error);
    if (!argument) return "invoke: " + error;
    t.calls.emplace(line.frame, Call{line.number, op, std::move(*argument)});
    t.lastFrame = std::max(t.lastFrame, line.frame);
    return std::nullopt;
}

// For actions that are not input events: raises lastFrame, which the play command compares with
// the length of the run.
void mark(Timeline& t, int frame) {
    t.lastFrame = std::max(t.lastFrame, frame);
}

std::optional<std::string> wait(const Line& line, Timeline& t) {
    const char* usage = "wait scene NAME, wait active PATH or wait inactive PATH";
    // At least two words also means that the subject below is not empty, which rest.front() relies
    // on.
    if (line.words.size() < 2) return std::string("expected ") + usage;
    static const std::map<std::string, Wait::Kind, std::less<>> kinds{
        {"scene", Wait::Kind::Scene},
        {"active", Wait::Kind::Active},
        {"inactive", Wait::Kind::Inactive}};
    auto kind = kinds.find(line.words[0]);
    if (kind == kinds.end()) return std::string("expected ") + usage;
    // Names and paths may hold spaces ("/Rig/Panoramic Button"): the rest of the line.
    std::string_view rest = trimLeft(line.rest);
    rest = trimLeft(rest.substr(line.words[0].size()));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.remove_suffix(1);
    if (kind->second != Wait::Kind::Scene && rest.front() != '/')
        return "wait " + line.words[0] + ": an inspector path starts with '/', not '" +
               std::string(rest) + "'";
    t.waits.emplace(line.frame, Wait{line.number, kind->second, std::string(rest)});
    mark(t, line.frame);
    return std::nullopt;
}

// Takes exactly one word, so a file name with a space in it is refused. Nothing is written here;
// the play command does that when the frame comes.
Verb outputVerb(Output::Kind kind, const char* usage) {
    return [kind, usage](const Line& line, Timeline& t) -> std::optional<std::string> {
        if (auto e = expectWords(line, 1, usage)) return e;
        t.outputs.emplace(line.frame, Output{line.number, kind, line.words[0]});
        mark(t, line.frame);
        return std::nullopt;
    };
}

// Uses the raw rest of the line, so spacing between the words is printed as typed. The text
// travels in the Output's file field.
std::optional<std::string> say(const Line& line, Timeline& t) {
    std::string_view text = trimLeft(line.rest);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty()) return std::string("expected say TEXT");
    t.outputs.emplace(line.frame, Output{line.number, Output::Kind::Say, std::string(text)});
    mark(t, line.frame);
    return std::nullopt;
}

std::optional<std::string> quit(const Line& line, Timeline& t) {
    if (auto e = expectWords(line, 0, "quit")) return e;
    // Only one end frame can be stored, so a second quit is an error even if it names the same
    // frame.
    if (t.quit) return "quit: the script already ends at frame " + std::to_string(*t.quit);
    t.quit = line.frame;
    mark(t, line.frame);
    return std::nullopt;
}

} // namespace

// The table is built on the first call and handed out by mutable reference, so an entry added
// before parse runs is found like the built-in ones.
std::map<std::string, Verb, std::less<>>& verbs() {
    using T = InputEvent::Type;
    static std::map<std::string, Verb, std::less<>> table{
        {"tap", pointerVerb({T::PointerDown, T::PointerUp}, "tap X Y")},
        {"press", pointerVerb({T::PointerDown}, "press X Y")},
        {"release", pointerVerb({T::PointerUp}, "release X Y")},
        {"drag", drag},
        {"key", key},
        {"invoke", invoke},
        {"wait", wait},
        {"shot", outputVerb(Output::Kind::Shot, "shot FILE.png")},
        {"dump", outputVerb(Output::Kind::Dump, "dump FILE.json")},
        {"say", say},
        {"quit", quit},
    };
    return table;
}

std::optional<Timeline> parse(std::string_view text, int screenHeight, std::string& error) {
    Timeline timeline;
    int number = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // A last line without a newline leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so that error messages carry the
        // line's real place in the script.
        ++number;
        // The comment is cut before any verb sees the line, so '#' cannot be part of an argument:
        // "5 say room #2" says "room".
        std::string_view content = raw.substr(0, raw.find('#'));
        auto words = split(content);
        if (words.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        auto frame = wholeNumber(words[0].first);
        if (!frame || *frame < 1 || *frame > MaxFrame)
            return fail("a line starts with its frame number (1 to " + std::to_string(MaxFrame) +
                        "), not '" + words[0].first + "'");
        if (words.size() < 2) return fail("frame " + words[0].first + " has no action");
        auto verb = verbs().find(words[1].first);
        if (verb == verbs().end()) {
            std::vector<std::string> names;
            for (auto& [n, v] : verbs())
                names.push_back(n);
            return fail("unknown action '" + words[1].first + "' (actions: " + known(names) + ")");
        }
        Line line;
        line.number = number;
        line.frame = *frame;
        line.screenHeight = screenHeight;
        for (std::size_t i = 2; i < words.size(); ++i)
            line.words.push_back(words[i].first);
        // In "10 say hi" the verb starts at offset 3 and is 3 long, so rest is " hi", leading
        // blank included. rest is a view into the script text, so a verb must copy what it keeps.
        std::size_t afterVerb = words[1].second + words[1].first.size();
        line.rest = content.substr(afterVerb);
        // The first bad line drops the whole timeline, including what earlier lines added.
        if (auto why = verb->second(line, timeline)) return fail(*why);
    }
    return timeline;
}

} // namespace play

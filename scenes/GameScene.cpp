/*
 * Puts together the fish feeding game in code: a lit tank with water and tappable scenery, a
 * steerable fish, food templates with their spawner, and the screens on top. Each builder hands
 * the next what it needs. The world returns the tank, under which the UI code hangs the camera
 * hotspots; the fish builder returns the food checker and spawner, which the score texts, the end
 * panel and the tap input hold by pointer. The calls at the end therefore have to run in that
 * order, with the camera placed before all of them.
 */
#include "scenes/GameScene.h"

#include "app/game/ChangeMaterial.h"
#include "app/game/ClickToMove.h"
#include "app/game/FeedTheFish.h"
#include "app/game/FishModel.h"
#include "app/game/Food.h"
#include "app/game/FoodChecker.h"
#include "app/game/FoodSpawner.h"
#include "app/game/GotMyAction.h"
#include "app/game/MoveToTarget.h"
#include "app/game/ScoreText.h"
#include "app/game/SetActionOnTap.h"
#include "app/game/WaterVolume.h"
#include "app/ui/AudioFx.h"
#include "app/ui/LoadSceneManager.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/animation/Animator.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/core/Operations.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/ui/PointerRouter.h"
#include "scenes/Look.h"
#include "scenes/Scenes.h"
#include "scenes/Sounds.h"

#include <cmath>

namespace varnelar::scenes {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::vec2;
using engine::vec3;
using engine::vec4;
using namespace VarnelStudio::Tools;
namespace colour = look::palette;
namespace math = engine::math;

// Fractions of the parent rectangle with y upwards, so {0.5, 1} is the middle of the upper edge.
constexpr vec2 Top{0.5f, 1}, Centre{0.5f, 0.5f}, Bottom{0.5f, 0};
constexpr Color Glass{0.02f, 0.11f, 0.20f, 0.72f};
// The camera's background colour, seen where no mesh covers the view. The water box gets a
// separate, nearly clear tint in buildWorld.
constexpr Color Water{0.05f, 0.30f, 0.45f, 1};

// The water box, in world units: the camera looks into it from the open side (−Z).
constexpr vec3 WaterCentre{0, 0.4f, 1.2f}, WaterSize{6, 7, 6};
// Height of the sand's upper face: the bed is 0.5 thick and centred 0.25 lower, at -2.45. Rocks,
// shell and coral are placed from this value, so changing it moves them along.
constexpr float SeabedY = -2.2f;

// Every call makes a new material. Pieces meant to share one keep it in a local first, as the
// rocks do.
std::shared_ptr<engine::Material> lit(const char* name, Color c) {
    auto m = engine::Material::create(name);
    m->setShading(engine::Shading::Lambert);
    m->setColor(c);
    return m;
}

// Position and scale are local to the parent, so a child of a scaled object is scaled again. The
// returned reference lets the caller add a collider or behaviour to the same object.
SceneObject& meshObject(SceneObject& parent, const char* name, std::shared_ptr<engine::Mesh> mesh,
                        std::shared_ptr<engine::Material> material, vec3 position, vec3 scale) {
    auto& o = SceneObject::create(name, parent.transform());
    o.transform().setLocalPosition(position);
    o.transform().setLocalScale(scale);
    auto& view = o.add<engine::MeshView>();
    view.setMesh(std::move(mesh));
    view.setCommonMaterial(std::move(material));
    return o;
}

// A sphere whose upper half is a second part, so that it can wear two materials.
std::shared_ptr<engine::Mesh> twoToneSphere() {
    // The vertex arrays stay as they are; only the triangle indices are split in two. Both parts
    // index the same vertices, so no seam opens between them.
    auto s = engine::Mesh::sphere(24, 12);
    std::vector<std::uint32_t> lower, upper;
    const auto& v = s->vertices();
    const auto& t = s->triangles(0);
    // Steps through whole triples; the bound i + 2 skips an incomplete one at the end and copes
    // with an empty list.
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        // A triangle goes as a whole to one part, chosen by the mean height of its corners.
        // Heights 0.3, 0.1 and 0.1 average about 0.17 and go to the upper part; 0.2, 0 and 0
        // average about 0.07 and go to the lower.
        const float y = (v[t[i]].y + v[t[i + 1]].y + v[t[i + 2]].y) / 3;
        auto& part = y > 0.1f ? upper : lower;
        part.insert(part.end(), {t[i], t[i + 1], t[i + 2]});
    }
    // The order here decides which material goes where: the first covers the lower part, the
    // second the upper.
    return engine::Mesh::fromArrays(v, s->normals(), s->uvs(), {lower, upper});
}

// One looping clip turning `path` about Y to and fro, or bobbing it when `lift` is set.
std::shared_ptr<engine::AnimationClip> wobble(const char* name, float degrees, float seconds,
                                              float lift = 0) {
    auto clip = std::make_shared<engine::AnimationClip>(name);
    engine::ClipChannel c;
    // A positive lift selects scale keys and leaves `degrees` unused; otherwise the keys are
    // rotations.
    c.property = lift > 0 ? engine::ClipProperty::Scale : engine::ClipProperty::Rotation;
    // Nine keys, both ends included, cover one full sine turn. The first and last values agree, so
    // a looping clip has no jump. With 2 degrees over 3 seconds, key 2 at 0.75 s holds +2 degrees
    // and key 6 at 2.25 s holds -2.
    for (int i = 0; i <= 8; ++i) {
        const float t = seconds * static_cast<float>(i) / 8;
        const float s = std::sin(6.2831853f * t / seconds);
        c.times.push_back(t);
        if (lift > 0) {
            // The absolute value gives two stretches per clip and never a squash below 1. With
            // lift 0.6 over 0.8 s, y reaches 1.6 at 0.2 s and 0.6 s and is back at 1 at 0.4 s. The
            // fourth number only fills the slot that a quaternion needs.
            c.values.push_back({1, 1 + lift * std::abs(s), 1, 0});
        } else {
            const auto q = math::angleAxis(degrees * s, math::Up);
            c.values.push_back({q.x, q.y, q.z, q.w});
        }
    }
    clip->addChannel(std::move(c));
    return clip;
}

// The shell: resting, and its action (a clap) on the trigger "action".
void shellAnimator(engine::Animator& a) {
    auto c = std::make_shared<engine::StateGraph>();
    c->parameters = {{"action", engine::ParameterType::Trigger}};
    engine::AnimatorState rest, act;
    // State and clip share one name, and the same name is given to the wobble clip added below.
    // Rename them together, or the state refers to a clip that was not added.
    rest.name = rest.clip = "rest";
    act.name = act.clip = "clap";
    act.loop = false;
    c->states = {rest, act};
    engine::AnimatorTransition in, out;
    in.to = "clap";
    in.conditions = {{"action", engine::ConditionMode::Trigger, 0}};
    // The way back has no condition, only an exit time, so a clap returns to rest without a second
    // trigger.
    out.from = "clap";
    out.to = "rest";
    out.exitTime = 1;
    c->transitions = {in, out};
    a.setController(c);
    a.addClip(wobble("rest", 2, 3));
    a.addClip(wobble("clap", 0, 0.8f, 0.6f));
}

// The coral: swaying; its integer "action" is what its material swap watches.
void coralAnimator(engine::Animator& a) {
    auto c = std::make_shared<engine::StateGraph>();
    // The graph has one state and no transitions, so changing this integer does not disturb the
    // swaying. It is only a value for other components to read and write.
    c->parameters = {{"action", engine::ParameterType::Int}};
    engine::AnimatorState sway;
    sway.name = sway.clip = "sway";
    c->states = {sway};
    a.setController(c);
    a.addClip(wobble("sway", 6, 4));
}

// Callers here pass a box of 1 and leave the real measurements to the object's scale. The object
// is returned so that calls can be chained.
SceneObject& solid(SceneObject& o, vec3 size) {
    o.add<engine::Collider>().setBox(size);
    return o;
}

SceneObject& buildWorld(engine::Scene& scene) {
    auto& light = scene.createObject("Light");
    light.transform().setEuler({55, 20, 0});
    light.add<engine::Light>().setIntensity(1.1f);

    // The tank stays at the origin, unturned and unscaled, so the local positions of its direct
    // children are also world positions. Moving it would shift the scenery and hotspots but not
    // the water, the fish or the school.
    auto& tank = scene.createObject("Tank");
    auto cube = engine::Mesh::cube();
    auto sphere = engine::Mesh::sphere(24, 12);
    // Back and sides: deep water fading into the distance.
    meshObject(tank, "BackWall", cube, lit("Deep", {0.03f, 0.16f, 0.28f, 1}), {0, 0.4f, 4.4f},
               {14, 12, 0.2f});
    auto& bed = meshObject(tank, "Seabed", cube, lit("Sand", {0.76f, 0.66f, 0.46f, 1}),
                           {0, SeabedY - 0.25f, 1.5f}, {14, 0.5f, 8});
    solid(bed, vec3(1));
    // Rocks, so that the bed is not flat.
    const struct {
        // `at` is the centre of the rock, level with the sand, so its lower half is buried. The
        // first rock is 0.9 high and rises 0.45 above the bed.
        vec3 at, size;
    } rocks[] = {{{-1.7f, SeabedY, 2.6f}, {1.6f, 0.9f, 1.2f}},
                 {{1.9f, SeabedY, 3.0f}, {2.0f, 1.3f, 1.4f}},
                 {{0.4f, SeabedY, 3.6f}, {1.2f, 0.6f, 1.0f}}};
    auto rock = lit("Rock", {0.32f, 0.34f, 0.38f, 1});
    // solid() gives each rock a box first; setSphere then changes that same collider to a round
    // shape.
    for (const auto& r : rocks)
        solid(meshObject(tank, "Rock", sphere, rock, r.at, r.size), vec3(1))
            .get<engine::Collider>()
            ->setSphere(0.5f);

    // The water: a trigger that takes the fall out of whatever drops into it.
    auto& water = scene.createObject("Water");
    // The water object itself keeps scale 1, so the numbers of its collider and surface are world
    // units. The surface sits 3.5 above the centre, at height 3.9.
    water.transform().setPosition(WaterCentre);
    auto& volume = water.add<engine::Collider>();
    volume.setBox(WaterSize);
    // Overlap only: bodies pass into the box instead of landing on top of it.
    volume.setOverlapOnly(true);
    water.add<WaterVolume>();
    auto tint = engine::Material::create("WaterTint");
    tint->setColor({0.2f, 0.6f, 0.8f, 0.10f});
    // Blending has to be switched on for the low alpha to make the sheet see-through. The light
    // shafts and hotspots do the same.
    tint->setAlphaMode(engine::AlphaMode::Blend);
    meshObject(water, "Surface", cube, tint, {0, WaterSize.y / 2, 0},
               {WaterSize.x, 0.02f, WaterSize.z});

    // Light shafts from the surface.
    auto shaft = engine::Material::create("Shaft");
    shaft->setColor({0.7f, 0.9f, 1.0f, 0.07f});
    shaft->setAlphaMode(engine::AlphaMode::Blend);
    for (float x : {-1.6f, 0.3f, 1.8f})
        meshObject(tank, "Shaft", cube, shaft, {x, 1.5f, 3.2f}, {0.5f, 9, 0.05f})
            .transform()
            .setEuler({0, 0, 12});

    // A shell that claps when tapped, and a coral that turns pink for good when tapped.
    auto& shell = meshObject(tank, "Shell", sphere, lit("Shell", {0.95f, 0.78f, 0.70f, 1}),
                             {-1.3f, SeabedY + 0.2f, 0.6f}, {0.7f, 0.35f, 0.55f});
    solid(shell, vec3(1));
    shellAnimator(shell.add<engine::Animator>());
    shell.add<GotMyAction>();

    auto& coral = meshObject(tank, "Coral", twoToneSphere(), lit("Coral", {0.85f, 0.45f, 0.30f, 1}),
                             {1.4f, SeabedY + 0.6f, 1.2f}, {0.45f, 1.4f, 0.45f});
    auto& coralView = *coral.get<engine::MeshView>();
    // Replaces the single material given to meshObject with one per mesh part, in the order
    // twoToneSphere lists them: stem below, tips above.
    coralView.setCommonMaterials(
        {lit("CoralStem", {0.80f, 0.42f, 0.30f, 1}), lit("CoralTips", {0.98f, 0.70f, 0.40f, 1})});
    // Only the trunk gets a collider; the branches added below are just meshes.
    solid(coral, vec3(1));
    coralAnimator(coral.add<engine::Animator>());
    auto& swap = coral.add<ChangeMaterial>();
    swap.render = &coralView;
    swap.material2 = lit("CoralGlow", {1.0f, 0.35f, 0.75f, 1});
    coral.add<SetActionOnTap>();
    // The sign mirrors the branch and its tilt, so each leans outwards. The offset is scaled by
    // the coral: 0.7 times 0.45 puts it about 0.32 from the trunk's axis.
    for (float side : {-1.0f, 1.0f}) {
        auto& branch = meshObject(coral, "Branch", sphere, lit("Coral", {0.85f, 0.45f, 0.30f, 1}),
                                  {side * 0.7f, 0.15f, 0}, {0.5f, 0.6f, 0.5f});
        branch.transform().setLocalEuler({0, 0, -side * 35});
    }

    // A little school of fish swimming a loop at the back, for life.
    auto& school = scene.createObject("School");
    std::vector<engine::Ref<SceneObject>> points;
    for (vec3 p : {vec3{-2.4f, 2.2f, 3.6f}, vec3{2.4f, 2.6f, 3.4f}, vec3{2.0f, 0.6f, 3.9f},
                   vec3{-2.2f, 1.0f, 3.8f}}) {
        auto& point = SceneObject::create("Waypoint", school.transform());
        point.transform().setPosition(p);
        points.emplace_back(&point);
    }
    // Fish i starts at point i and heads for point i + 1, so there must be more points than fish.
    // Four points allow three fish at most; for a fourth, add a waypoint or wrap the index.
    for (int i = 0; i < 3; ++i) {
        auto& little = SceneObject::create("LittleFish", school.transform());
        little.transform().setPosition(points[static_cast<std::size_t>(i)]->transform().position());
        little.transform().setLocalScale(vec3(0.35f));
        buildFishModel(little, {0.95f, 0.85f, 0.30f, 1}, {0.30f, 0.55f, 0.90f, 1});
        auto& mover = little.add<MoveToTarget>();
        mover._MoveType = MoveType::SEQUENTIAL_TARGET;
        // Speeds of 0.8, 0.95 and 1.1 keep the three from swimming in step.
        mover._Speed = 0.8f + 0.15f * static_cast<float>(i);
        mover._RotationDelta = 2.5f;
        mover._TargetsPoint = points;
        // Each sets off for a different waypoint, then follows the loop.
        mover._IsStartImmediately = false;
        mover._Target = points[static_cast<std::size_t>(i + 1)];
        // This loop adds no Animator directly, so buildFishModel has to run before this line,
        // which dereferences the result of get.
        little.get<engine::Animator>()->setFloat("speed", 1);
    }
    return tank;
}

// Plain pointers to components that belong to the scene's objects. They own nothing and are valid
// only while those objects exist.
struct Game {
    FoodChecker* checker = nullptr;
    FoodSpawner* spawner = nullptr;
};

Game buildFish(engine::Scene& scene) {
    auto& fish = scene.createObject("Fish");
    fish.transform().setPosition({0.3f, 0.2f, 1.6f});
    fish.transform().setEuler({0, -140, 0});
    auto& body = fish.add<engine::PhysicsBody>();
    engine::BodySettings s;
    s.mass = 2;
    s.drag = 1;
    // With gravity off and some drag, the fish hangs in the water and slows down when nothing
    // drives it.
    s.useGravity = false;
    s.lockRotation = engine::AxisAll; // the turning routine owns the rotation
    body.setSettings(s);
    fish.add<engine::Collider>().setCapsule(0.3f, 0.9f, 2);
    auto model = buildFishModel(fish, {0.98f, 0.52f, 0.18f, 1}, {1.0f, 0.78f, 0.50f, 1});
    auto& steer = fish.add<MovementHandler>();
    steer._Speed = 90;        // 1.5 units a second at 60 frames a second
    steer._RotationSpeed = 3; // about a third of the way round per second
    auto& anim = fish.add<AnimationHandler>();
    anim._MovementHandler = &steer;
    auto& checker = fish.add<FoodChecker>();
    checker._Mouth = model.mouth;
    // Taken from the model's own constant rather than typed in again, so the two cannot drift
    // apart.
    checker._EatAnimationTimeLength = FishModel::EatLength;
    checker.time = 60;

    // Food templates, one per kind, kept inactive; the spawner copies them.
    auto& spawner = scene.createObject("FoodSpawner").add<FoodSpawner>();
    const struct {
        const char* name;
        FoodType type;
        Color color;
        vec3 shape;
    } kinds[] = {
        {"FoodSmall", FoodType::SMALL_FISH, {0.95f, 0.35f, 0.20f, 1}, {1.2f, 1.2f, 1.2f}},
        {"FoodMedium", FoodType::MEDIUM_FISH, {0.45f, 0.80f, 0.25f, 1}, {1.8f, 0.5f, 1.4f}},
        {"FoodLarge", FoodType::LARGE_FISH, {0.65f, 0.40f, 0.22f, 1}, {1.0f, 1.0f, 2.4f}}};
    auto sphere = engine::Mesh::sphere(16, 8);
    for (const auto& k : kinds) {
        auto& item = scene.createObject(k.name);
        // Switched off before any component is added, so the template is already inactive when its
        // body, collider and Food are attached.
        item.setActive(false);
        item.transform().setLocalScale(vec3(FoodSpawner::ItemScale));
        // The kind's shape scales only this child. The item keeps an even scale, so its sphere
        // collider stays round and is the same size for all three kinds, even where the pellet is
        // flat or long.
        meshObject(item, "Pellet", sphere, lit(k.name, k.color), vec3(0), k.shape);
        engine::BodySettings b;
        b.mass = 0.05f;
        b.drag = 0.5f;
        b.angularDrag = 2;
        item.add<engine::PhysicsBody>().setSettings(b);
        item.add<engine::Collider>().setSphere(0.6f);
        item.add<MovementHandler>();
        item.add<Food>()._Type = k.type;
        spawner._Foods.emplace_back(item.get<Food>());
    }
    for (vec3 p : {vec3{-1.2f, 1.4f, 0.6f}, vec3{0.2f, 1.8f, 1.2f}, vec3{1.3f, 1.2f, 0.4f}}) {
        auto& pivot = scene.createObject("SpawnPivot");
        pivot.transform().setPosition(p);
        spawner._PivotSpawnPos.emplace_back(&pivot);
    }
    spawner._RangeSpawnPos = {0.5f, 0.4f, 0.5f};
    spawner._TargetDirection = &fish;
    return {&checker, &spawner};
}

void buildUi(engine::Scene& scene, const Game& game, SceneObject& camera, SceneObject& tank) {
    auto& ui = look::uiRoot(scene.createObject("GameUi"), 0);
    // Adds a router only when none is current, so one kept from an earlier scene goes on serving
    // this one.
    if (!engine::PointerRouter::current()) ui.add<engine::PointerRouter>();

    auto& bar = look::place(ui, "ScoreBar", Top, {0, -140}, {520, 120});
    // Taken out of hit testing so that the bar does not catch taps meant for the water behind it.
    // The hint below is treated the same way.
    look::panel(bar, {0.0f, 0.45f, 0.50f, 0.55f}).setHitTarget(false);
    auto& score = ui.add<ScoreText>();
    score.checker = game.checker;
    score.text = &look::label(bar, "Score 0", 64, colour::foam);
    auto& hint = look::place(ui, "Hint", Bottom, {0, 150}, {920, 100});
    look::panel(hint, Glass).setHitTarget(false);
    look::label(hint, "Tap the water to drop food", 44, colour::mist);
    // Out of the game, back to the app's first screen after the sync.
    auto& back = look::button(ui, "BackButton", "Back", {0, 1}, {130, -90}, {220, 100},
                              {0.02f, 0.11f, 0.20f, 0.78f});
    auto& leave = back.sceneObject().add<OnLoadScene>();
    leave.sceneName = LoginName;
    leave.SceneIndex = 1;
    // The listener sits on the button's own object, so the two live and go together.
    back.onClick.add(&leave, &OnLoadScene::LoadMyScene);

    // A hotspot that takes the camera to the reef side and one that brings it back.
    auto& views = scene.createObject("Views");
    // Only the outer object is posed. The two nested in it keep their default transforms, so the
    // innermost one, which is returned, has the pose given here.
    auto view = [&](const char* name, vec3 at, vec3 euler) -> SceneObject& {
        auto& rig = SceneObject::create(name, views.transform());
        rig.transform().setPosition(at);
        rig.transform().setEuler(euler);
        auto& anchor = SceneObject::create("Anchor", rig.transform());
        return SceneObject::create("ViewPoint", anchor.transform());
    };
    // Copies the camera's pose at this moment, which makes it the way back to the opening view.
    // The camera must already be in place and not yet moved.
    auto& front = view("FrontView", camera.transform().position(), camera.transform().euler());
    auto& side = view("ReefView", {3.2f, 0.4f, -2.4f}, {8, -38, 0});
    auto glow = engine::Material::create("Hotspot");
    glow->setColor({0.5f, 1.0f, 0.95f, 0.55f});
    glow->setAlphaMode(engine::AlphaMode::Blend);
    const struct {
        const char* name;
        vec3 at;
        SceneObject* to;
    } hotspots[] = {{"HotspotReef", {0.9f, -1.7f, -0.2f}, &side},
                    {"HotspotFront", {-0.6f, -1.6f, -0.4f}, &front}};
    auto sphere = engine::Mesh::sphere(16, 8);
    for (const auto& h : hotspots) {
        auto& spot = meshObject(tank, h.name, sphere, glow, h.at, vec3(0.22f));
        // Radius 0.5 is meant for the unscaled sphere; with the object's scale of 0.22 the target
        // is about 0.11 in radius.
        spot.add<engine::Collider>().setSphere(0.5f);
        spot.add<ClickToMove>().MoveTo = h.to;
    }
    camera.add<CameraMovement>();

    // The end panel: the time is up; the button plays again.
    auto& end = look::fill(ui, "PanelEnd", vec4(0), false);
    look::panel(end, colour::shade);
    auto& card = look::place(end.sceneObject(), "Card", Centre, {0, 0}, {860, 620});
    look::panel(card, colour::foam);
    look::label(look::place(card.sceneObject(), "Heading", Top, {0, -100}, {760, 100}),
                "Time's up!", 72, colour::deepSea);
    // A second score text reading the same checker as the one in the bar, with its own prefix. The
    // label's starting text repeats that prefix, so change both together.
    auto& final = card.sceneObject().add<ScoreText>();
    final.checker = game.checker;
    final.prefix = "Food eaten: ";
    final.text =
        &look::label(look::place(card.sceneObject(), "FinalScore", Centre, {0, 20}, {760, 100}),
                     "Food eaten: 0", 52, colour::sea);
    auto& again = look::button(card.sceneObject(), "ReloadButton", "Play again", Bottom, {0, 120},
                               {480, 130}, colour::teal);
    // The method is named by a string, so the compiler does not notice when ReloadScene is
    // renamed; change it here too.
    engine::bind(again.onClick, *game.checker, "ReloadScene");
    // Hands the panel to the checker, which was built before the UI existed and so could not be
    // given it earlier.
    game.checker->_panelEnd = &end.sceneObject();
}

} // namespace

void buildGameScene(engine::Scene& scene) {
    auto& camera = scene.createObject("Main Camera");
    camera.setTag(engine::Camera::MainCameraTag);
    camera.transform().setPosition({0, 0.9f, -4.6f});
    camera.transform().setEuler({10, 0, 0});
    auto& cam = camera.add<engine::Camera>();
    cam.setBackgroundColor(Water);
    cam.setFieldOfView(60);

    addSoundPlayer(scene);
    auto& sound = scene.createObject("Sound");
    sound.add<PlayFeaturesAudio>()._ForThemeSong = PlayFeaturesAudio::MidWaterTheme;
    // The view-mode flag that the touch input reads: this scene has no headset view.
    scene.createObject("ViewModes").add<FeatureCamera>();

    auto& tank = buildWorld(scene);
    const Game game = buildFish(scene);
    scene.createObject("Input").add<FeedTheFish>().foodSpawner = game.spawner;
    buildUi(scene, game, camera, tank);
}

} // namespace varnelar::scenes

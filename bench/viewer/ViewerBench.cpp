// Frame time of the 360° viewer drawn off-screen at 1280x720: the headset view (two eye cameras
// side by side) against the single panoramic view of the same panorama sphere. Each frame waits
// for the GPU. Prints the ratio; fails when the viewer did not come up.
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "engine/storage/Preferences.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>

using namespace varnelar;

namespace {

struct Viewer {
    std::string dir = std::filesystem::temp_directory_path() / "varnelar-viewer-bench";
    engine::ApplicationOverride folders;
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 1280, .height = 720}};

    explicit Viewer(bool headset) {
        folders.persistentDataFolder(dir).platform(engine::Platform::Android);
        engine::Preferences::reopen();
        render.attach(runtime);
        scenes::registerAll(runtime.scenes(), Deployment{});
        runtime.scenes().loadSceneNow(scenes::ArName);
        // Past the all-loaded step, which switches the AR camera on again, as a person gets there.
        for (int i = 0; i < 30; ++i)
            runtime.step();
        // As the viewer's buttons do: the rig in place of the AR screen, then the mode.
        for (auto& root : runtime.scenes().activeScene().roots()) {
            if (root->name() == scenes::ar::ViewerRig) root->setActive(true);
            if (root->name() == "ArUi") root->setActive(false);
        }
        if (auto* gyro = GyroAndAcc::gyroAndAcc.get()) gyro->GoToVRMode(true);
        runtime.step(); // the viewer's first frame sets the portrait layout
        if (auto* modes = FeatureCamera::current.get())
            modes->ChangeViewOptions(headset ? FeatureCamera::VRMode : FeatureCamera::Panoramic);
        if (auto* layout = runtime.scenes().findFirst<SetCameraVR>())
            layout->ActiveCameraVR(headset);
        engine::Screen::setResolution(1280, 720);
        step();
    }
    ~Viewer() {
        render.detach();
        engine::Preferences::close();
    }
    void step() {
        runtime.step();
        render.finish();
    }
    int liveCameras() const { return static_cast<int>(engine::Camera::cameras().size()); }
};

void run(benchmark::State& state, bool headset) {
    Viewer viewer(headset);
    // AR camera off; headset: two eyes; panoramic: the panorama camera.
    const int expected = headset ? 2 : 1;
    if (viewer.liveCameras() != expected) {
        std::string names;
        for (auto* camera : engine::Camera::cameras())
            names += " " + camera->sceneObject().name();
        std::fprintf(stderr, "live cameras:%s\n", names.c_str());
        state.SkipWithError("the viewer did not come up with the expected cameras");
        return;
    }
    for (auto _ : state)
        viewer.step();
}

void BM_PanoramicView(benchmark::State& state) {
    run(state, false);
}
void BM_HeadsetView(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_PanoramicView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadsetView)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred &&
                (run.aggregate_name.empty() || run.aggregate_name == "median"))
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double pano = reporter.times["BM_PanoramicView"];
    const double vr = reporter.times["BM_HeadsetView"];
    if (pano <= 0 || vr <= 0) {
        std::printf("viewer benchmark: a run failed\n");
        return 1;
    }
    std::printf("headset view / panoramic view at 1280x720: %.2f (%.0f us vs %.0f us)\n", vr / pano,
                vr, pano);
}

// A generated Live2D model folder for the tests: settings, a dummy model file, an expression,
// physics, pose and user-data files, motions and PNG textures (with "2x" variants), written into
// a scratch folder that becomes the current one, plus a surface manager that records the names
// it is asked for.
#pragma once

#include "core/File.h"
#include "core/FileFactory.h"
#include "live2d/Live2dLog.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "render/SurfaceManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PngWriter.h"
#include "tests/support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

using Json = nlohmann::ordered_json;

// Lets the tests see which texture names a model asks for while still loading real pictures, since
// each request goes on to the base class.
class CRecordingSurfaceManager : public CSurfaceManager {
public:
    using CSurfaceManager::CSurfaceManager;
    std::shared_ptr<ISurface> getSurface(const std::string& name) override
    {
        // Noted before the lookup, so a name whose file does not exist is recorded too.
        requested.push_back(name);
        return CSurfaceManager::getSurface(name);
    }
    // In order of request, repeats included. It grows until a test clears it.
    std::vector<std::string> requested;
};

// A motion of one linear parameter curve from 0 to `to` over `seconds`, without fades.
inline Json linearMotion(const std::string& parameter, float to, float seconds)
{
    // The segment list is the first point (0, 0), type 0 for linear, then the end point (seconds,
    // to). With 10 over 1 second the value at 0.5 s is 5. Zero fade times keep the motion at full
    // weight from its start, so tests can compare exact curve values.
    return Json { { "Version", 3 },
        { "Meta", { { "Duration", seconds }, { "Loop", false }, { "FadeInTime", 0.0 }, { "FadeOutTime", 0.0 } } },
        { "Curves", Json::array({ { { "Target", "Parameter" }, { "Id", parameter },
                        { "Segments", Json::array({ 0.0, 0.0, 0, seconds, to }) } } }) } };
}

// The constructor writes a complete model that loads without errors. A test then edits `settings`
// or overwrites single files, saves the settings and loads the model through openSettings(). The
// clock is a fake one that tests advance by hand.
class CLive2dModelFolder {
public:
    CLive2dModelFolder()
    {
        folder.enter();
        // File names are relative to the settings file's own folder, which is why everything below
        // is written under "model/". Motions are later known by group and index, so the two "Tap"
        // entries become Tap_0 and Tap_1.
        settings = Json { { "Version", 3 },
            { "FileReferences",
                { { "Moc", "m.moc3" }, { "Textures", Json::array({ "tex/face.png" }) },
                    { "Physics", "m.physics3.json" }, { "Pose", "m.pose3.json" }, { "UserData", "m.userdata3.json" },
                    { "Expressions", Json::array({ { { "Name", "smile" }, { "File", "smile.exp3.json" } } }) },
                    { "Motions",
                        { { "Tap", Json::array({ { { "File", "tap.motion3.json" } }, { { "File", "wave.motion3.json" } } }) },
                            { "Idle", Json::array({ { { "File", "idle.motion3.json" } } }) } } } } },
            { "Groups",
                Json::array({ { { "Target", "Parameter" }, { "Name", "EyeBlink" }, { "Ids", Json::array({ "ParamEyeL" }) } },
                    { { "Target", "Parameter" }, { "Name", "LipSync" }, { "Ids", Json::array({ "ParamMouth" }) } } }) },
            { "Layout", { { "X", 0.25 }, { "Y", -0.5 } } } };
        // The content is arbitrary but must not be empty, as an empty model file makes the load
        // fail.
        write("model/m.moc3", "MOC3 stand-in bytes");
        write("model/smile.exp3.json",
            Json { { "Type", "Live2D Expression" }, { "FadeInTime", 0.0 },
                { "Parameters", Json::array({ { { "Id", "ParamSmile" }, { "Value", 1.0 }, { "Blend", "Add" } } }) } }
                .dump());
        write("model/m.physics3.json",
            R"({"Version":3,"PhysicsSettings":[{"Input":[{"Source":{"Id":"ParamAngleX"}}],"Output":[],"Vertices":[]}]})");
        write("model/m.pose3.json", R"({"Type":"Live2D Pose","Groups":[[{"Id":"PartArmA","Link":[]}]]})");
        write("model/m.userdata3.json", R"({"Version":3,"UserData":[{"Target":"ArtMesh","Id":"Mesh1","Value":"x"}]})");
        write("model/tap.motion3.json", linearMotion("ParamAngle", 10, 1).dump());
        write("model/wave.motion3.json", linearMotion("ParamWave", 4, 2).dump());
        write("model/idle.motion3.json", linearMotion("ParamBreath", 1, 1).dump());
        // The three pictures are 8, 16 and 24 pixels wide, so a texture's width tells which file
        // was loaded.
        write("model/tex/face.png", CPngWriter::solid(8, 4, 0xFF0000FF));
        write("model/tex/face2x.png", CPngWriter::solid(16, 8, 0x00FF00FF));
        write("model/tex/face_2x.png", CPngWriter::solid(24, 12, 0x0000FFFF));
        saveSettings();
        activate();
    }
    // Makes this folder the current one and its message list the log's (after another folder's use).
    void activate()
    {
        folder.enter();
        // The handler captures this object, so it must be taken out before the object dies; the
        // destructor does that. Installing it replaces the handler of any other folder.
        setLive2dLogHandler([this](const char* message) { messages.push_back(message); });
    }
    // Clears the handler whichever folder set it last. When a second folder has come and gone, the
    // first one must call activate() to receive messages again.
    ~CLive2dModelFolder() { setLive2dLogHandler(nullptr); }

    void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
    // Edits to `settings` reach the disk only through this call; a load before it reads the old
    // file.
    void saveSettings() { write("model/m.model3.json", settings.dump()); }

    // The settings file opened as the engine opens game files.
    std::shared_ptr<CFile> openSettings(const std::string& name = "model/m.model3.json")
    {
        auto file = std::make_shared<CFile>();
        // open() returns true on failure, and the caller then gets a null file.
        if (file->open(name.c_str()))
            return nullptr;
        return file;
    }

    std::shared_ptr<CRecordingSurfaceManager> makeSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer)
    {
        auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
        // PNG is the only format registered, so the tests' textures have to be PNG files.
        loaders->addLoader(std::make_shared<CPng>());
        return std::make_shared<CRecordingSurfaceManager>(std::move(renderer), loaders, -1);
    }

    CTempFolder folder;
    Json settings;
    std::vector<std::string> messages;
    CFakeClock clock;
    // Declared after the clock it refers to, and therefore destroyed before it. Swapping the two
    // members would leave it with a reference to a clock that is not yet built or already gone.
    CScopedClock scopedClock { clock };
};

} // namespace quorvel::test

/*
 * Reads a model's settings file into plain lists and names that the getters hand out. Parsing goes
 * section by section: file references with their expressions and motions, then parameter groups,
 * then layout. Each section may be absent, but the first value of the wrong kind ends the parse,
 * and the half-filled settings object is destroyed with its owning pointer.
 */
#include "live2d/Live2dSettingsJson.h"

#include "live2d/Live2dJson.h"

namespace quorvel {

using live2dJson::Json;

std::unique_ptr<CLive2dSettingsJson> CLive2dSettingsJson::parse(const ILive2dRuntime::Bytes& bytes, std::string& error)
{
    Json root;
    if (!live2dJson::parseObject(bytes, root, error))
        return nullptr;
    auto settings = std::unique_ptr<CLive2dSettingsJson>(new CLive2dSettingsJson());

    const Json* files = nullptr;
    if (!live2dJson::getObject(root, "FileReferences", files, error))
        return nullptr;
    // Without this section the file names and lists stay empty, yet the groups and layout below
    // are still read.
    if (files) {
        // The chain stops at the first reader that fails, so error describes that key.
        if (!live2dJson::getString(*files, "Moc", settings->modelFile, error)
            || !live2dJson::getStringArray(*files, "Textures", settings->textures, error)
            || !live2dJson::getString(*files, "Physics", settings->physicsFile, error)
            || !live2dJson::getString(*files, "Pose", settings->poseFile, error)
            || !live2dJson::getString(*files, "UserData", settings->userDataFile, error))
            return nullptr;

        const Json* expressions = nullptr;
        if (!live2dJson::getArray(*files, "Expressions", expressions, error))
            return nullptr;
        if (expressions) {
            for (const Json& item : *expressions) {
                TExpressionFile expression;
                if (!item.is_object()) {
                    error = "an expression is not an object";
                    return nullptr;
                }
                if (!live2dJson::getString(item, "Name", expression.name, error)
                    || !live2dJson::getString(item, "File", expression.file, error))
                    return nullptr;
                settings->expressions.push_back(std::move(expression));
            }
        }

        const Json* motions = nullptr;
        if (!live2dJson::getObject(*files, "Motions", motions, error))
            return nullptr;
        if (motions) {
            for (const auto& [groupName, list] : motions->items()) {
                TMotionGroup group;
                group.name = groupName;
                if (!list.is_array()) {
                    error = "motion group \"" + groupName + "\" is not an array";
                    return nullptr;
                }
                // A group with an empty list is still stored, with its name and no motions.
                for (const Json& item : list) {
                    TMotionFile motion;
                    if (!item.is_object()) {
                        error = "a motion of group \"" + groupName + "\" is not an object";
                        return nullptr;
                    }
                    if (!live2dJson::getString(item, "File", motion.file, error)
                        || !live2dJson::getNumber(item, "FadeInTime", motion.fadeInSeconds, error)
                        || !live2dJson::getNumber(item, "FadeOutTime", motion.fadeOutSeconds, error))
                        return nullptr;
                    group.motions.push_back(std::move(motion));
                }
                settings->motionGroups.push_back(std::move(group));
            }
        }
    }

    // Parameter groups: the eye-blink and lip-sync ones name the parameters those effects drive.
    const Json* groups = nullptr;
    if (!live2dJson::getArray(root, "Groups", groups, error))
        return nullptr;
    if (groups) {
        for (const Json& item : *groups) {
            if (!item.is_object()) {
                error = "a parameter group is not an object";
                return nullptr;
            }
            std::string target;
            std::string name;
            std::vector<std::string> ids;
            if (!live2dJson::getString(item, "Target", target, error) || !live2dJson::getString(item, "Name", name, error)
                || !live2dJson::getStringArray(item, "Ids", ids, error))
                return nullptr;
            // Groups for other targets are skipped only after their keys were read, so a malformed
            // one still fails the whole file.
            if (target != "Parameter")
                continue;
            // into falls back to the lip-sync list for any name but "EyeBlink"; the test below
            // keeps other names from being added to it. Ids are appended, so two "EyeBlink" groups
            // of 2 and 1 ids give 3, and repeated ids stay repeated.
            auto& into = name == "EyeBlink" ? settings->eyeBlinkIds : settings->lipSyncIds;
            if (name == "EyeBlink" || name == "LipSync")
                into.insert(into.end(), ids.begin(), ids.end());
        }
    }

    const Json* layout = nullptr;
    if (!live2dJson::getObject(root, "Layout", layout, error))
        return nullptr;
    if (layout) {
        // Layout keys are not checked against a list of known names: each is kept as a pair with
        // its number, and a value of the wrong kind fails the file.
        for (const auto& [key, value] : layout->items()) {
            float number = 0;
            if (!live2dJson::getNumber(*layout, key.c_str(), number, error))
                return nullptr;
            // A null entry is left out instead of being stored as 0, so it looks the same as a key
            // the file does not have.
            if (!value.is_null())
                settings->layout.emplace_back(key, number);
        }
    }
    return settings;
}

} // namespace quorvel

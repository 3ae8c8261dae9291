/*
 * Reads groups of alternative parts and, on each update, cross-fades every group toward its
 * selected part. Parsing sizes the list of selected indices to match the groups, and update relies
 * on that pairing. Within a group the order matters: select, fade in, cap the others, then copy
 * opacities to linked parts.
 */
#include "live2d/Live2dPoseJson.h"

#include "live2d/Live2dJson.h"

#include <algorithm>

namespace quorvel {

using live2dJson::Json;

std::unique_ptr<CLive2dPoseJson> CLive2dPoseJson::parse(const ILive2dRuntime::Bytes& bytes, std::string& error)
{
    Json root;
    const Json* groups = nullptr;
    auto pose = std::make_unique<CLive2dPoseJson>();
    if (!live2dJson::parseObject(bytes, root, error) || !live2dJson::getNumber(root, "FadeInTime", pose->fadeSeconds, error)
        || !live2dJson::getArray(root, "Groups", groups, error))
        return nullptr;
    if (groups) {
        for (const Json& group : *groups) {
            if (!group.is_array()) {
                error = "a pose group is not an array";
                return nullptr;
            }
            pose->groups.emplace_back();
            for (const Json& item : group) {
                TPart part;
                if (!item.is_object()) {
                    error = "a pose part is not an object";
                    return nullptr;
                }
                if (!live2dJson::getString(item, "Id", part.id, error)
                    || !live2dJson::getStringArray(item, "Link", part.links, error))
                    return nullptr;
                pose->groups.back().push_back(std::move(part));
            }
        }
    }
    pose->visible.assign(pose->groups.size(), 0);
    return pose;
}

void CLive2dPoseJson::update(ILive2dRuntime::IModel& model, float seconds)
{
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<TPart>& parts = groups[g];
        // An empty group has no part for visible[g] to index.
        if (parts.empty())
            continue;
        if (!started) {
            // The first part of each group shows at once.
            for (size_t i = 0; i < parts.size(); ++i)
                model.setPartOpacity(parts[i].id, i == 0 ? 1.0f : 0.0f);
        }
        // The first part with its parameter set wins. If none is set, the group keeps its earlier
        // selection.
        for (size_t i = 0; i < parts.size(); ++i) {
            if (model.getParameter(parts[i].id) > 0.001f) {
                visible[g] = i;
                break;
            }
        }
        const std::string& shown = parts[visible[g]].id;
        // Opacity rises linearly from the model's current value: 0.2 after 0.1 seconds of a 0.5
        // second fade becomes 0.4, and the others are then capped at 0.6.
        const float opacity = fadeSeconds <= 0
            ? 1.0f
            : std::min(1.0f, model.getPartOpacity(shown) + std::max(0.0f, seconds) / fadeSeconds);
        model.setPartOpacity(shown, opacity);
        for (size_t i = 0; i < parts.size(); ++i) {
            // The minimum means a hidden part is only ever lowered, never raised.
            if (i != visible[g])
                model.setPartOpacity(parts[i].id, std::min(model.getPartOpacity(parts[i].id), 1.0f - opacity));
        }
        for (const TPart& part : parts) {
            for (const std::string& link : part.links)
                model.setPartOpacity(link, model.getPartOpacity(part.id));
        }
    }
    // Set after the loop so that every group gets its initial opacities in the first update.
    started = true;
}

} // namespace quorvel

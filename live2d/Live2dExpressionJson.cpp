/*
 * Reads an expression into a list of parameter changes and replays that list on the model with the
 * weight the caller gives. A single bad entry refuses the whole expression.
 */
#include "live2d/Live2dExpressionJson.h"

#include "live2d/Live2dJson.h"

namespace quorvel {

using live2dJson::Json;

std::unique_ptr<CLive2dExpressionJson> CLive2dExpressionJson::parse(const ILive2dRuntime::Bytes& bytes,
    std::string& error)
{
    Json root;
    if (!live2dJson::parseObject(bytes, root, error))
        return nullptr;
    auto expression = std::make_unique<CLive2dExpressionJson>();
    // Absent fade times keep the member defaults of 1 second.
    if (!live2dJson::getNumber(root, "FadeInTime", expression->fadeIn, error)
        || !live2dJson::getNumber(root, "FadeOutTime", expression->fadeOut, error))
        return nullptr;
    const Json* list = nullptr;
    if (!live2dJson::getArray(root, "Parameters", list, error))
        return nullptr;
    if (!list)
        return expression;
    for (const Json& item : *list) {
        TParameter parameter;
        // Stands when the entry has no "Blend" key, so such an entry adds its value.
        std::string blend = "Add";
        if (!item.is_object()) {
            error = "an expression parameter is not an object";
            return nullptr;
        }
        if (!live2dJson::getString(item, "Id", parameter.id, error)
            || !live2dJson::getNumber(item, "Value", parameter.value, error)
            || !live2dJson::getString(item, "Blend", blend, error))
            return nullptr;
        if (blend == "Multiply")
            parameter.blend = BLEND_MULTIPLY;
        else if (blend == "Overwrite")
            parameter.blend = BLEND_OVERWRITE;
        else if (blend != "Add") {
            error = "unknown blend \"" + blend + "\"";
            return nullptr;
        }
        expression->parameters.push_back(std::move(parameter));
    }
    return expression;
}

// Works in file order, so two entries for one id build on each other. With CJsonModel, a current
// value of 2, an entry value of 0.5 and weight 0.5, add gives 2.25, multiply 1.5 and overwrite
// 1.25.
void CLive2dExpressionJson::apply(ILive2dRuntime::IModel& model, float, float weight)
{
    for (const TParameter& p : parameters) {
        if (p.blend == BLEND_ADD)
            model.addParameter(p.id, p.value, weight);
        else if (p.blend == BLEND_MULTIPLY)
            model.multiplyParameter(p.id, p.value, weight);
        else
            model.setParameter(p.id, p.value, weight);
    }
}

} // namespace quorvel

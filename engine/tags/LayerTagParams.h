// How the layer tags read their parameters: integers as a decimal prefix, reals as atof, flags
// false only for "0"; a missing key reads as the empty text.
#pragma once

#include "core/FloatText.h"
#include "core/Number.h"
#include "core/ScriptBlock.h"
#include "render/DecodeWatch.h"

#include <string>

namespace quorvel {

inline int layerParamInt(const CScriptBlock& block, const char* key, int missing = 0)
{
    return block.params.contains(key) ? parseSigned32(block.params.get(key).c_str(), 10) : missing;
}

inline double layerParamReal(const CScriptBlock& block, const char* key)
{
    return parseFloatText(block.params.get(key).c_str());
}

inline bool layerParamFlag(const CScriptBlock& block, const char* key, bool missing = false)
{
    return block.params.contains(key) ? block.params.get(key) != "0" : missing;
}

inline constexpr const char* LAYER_NOT_FOUND = "指定されたレイヤーが見つかりません。";
inline constexpr const char* PICTURE_NOT_LOADED = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* PICTURE_OUT_OF_MEMORY = "メモリが足りないため、画像を読み込めません。";

// Why a picture loaded since decodes was made did not load.
inline const char* pictureNotLoaded(const CDecodeWatch::CCancelCheck& decodes)
{
    return decodes.outOfMemory() ? PICTURE_OUT_OF_MEMORY : PICTURE_NOT_LOADED;
}

} // namespace quorvel

#include "render/gl/UpscalePass.h"

namespace quorvel {

CUpscalePass::~CUpscalePass()
{
    release();
}

bool CUpscalePass::initialize()
{
    // The scaler is not built yet: the pass reports that it cannot be used.
    return true;
}

void CUpscalePass::release() {}

bool CUpscalePass::isReady() const
{
    return false;
}

bool CUpscalePass::run(const TUpscaleImage& target, const TUpscaleImage& source, float sharpness)
{
    return true;
}

} // namespace quorvel

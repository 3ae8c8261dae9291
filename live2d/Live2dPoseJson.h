// A pose file (JSON): groups of alternative parts (an arm raised or lowered). The part whose
// parameter of the same id is set shows (else the first), fading in over the fade time while the
// others fade out; linked parts take the opacity of the part they follow.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CLive2dPoseJson final : public ILive2dRuntime::IPose {
public:
    struct TPart {
        std::string id;
        std::vector<std::string> links;
    };

    // Null with error set when the bytes are not JSON or the groups are of the wrong shape.
    static std::unique_ptr<CLive2dPoseJson> parse(const ILive2dRuntime::Bytes& bytes, std::string& error);

    void update(ILive2dRuntime::IModel& model, float seconds) override;

private:
    std::vector<std::vector<TPart>> groups;
    float fadeSeconds = 0.5f; // for a file without a fade time
    std::vector<size_t> visible; // the part shown, per group
    bool started = false;
};

} // namespace quorvel

// One indicator layer of one message layer (the automatic-mode and backlog icons).
#pragma once

#include "core/Serializable.h"

#include <string>

namespace quorvel {

class CIconInfo : public ISerializable {
public:
    CIconInfo() = default;
    CIconInfo(const CIconInfo&) = default;
    CIconInfo& operator=(const CIconInfo&) = default;
    ~CIconInfo() override = default;

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    bool enabled = false;
    std::string layer;
};

} // namespace quorvel

// The text style set of the font tags: a message layer's style record plus what the print tag does
// on overflow. Filled from tag parameters, printed as one line for scripts, and kept in saves and
// backlog pages as one archive record.
#pragma once

#include "core/Serializable.h"
#include "text/TextLayer.h"

#include <string>

namespace quorvel {

class CParamMap;

class CFontProperty : public ISerializable {
public:
    // Version written by serialize; older records are converted when read.
    static constexpr uint32_t RECORD_VERSION = 2;

    CTextLayer::CProperty property;
    // 0: an overflowing page waits for a click and continues on the next page; else the rest is dropped.
    int overflow = 0;

    CFontProperty() = default;
    CFontProperty(const CFontProperty&) = default;
    CFontProperty(CFontProperty&&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    CFontProperty& operator=(CFontProperty&&) = default;
    ~CFontProperty() override = default;

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // Changes the fields named by the tag's parameters; the others keep their values.
    void setFromTag(const CParamMap& params);
    // "font" and one ",name,value" pair per field, the form scripts read styles in.
    std::string toString() const;

    bool operator==(const CFontProperty& other) const
    {
        return property == other.property && overflow == other.overflow;
    }
};

} // namespace quorvel

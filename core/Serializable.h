// Objects that write themselves into a serialisation archive and read themselves back.
#pragma once

#include <any>
#include <memory>
#include <vector>

namespace quorvel {

class CSerializer;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void serialize(CSerializer& serializer) const = 0;
    virtual void deserialize(CSerializer& serializer) = 0;
};

// What the archive writes as a nested record: an ISerializable, or a class with the same two
// functions and no table of virtual functions (a script block, of which a long scenario holds
// hundreds of thousands, would pay a pointer each for one).
template <class T>
concept SerializableObject = requires(const T& object, T& target, CSerializer& serializer) {
    object.serialize(serializer);
    target.deserialize(serializer);
};

// Handles values of open type (std::any) that core cannot know, such as tween descriptions.
// Each call returns true when it recognised the value's type and handled it.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    virtual bool serialize(CSerializer& serializer, std::any& value) = 0;
    virtual bool deserialize(CSerializer& serializer, std::any& value) = 0;
};

// Process-wide, empty at start; whoever registers an extension removes it when its engine goes away.
extern std::vector<std::shared_ptr<ISerializerExtension>> serializerExtensions;

} // namespace quorvel

// Writes random scripts for the save-and-load round trip: each is a list of pieces (a tag, or a run
// of text) drawn from families of tags with their common values and their usual mistakes (ids that
// name nothing, names of the other kind of layer). The same seed gives the same scripts.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quorvel {

class CRoundTripScriptGenerator {
public:
    enum FAMILY : unsigned {
        PICTURE_LAYERS = 1u << 0,
        MESSAGE_LAYERS = 1u << 1,
        TEXT = 1u << 2,
        TIME = 1u << 3,
        ALL_FAMILIES = PICTURE_LAYERS | MESSAGE_LAYERS | TEXT | TIME,
    };

    explicit CRoundTripScriptGenerator(uint32_t seed, unsigned families = ALL_FAMILIES);

    // The pieces of the next script.
    std::vector<std::string> next();

    // Reads a comma list of family names (picture, message, text, time); empty gives every family.
    static unsigned parseFamilies(const std::string& names);

private:
    std::string pictureLayerTag();
    std::string messageLayerTag();
    std::string textPiece();
    std::string timeTag();
    // Ends the script with a save between layer changes and the [flip] or [trans] that would show them.
    void saveBeforeScreenChange(std::vector<std::string>& pieces);

    int number(int low, int high);
    bool chance(int percent);
    template <typename T> const T& pick(const std::vector<T>& values)
    {
        return values[static_cast<size_t>(number(0, static_cast<int>(values.size()) - 1))];
    }
    std::string hexColour(int digits);
    // A picture layer's id, now and then a message layer's name or nothing.
    std::string pictureId();
    // Any layer a tween or a property may address, message layers as "~NAME".
    std::string anyLayerId();

    std::mt19937 random;
    std::vector<FAMILY> families;
};

} // namespace quorvel

// Writes random scripts for the save-and-load round trip: each is a list of pieces (a tag, or a run
// of text) drawn from families of tags with their common values and their usual mistakes (ids that
// name nothing, names of the other kind of layer). The same seed gives the same scripts with every
// standard library: the numbers come from the generator's own arithmetic.
#pragma once

#include <cstdint>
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

    // A script and how it is saved.
    struct CScript {
        std::vector<std::string> pieces;
        // Saved by a key's handler from the click wait after the last [flip] instead of at the end.
        bool savedInClickWait = false;
        // The backlog key is pressed once the game settled, and its view compared too.
        bool backlogShown = false;
        // Saved from the first click wait instead, which may be a page's overflow before the [flip].
        bool atTheFirstClickWait = false;
        // Without the common head: the story is written in the unnamed message layer, no [chgmsg] runs.
        bool withoutHead = false;
        // The program ends this many frames into the first wait after EXIT_MARK (a sync tween's, a
        // transition's, text tweens'), and its exit save is the one loaded; 0: it never ends so.
        int exitSaveFrames = 0;
    };

    explicit CRoundTripScriptGenerator(uint32_t seed, unsigned families = ALL_FAMILIES);

    CScript next();
    // A piece that saves a first time, after which the script goes on to its own save: the round trip
    // also loads this one, plays on and saves again.
    static const char CHAIN_SAVE[];
    // Begins the piece in whose wait the program may end (CScript::exitSaveFrames).
    static const char EXIT_MARK[];
    // The same save made while changes wait behind the screen: the game loaded from it saves again
    // before the flip that would show them.
    static const char CHAIN_SAVE_BEHIND_SCREEN[];

    // Reads a comma list of family names (picture, message, text, time); empty gives every family.
    static unsigned parseFamilies(const std::string& names);

private:
    std::string pictureLayerTag();
    std::string messageLayerTag();
    std::string textPiece();
    std::string timeTag();
    // Ends the script with a save between layer changes and the [flip] or [trans] that would show them.
    void saveBeforeScreenChange(std::vector<std::string>& pieces);
    // A tag the script waits for the end of: a sync tween (most often one that deletes its layer), a
    // transition, or text tweens coming in or clearing the page.
    std::string syncPiece();
    std::string textTweenTag();
    // Renames a message layer into a group the rename makes, then the group onto another name.
    std::string renameIntoNewGroup(const std::string& messageLayer);
    // Among the changes behind the screen from firstChange on, now and then a save that the round trip
    // also loads: the loaded game goes on with the rest of them and saves before the screen changes.
    void chainSaveBehindScreen(std::vector<std::string>& pieces, size_t firstChange);
    // A page hidden character by character, and while some of its characters have gone and others
    // not yet, its message layer taken out of the tree or placed in it again, and written to.
    std::string layeredChangeWhileHiding();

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

    uint64_t random;
    // The stream the ends of the program are drawn from.
    uint64_t endRandom;
    std::vector<FAMILY> families;
};

} // namespace quorvel

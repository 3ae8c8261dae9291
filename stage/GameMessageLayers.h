// The message layers of a game: text layers that all draw through one font chain (a font file of
// the game, a rendered font, then the system's faces), made when the stage first asks for one.
#pragma once

#include <functional>
#include <memory>

namespace quorvel {

class CLayer;
class CStage;

// The stage's maker of message layers, as the program and the headless runner wire it.
std::function<std::shared_ptr<CLayer>(CStage&)> gameMessageLayerMaker();

} // namespace quorvel

// The node the engine puts into its layer tree: a layer set that knows the surface manager that
// lent its pictures (and gives them back when it dies), an optional movie, the tweens that animate
// it, and the text forms of its properties that scripts read and write.
#pragma once

#include "display/LayerSet.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace quorvel {

class CSurfaceManager;
class CVariables;
class IVideoLayer;

class CQuorvelLayer : public CLayerSet {
public:
    using LayerLookup = std::unordered_map<std::string, std::shared_ptr<CQuorvelLayer>>;
    using Params = std::map<std::string, std::string>;

    // A group.
    CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
    // A single node showing layer; with singlePage, edits act on the fore page at once.
    CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                  std::shared_ptr<ILayer> layer, int singlePage = 0);
    // A single node that a movie plays into.
    CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                  std::shared_ptr<ILayer> layer, std::shared_ptr<IVideoLayer> video);
    CQuorvelLayer(const CQuorvelLayer&) = delete;
    CQuorvelLayer& operator=(const CQuorvelLayer& other);
    // Cancels its tweens and gives the lent pictures back to the surface manager.
    ~CQuorvelLayer() override;

    IDisplayObject* clone(bool copyState) const override;
    std::shared_ptr<ILayer> getBackLayerForEdit() override;
    // A group passes it to its children and leaves its own page alone.
    void setEventEnabled(int type, bool enabled) override;

    // The node at path and, for a group, every node below it, under their full dotted names.
    virtual void collectLayers(const std::string& path, LayerLookup& out, const std::string& prefix);
    virtual void collectChildren(LayerLookup& out, const std::string& prefix);
    void collectLayersByPath(const std::string& path, LayerLookup& out) { collectLayers(path, out, ""); }
    void collectAllChildren(LayerLookup& out) { collectChildren(out, ""); }
    std::shared_ptr<IVideoLayer> getVideo() const { return video; }
    // Steps the movies that drawing the fore (or back) pages would reach below this node, before
    // anything is drawn: a movie marks its node changed only when a new frame reached its picture,
    // so a frame between two of its frames can be left undrawn.
    void stepVideos(float parentAlpha, bool back);
    // False while no node of the process holds a movie: then a frame has none to step.
    static bool anyNodeHoldsAMovie() { return nodesWithMovies.load() > 0; }
    virtual void setProperties(const Params& params);
    void addTween(unsigned id) { tweenIds.insert(id); }
    virtual void cancelTweens();
    virtual void finishTweens();
    virtual bool isVideoPlaying();
    // Turns dragging off (remembering which pages had it) or back on, down a group's subtree.
    virtual void suspendDragging(bool suspend);
    // Pixel operations on one picture, or on the layer's picture (copying a picture that others
    // show first). error receives the message for the log, "" on success.
    virtual void drawImage(std::string& error, std::shared_ptr<ISurface> surface, const Params& params);
    virtual void editPixels(std::string& error, const Params& params);

    bool isSinglePage() const { return singlePage != 0; }
    const std::set<unsigned>& getTweenIds() const { return tweenIds; }

    // The alpha a fade-in returns the layer to.
    float restoreAlpha = 1.0f;

protected:
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<IVideoLayer> video;
    int singlePage = 0;
    std::set<unsigned> tweenIds;
    bool savedDraggable[2] = { false, false };

private:
    std::shared_ptr<ISurface> loadImage(const std::string& file);
    bool isPageShown(bool back) const;
    // The movie nodes below this group that drawing the fore (or back) pages would reach.
    void collectShownMovies(float parentAlpha, bool back, std::vector<std::shared_ptr<CLayerSet>>& movies);
    void stepOwnVideo();

    static std::atomic<int> nodesWithMovies;
};

// Script properties (the parameter texts of the layer tags) applied to a layer, in a fixed order;
// numbers parse as atof and colours as 32-bit strtoul base 16, both free of the locale.
void applyLayerProperties(const std::shared_ptr<ILayer>& layer, const std::map<std::string, std::string>& params);
// The layer's properties written into variables prefix + key.
void writeLayerProperties(const std::shared_ptr<ILayer>& layer, CVariables& vars, const std::string& prefix);

} // namespace quorvel

// A node of the scripted layer tree with two pages: the fore page is on the screen, the back page
// is where scripts prepare the next screen. The back page and the child map are copied only when
// first edited, so untouched nodes cost nothing and flip only re-points indexes.
#pragma once

#include "render/ILayer.h"
#include "render/Layer.h"

#include <map>
#include <memory>
#include <string>

namespace quorvel {

class IGraphicsRenderer;

// Child names made of digits (a leading '-' allowed) order by their value, before every other
// name; other names order byte-wise. Values are compared as digit strings, so no name overflows,
// and "1" and "01" are one key. (A plain "numbers by value, else bytes" rule is no strict weak
// order: "2" < "10" < "1a" < "2" would form a cycle.)
bool isNumberName(const std::string& name);
struct LayerNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class CLayerSet : public ILayer {
public:
    enum KIND : int {
        KIND_GROUP = 0,
        KIND_SINGLE = 1,
    };
    using LayerMap = std::map<std::string, std::shared_ptr<CLayerSet>, LayerNameLess>;

    // The page of a group: a picture layer that carries the group's own placement and effects
    // and draws the group's children in its place.
    class CPropertyHolder : public CLayer {
    public:
        explicit CPropertyHolder(CLayerSet* owner);
        IDisplayObject* clone(bool copyState) const override;
        void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
        void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
        void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
        void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied) override;

    private:
        // The set owns its pages, so the holder never outlives it.
        CLayerSet* owner;
    };

    // A group.
    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
    // A single node showing layer.
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer);
    // Shares pages and children; a copied group's holder pages still draw the source's children.
    CLayerSet& operator=(const CLayerSet& other);
    CLayerSet(const CLayerSet&) = delete;
    ~CLayerSet() override;

    IDisplayObject* clone(bool copyState) const override;
    void update(const CMatrix2D& parent, float alpha) override;
    void render(const CMatrix2D& parent, float alpha) override;

    float getLeft() const override { return fore()->getLeft(); }
    float getTop() const override { return fore()->getTop(); }
    float getRight() const override { return fore()->getRight(); }
    float getBottom() const override { return fore()->getBottom(); }
    float getWidth() const override { return fore()->getWidth(); }
    float getHeight() const override { return fore()->getHeight(); }
    float getAlpha() const override { return fore()->getAlpha(); }
    float getAnchorX() const override { return fore()->getAnchorX(); }
    float getAnchorY() const override { return fore()->getAnchorY(); }
    float getXScale() const override { return fore()->getXScale(); }
    float getYScale() const override { return fore()->getYScale(); }
    float getRotate() const override { return fore()->getRotate(); }
    bool getReverseX() const override { return fore()->getReverseX(); }
    bool getReverseY() const override { return fore()->getReverseY(); }
    bool isVisible() const override { return fore()->isVisible(); }
    unsigned getDirtyFlags() override { return fore()->getDirtyFlags(); }

    void setLeft(float v) override { bothPages([&](ILayer& p) { p.setLeft(v); }); }
    void setTop(float v) override { bothPages([&](ILayer& p) { p.setTop(v); }); }
    void setAlpha(float v) override { bothPages([&](ILayer& p) { p.setAlpha(v); }); }
    void setAnchorX(float v) override { bothPages([&](ILayer& p) { p.setAnchorX(v); }); }
    void setAnchorY(float v) override { bothPages([&](ILayer& p) { p.setAnchorY(v); }); }
    void setXScale(float v) override { bothPages([&](ILayer& p) { p.setXScale(v); }); }
    void setYScale(float v) override { bothPages([&](ILayer& p) { p.setYScale(v); }); }
    void setRotate(float v) override { bothPages([&](ILayer& p) { p.setRotate(v); }); }
    void setReverseX(bool v) override { bothPages([&](ILayer& p) { p.setReverseX(v); }); }
    void setReverseY(bool v) override { bothPages([&](ILayer& p) { p.setReverseY(v); }); }
    void setVisible(bool v) override { bothPages([&](ILayer& p) { p.setVisible(v); }); }
    void addDirtyFlags(unsigned bits) override { bothPages([&](ILayer& p) { p.addDirtyFlags(bits); }); }

    void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
    void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied) override;
    void clearDirtyFlags() override;

    std::shared_ptr<ISurface> getSurface() const override;
    std::shared_ptr<ISurface> getMaskSurface() const override;
    const TRect<float>& getClip() const override { return fore()->getClip(); }
    int getLayerMode() const override { return fore()->getLayerMode(); }
    int getColorKey() const override { return fore()->getColorKey(); }
    bool getNegative() const override { return fore()->getNegative(); }
    bool getGrayscale() const override { return fore()->getGrayscale(); }
    int getColorMultiply() const override { return fore()->getColorMultiply(); }
    std::string getShader() const override { return fore()->getShader(); }
    std::vector<ShaderConstant> getShaderConstants() const override { return fore()->getShaderConstants(); }
    std::vector<ShaderTexture> getShaderTextures() const override { return fore()->getShaderTextures(); }
    void getMaskTransition(int& vague, int& step) const override { fore()->getMaskTransition(vague, step); }
    int getClickableThreshold() const override { return fore()->getClickableThreshold(); }
    bool isDraggable() const override { return fore()->isDraggable(); }
    TRect<float> getDragArea() const override { return fore()->getDragArea(); }
    EventHandler getEventHandler(int type) const override { return fore()->getEventHandler(type); }
    bool isEventEnabled(int type) const override { return fore()->isEventEnabled(type); }

    void setSurface(std::shared_ptr<ISurface> s) override { bothPages([&](ILayer& p) { p.setSurface(s); }); }
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClip(const TRect<float>& c) override { bothPages([&](ILayer& p) { p.setClip(c); }); }
    void setLayerMode(int mode) override { bothPages([&](ILayer& p) { p.setLayerMode(mode); }); }
    void setColorKey(int key) override { bothPages([&](ILayer& p) { p.setColorKey(key); }); }
    void setNegative(bool v) override { bothPages([&](ILayer& p) { p.setNegative(v); }); }
    void setGrayscale(bool v) override { bothPages([&](ILayer& p) { p.setGrayscale(v); }); }
    void setColorMultiply(int color) override { bothPages([&](ILayer& p) { p.setColorMultiply(color); }); }
    void setShader(const std::string& name) override { bothPages([&](ILayer& p) { p.setShader(name); }); }
    void setShaderConstants(const std::vector<ShaderConstant>& c) override
    {
        bothPages([&](ILayer& p) { p.setShaderConstants(c); });
    }
    void setShaderTextures(const std::vector<ShaderTexture>& t) override
    {
        bothPages([&](ILayer& p) { p.setShaderTextures(t); });
    }
    void setMaskTransition(int vague, int step) override
    {
        bothPages([&](ILayer& p) { p.setMaskTransition(vague, step); });
    }
    void setClickableThreshold(int t) override { bothPages([&](ILayer& p) { p.setClickableThreshold(t); }); }
    void setDraggable(bool v) override { bothPages([&](ILayer& p) { p.setDraggable(v); }); }
    void setDragArea(const TRect<float>& a) override { bothPages([&](ILayer& p) { p.setDragArea(a); }); }
    void setEventHandler(int type, EventHandler h) override
    {
        bothPages([&](ILayer& p) { p.setEventHandler(type, h); });
    }
    void setEventEnabled(int type, bool enabled) override
    {
        bothPages([&](ILayer& p) { p.setEventEnabled(type, enabled); });
    }
    void beginDrag() override { bothPages([&](ILayer& p) { p.beginDrag(); }); }

    virtual void updateBack(const CMatrix2D& parent, float alpha);
    virtual void renderBack(const CMatrix2D& parent, float alpha);
    virtual int getKind() const { return kind; }
    // The page scripts change; the fore page while the two are shared. For reading.
    virtual std::shared_ptr<ILayer> getBackLayer() const { return pages[backIndex]; }
    virtual std::shared_ptr<ILayer> getForeLayer() const { return pages[foreIndex]; }
    // The back page, copied from the fore page on the first edit since the last flip.
    virtual std::shared_ptr<ILayer> getBackLayerForEdit();
    // The node at a dotted path among the back children; null when there is none.
    virtual std::shared_ptr<CLayerSet> findLayer(const std::string& path);
    virtual LayerMap& getChildren() { return children[foreChildrenIndex]; }
    virtual LayerMap& getBackChildren() { return children[backChildrenIndex]; }
    virtual bool hasDirtyChildren(bool back);
    virtual int getEncoding() const { return encoding; }
    // Inserts, replaces or (null node) removes the node at a dotted path among the back children;
    // missing groups on the way are made with clone(false), so they are of this set's class.
    virtual void setChild(const std::string& path, std::shared_ptr<CLayerSet> node);
    virtual void setIntermediateRender(bool on);
    virtual void setIntermediateRenderMode(int format);
    virtual void setEncoding(int charset) { encoding = charset; }
    virtual void addBackBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied);
    virtual void addBackBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied);
    // The back pages and children become the fore ones, down the whole subtree.
    virtual void flip();
    virtual void updateChildren(const CMatrix2D& world, float alpha, unsigned dirtyFlags);
    virtual void renderChildren(const CMatrix2D& world, float alpha, unsigned dirtyFlags);
    virtual void addChildrenBoundingRects(TRect<float>& bounds, const CMatrix2D& m);
    virtual void addChildrenBoundingPolygons(std::vector<TPolygon<float>>& out, const CMatrix2D& m);

    // The largest side of an intermediate surface; a group whose children spread wider is not
    // composed (and not drawn) rather than asking for a gigantic surface.
    static constexpr int MAX_INTERMEDIATE_SIZE = 16384;

protected:
    ILayer* fore() const { return pages[foreIndex].get(); }
    template <class F>
    void bothPages(F&& f)
    {
        f(*pages[foreIndex]);
        if (backIndex != foreIndex)
            f(*pages[backIndex]);
    }
    // Before the back children change: they stop sharing the fore map.
    void separateBackChildren();
    // Runs f with editingBack set, restoring the old value afterwards.
    template <class F>
    void asBack(F&& f)
    {
        const bool old = editingBack;
        editingBack = true;
        f();
        editingBack = old;
    }
    // A snapshot of a child map, so handlers that change the tree cannot break the walk.
    static std::vector<std::shared_ptr<CLayerSet>> snapshot(const LayerMap& map);

    std::shared_ptr<IGraphicsRenderer> renderer;
    int kind = KIND_GROUP;
    std::shared_ptr<ILayer> pages[2];
    LayerMap children[2];
    int foreIndex = 0;
    int backIndex = 0;
    int foreChildrenIndex = 0;
    int backChildrenIndex = 0;
    std::shared_ptr<ILayer> intermediateLayer;
    std::shared_ptr<ILayer> backIntermediateLayer;
    int intermediateFormat;
    std::shared_ptr<ISurface> groupMask;
    int encoding;
    unsigned redrawFlags = 0; // bit 0: compose the fore surface again; bit 1: the back one
    bool editingBack = false;
};

// Takes ownership of a clone as a layer, keeping the shared ownership that layers use to stay
// alive across their own handlers.
std::shared_ptr<ILayer> adoptLayer(IDisplayObject* object);

} // namespace quorvel

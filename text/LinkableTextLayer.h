// The message layer whose text can hold links: the characters laid out between a link's begin and
// end are clickable, light up together while the pointer is over any of them, and a click disables
// every link of the layer before the link's handler runs.
#pragma once

#include "text/TextLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

class ILayer;

class CLinkableTextLayer : public CTextLayer {
public:
    using Handler = std::function<void()>;
    using COneChar = COneLine::COneBlock::COneChar;
    class COneLink;

    // How a link's characters light up.
    enum HOVER_MODE : int {
        HOVER_BOX = 0, // a white box pulses over the character (plain links)
        HOVER_COLORS = 1, // the glyph is drawn again in the link's colours (coloured links)
    };

    class CLinkableOneChar : public COneChar {
    public:
        CLinkableOneChar() = default;
        // The copy gets a highlight layer of its own whose handlers set the copy's flags; it
        // belongs to no link until its layer's copy maps it.
        CLinkableOneChar(const CLinkableOneChar& other);
        CLinkableOneChar& operator=(const CLinkableOneChar&) = delete;
        // Stops its pulse and leaves its link, so a link never points at a deleted character.
        ~CLinkableOneChar() override;

        IDisplayObject* clone(bool copyState) const override;
        unsigned getDirtyFlags() override;
        void clearDirtyFlags() override;
        void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
        void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

        virtual void enableLink();
        virtual void disableLink();
        virtual void startHover();
        virtual void endHover();
        // The highlight layer's pointer events only set flags: the link acts on them once per frame.
        virtual void onClick() { clicked = true; }
        virtual void onRollover() { hovered = true; }
        virtual void onRollout() { hovered = false; }
        // Colour mode: the link is lit.
        bool isLit() const { return hoverMode == HOVER_COLORS && hoverTweenId != 0; }

        bool clicked = false;
        bool hovered = false;
        int hoverMode = HOVER_BOX;
        // The box over the character's cell that takes the pointer's events; null for a character
        // made outside a link. It pulses in the box mode and stays at alpha 0 in the colour mode, so
        // that a link is hit over the same cells whatever its kind, not only where its glyphs have ink.
        std::shared_ptr<ILayer> highlightLayer;
        // Colour mode: the glyph in the link's colours, drawn instead of the glyph while the link is
        // lit; null for a glyph without pixels.
        std::shared_ptr<ILayer> litGlyphLayer;
        // Box mode: the running pulse tween, or 0. Colour mode: 1 while the link is lit.
        unsigned hoverTweenId = 0;
        // The link the character belongs to; the link clears it when it goes.
        COneLink* link = nullptr;

    private:
        void setLit(bool lit);
    };

    class COneLink : public std::enable_shared_from_this<COneLink> {
    public:
        COneLink(CLinkableTextLayer* owner, Handler onClick, Handler onRollover, Handler onRollout);
        COneLink(const COneLink&) = delete;
        COneLink& operator=(const COneLink&) = delete;
        // Its characters stop reacting and forget the link.
        virtual ~COneLink();
        // Once per frame: a click, or the pointer entering or leaving the link as a whole.
        virtual void update();
        // Joins a character once; a character of another link stays there.
        void addChar(CLinkableOneChar* c);
        void removeChar(CLinkableOneChar* c);

        std::vector<CLinkableOneChar*> chars; // owned by their blocks
        CLinkableTextLayer* owner;
        Handler onClick;
        Handler onRollover;
        Handler onRollout;
        bool hovered = false;
    };

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    // The copy has links of its own, over its own characters, with the same handlers; the source
    // keeps its links, so either may be destroyed first.
    CLinkableTextLayer(const CLinkableTextLayer& other);
    ~CLinkableTextLayer() override;

    IDisplayObject* clone(bool copyState) const override;
    // The text layer's update, then every link's.
    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    // Drops every link.
    void clearPage(const std::vector<CTweenInfo>& tweens) override;
    std::unique_ptr<COneChar> createChar(uint32_t code, bool isRuby) override;
    // A link left open by the text of a frame ends with that frame's layout.
    void finishLayout() override;
    // Ends an open link as the layout pass that a reset once forced did.
    void resetTextTweens() override;
    void standAtTweenEnds() override;

    virtual void beginLink(Handler onClick, Handler onRollover, Handler onRollout);
    // colors: colour, shadow colour and outline colour (0xRRGGBB); missing ones are 0.
    virtual void beginColoredLink(Handler onClick, Handler onRollover, Handler onRollout,
                                  std::vector<uint32_t> colors);
    virtual void endLink()
    {
        linkOpen = false;
        linkEndedUnasked = false;
    }
    virtual void enableLinks();
    virtual void disableLinks();

    const std::vector<std::shared_ptr<COneLink>>& getLinks() const { return links; }
    bool isLinkOpen() const { return linkOpen; }
    // True once, after a layout pass (a frame, a wait) ended a link that no end tag closed: a page
    // rebuilt from its tags, which has no frames between them, must end the link at the same text.
    bool takeLinkEndedUnasked() { return std::exchange(linkEndedUnasked, false); }

protected:
    // The white box over a link character's cell, at alpha 0.
    std::shared_ptr<ILayer> makeHighlight(bool isRuby, const COneChar& c);
    // The glyph in the link colours; null when it has no pixels.
    std::shared_ptr<ILayer> makeLitGlyph(uint32_t code);

    int hoverMode = HOVER_BOX;
    std::vector<uint32_t> linkColors;
    std::vector<std::shared_ptr<COneLink>> links;
    bool linkOpen = false;
    bool linkEndedUnasked = false;

private:
    void endLinkByLayout();
};

} // namespace quorvel

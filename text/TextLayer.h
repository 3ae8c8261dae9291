// The message layer: it cuts text into units, builds each unit into a block of glyph characters
// with optional ruby, places the blocks into lines (breaking, prohibition, indents, alignment) and
// animates the characters in and out.
#pragma once

#include "render/DisplayObject.h"
#include "render/Layer.h"
#include "text/TextLayerProperty.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

class CFontRenderer;
class IGraphicsRenderer;

class CTextLayer : public CLayer {
public:
    // The record is a class of its own file so that styles can be used (font stacks, saves, the
    // backlog) without pulling in the layer.
    using CProperty = CTextLayerProperty;

    // One animation of a pass over the page's characters.
    struct CTweenInfo {
        enum PARAM : int { PARAM_LEFT = 0, PARAM_TOP = 1, PARAM_ALPHA = 2, PARAM_XSCALE = 3, PARAM_YSCALE = 4, PARAM_ROTATE = 5 };
        int param = PARAM_ALPHA;
        bool entire = false; // each block as a whole instead of each character
        int ease = 0;
        float diff = 0; // offset from the character's place
        int time = 0; // ms
        int delay = 0; // ms per order step
        bool randomdelay = false;
        int yoyo = 0;
        bool outward = false; // away from the place (true) or into it (false)
    };

    // Results of addText and addBlock besides the character count.
    enum ADD_RESULT : int {
        ADD_TOO_WIDE = -1, // a unit that fits no line (or no page) by itself
        ADD_PAGE_FULL = -2,
    };

    // The amounts by which the tweens of a pass that moves text away from its place (a window's hide
    // effect) leave a character or a block once they end, by parameter (left, top, alpha, xscale,
    // yscale, rotate), with the tween of each: until it ends, the tween sets the value.
    struct CHeldEnd {
        float by[6] = {};
        unsigned tween[6] = {};
        bool held = false;
        // Counts the tweens as ended whether they run or not: a copy of the layer, whose tweens stay
        // with the original.
        bool ended = false;
        void hold(int param, float diff, unsigned id)
        {
            if (param >= 0 && param < 6) {
                by[param] = diff;
                tween[param] = id;
                held = true;
            }
        }
        // What a layout adds to the parameter: the amount once its tween ended, else nothing.
        float offset(int param) const;
    };

    class COneLine : public CDisplayObject {
    public:
        class COneBlock : public CDisplayObject {
        public:
            class COneChar : public CDisplayObject {
            public:
                COneChar() = default;
                COneChar(const COneChar& other);
                IDisplayObject* clone(bool copyState) const override;
                float getWidth() const override { return advance; }
                unsigned getDirtyFlags() override;
                void clearDirtyFlags() override;
                void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
                void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m,
                                        bool transformApplied) override;
                void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
                void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
                // Puts the character at its place and its own transform.
                virtual void applyTransform();

                int index = 0;
                float x = 0;
                float y = 0;
                std::shared_ptr<ILayer> glyphLayer; // null for a glyph without pixels
                float advance = 0;
                float charAlpha = 1;
                float charXScale = 1;
                float charYScale = 1;
                float charRotate = 0;
                // Where a window's hide effect moved the character (added to its own transform):
                // it stays there when the layout puts the page in place again, until the next
                // effect starts afresh.
                CHeldEnd heldEnd;
            };

            COneBlock() = default;
            COneBlock(const COneBlock& other);
            IDisplayObject* clone(bool copyState) const override;
            float getWidth() const override { return width; }
            float getHeight() const override { return height; }
            unsigned getDirtyFlags() override;
            void clearDirtyFlags() override;
            void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
            void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m,
                                    bool transformApplied) override;
            void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
            void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

            // The block takes its place and entire transform; its characters take theirs.
            virtual void syncCharProperties();
            // holdEnd: the characters (or the block) keep an outward tween's end through later layouts.
            virtual void startTween(const CTweenInfo& info, std::deque<float>& charOrder, std::deque<float>& rubyOrder,
                                    std::set<unsigned>& ids, bool holdEnd = false);
            // Forgets where hide effects left the block and its characters; true when they had moved it.
            bool releaseHeldEnds();
            // Leaves the block and its characters where hide effects lead, as if those had ended; true
            // when they move it.
            bool endHeldTweens();
            // Puts object after the block's end, or below its start.
            virtual void attachObject(std::shared_ptr<IDisplayObject> object, bool belowStart);
            virtual int getFirstCharIndex() const;
            virtual int getLastCharIndex() const;
            bool isEmpty() const { return chars.empty() && rubyChars.empty(); }

            // Flags of a one-character block.
            enum FLAG : unsigned {
                FLAG_NOT_AT_HEAD = 1,
                FLAG_NOT_AT_END = 2,
                FLAG_OPENS_INDENT = 4,
                FLAG_CLOSES_INDENT = 8,
            };

            float width = 0;
            float height = 0;
            float x = 0;
            float y = 0;
            unsigned flags = 0;
            std::vector<std::unique_ptr<COneChar>> chars;
            std::vector<std::unique_ptr<COneChar>> rubyChars;
            float entireAlpha = 1;
            float entireXScale = 1;
            float entireYScale = 1;
            float entireRotate = 0;
            // As for a character, where a hide effect on the whole block moved it.
            CHeldEnd heldEnd;
            unsigned style = 0;
            std::string text; // the unit, kept for the layout rules that compare characters
            std::shared_ptr<IDisplayObject> attached;
        };

        COneLine() = default;
        COneLine(const COneLine& other);
        IDisplayObject* clone(bool copyState) const override;
        float getWidth() const override { return width; }
        float getHeight() const override { return height; }
        unsigned getDirtyFlags() override;
        void clearDirtyFlags() override;
        void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
        void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied) override;
        void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
        void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

        // Anchors the line and its blocks at the layer's one entire anchor point.
        virtual void applyEntireAnchor(const CProperty& style);
        // Anchors the line, and its blocks when withBlocks is set, but leaves the blocks' and the
        // characters' own transforms as they are.
        void anchorAt(const CProperty& style, bool withBlocks);
        virtual void startTweens(int startIndex, const CTweenInfo& info, std::deque<float>& charOrder,
                                 std::deque<float>& rubyOrder, std::deque<float>& blockOrder, std::set<unsigned>& ids,
                                 bool holdEnd = false);
        virtual void addBlock(std::unique_ptr<COneBlock> block);
        virtual std::unique_ptr<COneBlock> popBlock();
        // Aligns the blocks, stands them on a common bottom and sets the line's height.
        virtual void finishLine(const CProperty& style);

        float width = 0;
        float height = 0;
        int charCount = 0; // base characters of the blocks
        bool continued = false; // opened by an automatic break, not a line feed
        std::vector<std::unique_ptr<COneBlock>> blocks;
    };

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    CTextLayer(const CTextLayer& other);
    // Finishes its tweens before its characters go.
    ~CTextLayer() override;

    IDisplayObject* clone(bool copyState) const override;
    unsigned getDirtyFlags() override;
    void clearDirtyFlags() override;
    void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
    void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied) override;
    // The layer draws no picture and takes no pointer events of its own: its lines do the work.
    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

    virtual float getMaxLineWidth() const;
    virtual float getTextHeight() const;
    virtual float getLastLineWidth() const;
    virtual int getIndentDepth() const { return static_cast<int>(closingStack.size()); }
    virtual int getCharset() const { return charset; }
    virtual void setCharset(int value);
    // Empty sets take the defaults of the charset.
    virtual void setProhibitChars(const std::unordered_set<std::string>& head, const std::unordered_set<std::string>& end);
    virtual void resetProhibitChars();
    virtual void setIndent(const std::unordered_map<std::string, std::string>& pairs, int range, bool logicalRange,
                           bool nest);
    virtual void setWordParts(const std::unordered_set<std::string>& parts) { wordParts = parts; }
    // True when the page is full; the block is deleted then.
    virtual bool placeBlock(std::unique_ptr<COneLine::COneBlock> block);
    // charCount when all was added, else an ADD_RESULT with rest (when given) at the unit not added.
    virtual int addText(const char* text, const char** rest = nullptr);
    virtual int addTextAll(const char* text) { return addText(text, nullptr); }
    virtual int addBlock(const std::string& text, const std::string& ruby);
    virtual void newLine(bool onlyIfNotEmpty);
    // Removes up to n innermost indents; a negative n removes all.
    virtual void unindent(int n);
    virtual void attachAtCaret(std::shared_ptr<IDisplayObject> object);
    virtual void clearPage(const std::vector<CTweenInfo>& tweens);
    virtual void clearPageNow() { clearPage({}); }

    // The end of the page as it stands, to come back to: a text entry redraws itself after the text
    // before it.
    struct CPageMark {
        size_t line = 0;
        // The blocks of that line then, which the layout may move on to a new line since.
        std::vector<const COneLine::COneBlock*> blocks;
        int currentLine = 0;
        float textHeight = 0;
        int charCount = 0;
        int tweenStartIndex = 0;
        bool skipProhibition = false;
        bool pulledDown = false;
        std::deque<std::string> closingStack;
        std::deque<float> indentPositions;
    };
    CPageMark markPage() const;
    // Takes away what was added after the mark. Blocks of the marked line that a line break carried
    // on (a block that may not end a line) or pulled down (before one that may not begin a line) come
    // back to it. A page cleared since is left as it is.
    void truncatePage(const CPageMark& mark);
    virtual void startTextTweens(const std::vector<CTweenInfo>& tweens, bool continuePass);
    virtual void finishTextTweens();
    virtual void resetTextTweens();
    // Of a copy of a layer whose effects go on with the original: the characters stand where the
    // effects lead, those a hide effect takes away gone.
    virtual void standAtTweenEnds();
    virtual bool areTextTweensDone() const;
    virtual bool areClearTweensDone() const;
    virtual std::unique_ptr<COneLine> createLine();
    virtual std::unique_ptr<COneLine::COneBlock> createBlock(const std::string& text, const std::string& ruby);
    virtual std::unique_ptr<COneLine::COneBlock::COneChar> createChar(uint32_t code, bool isRuby);
    virtual void finishLayout();
    // Lays out the text placed so far in the style in force, as the next frame would, but leaves an
    // open link open. A style change calls it first: text written before the change keeps the place
    // the old style gave it, whether or not a frame has drawn it yet, so a page rebuilt from its tags
    // (a loaded game, the backlog) stands where the player saw it.
    void settleLayout();
    virtual void buildCharOrder(int startIndex, std::deque<float>& charOrder, std::deque<float>& rubyOrder,
                                std::deque<float>& blockOrder);

    // The generator of the shuffled orders; tests give a seeded one.
    void setRandomSource(std::function<uint32_t()> source) { random = std::move(source); }

    const std::vector<std::unique_ptr<COneLine>>& getLines() const { return lines; }
    int getCharCount() const { return charCount; }
    int getCurrentLine() const { return currentLine; }
    // No character and no line feed yet: a page break would give nothing more room than this page.
    bool isPageFresh() const { return charCount == 0 && currentLine == 0; }
    std::shared_ptr<CFontRenderer> getFontRenderer() const { return fontRenderer; }
    // Whether the font of the current style draws the character (its bytes in the layer's charset)
    // from a glyph of its own.
    bool fontHasGlyph(const std::string& character);

    CProperty property;

protected:
    // Gives a new character its index, transform, glyph and advance in the current style.
    void fillChar(COneLine::COneBlock::COneChar& c, uint32_t code, bool isRuby);
    // The height of an empty block in the current style.
    float emptyBlockHeight() const;
    void openOrCloseIndent(const COneLine::COneBlock& block);
    // Appends an indent spacer to the current line when an indent is open.
    void addIndentSpacer();
    // Finishes, then forgets, every tween the layer started: lines are never deleted under a tween.
    void stopAllTweens();
    // Puts the characters in their places in the layout after heldEnds (a COneBlock member) changed
    // where hide effects leave them.
    void placeAfterHeldEnds(bool (COneLine::COneBlock::*heldEnds)());
    // Line index changed: the next layout sets its transforms and those of the lines after it.
    void touchLine(int index);
    // Whether a show tween still runs; forgets those that ended.
    bool hasRunningShowTweens();
    // holdEnd: an outward tween's end stays the character's place (a show pass, never a page clear).
    void startPass(const std::vector<CTweenInfo>& tweens, int startIndex, std::set<unsigned>& ids,
                   const std::vector<std::unique_ptr<COneLine>>& onLines, bool holdEnd = false);
    // Selects the face, size and style of the current style (ruby or base) unless they are selected;
    // false when the face cannot be selected.
    bool selectStyleFont(bool ruby);
    // Builds the characters of one row of a block; false when the face cannot be selected.
    bool buildChars(const std::string& text, bool ruby, std::vector<std::unique_ptr<COneLine::COneBlock::COneChar>>& out,
                    float& total);
    // Whether a line, shown or clearing, holds a block to draw.
    bool hasBlocks() const;
    // Takes the clear-pending first place of the CPU renderer's off-screen target: clears it.
    void clearFreshTarget();

    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<IGraphicsRenderer> graphicsRenderer;
    int charset;
    std::unordered_set<std::string> headProhibited;
    std::unordered_set<std::string> endProhibited;
    std::unordered_map<std::string, std::string> indentPairs;
    int indentRange = 0;
    bool indentLogicalRange = false;
    bool indentNest = false;
    std::unordered_set<std::string> wordParts;
    bool layoutDone = false;
    CProperty laidOutStyle; // the style of the last layout, which a later one may not share
    // Lines from firstUnplacedLine on changed since the last layout; lines from firstTweenedLine on
    // hold characters that show tweens moved since the page was last at rest. The layout sets the
    // transforms of those lines only.
    static constexpr int kNoLine = INT_MAX;
    int firstUnplacedLine = 0;
    int firstTweenedLine = kNoLine;
    // Lines from here on were laid out again while show tweens ran, which end where the layout stood
    // when they began: once they end, these lines take the places of the layout they have.
    int firstMovedUnderTweens = kNoLine;
    bool skipProhibition = false;
    bool pulledDown = false;
    std::deque<std::string> closingStack;
    std::deque<float> indentPositions;
    int currentLine = 0;
    float textHeight = 0;
    int charCount = 0;
    int tweenStartIndex = 0;
    std::vector<std::unique_ptr<COneLine>> lines;
    std::vector<std::unique_ptr<COneLine>> clearingLines;
    std::set<unsigned> showTweenIds;
    std::set<unsigned> clearTweenIds;
    std::function<uint32_t()> random;
};

// Makes and registers one tween of a display object's property, between value (the object's own,
// laid-out value, not what a tween running on it shows) and value + diff; 0 for a property outside
// 0 to 5.
unsigned makeTextTween(IDisplayObject* object, int param, float value, int ease, float diff, int time, int delay,
                       int yoyo, bool outward);

} // namespace quorvel

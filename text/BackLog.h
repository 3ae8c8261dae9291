// The history of finished message pages. Every page break files the page's recorded script blocks
// and the font styles it began with; the history keeps the newest pages, carries the tween lists of
// its page-by-page view, and is written into slot saves that include it. It is a layer so that the
// scrolling list of pages can stand in the layer tree.
#pragma once

#include "core/ScriptBlock.h"
#include "core/Serializable.h"
#include "render/Layer.h"
#include "render/Polygon.h"
#include "text/FontProperty.h"
#include "text/IBackLogHost.h"
#include "text/LinkableTextLayer.h"
#include "text/TextLayer.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CSerializer;

class CBackLog : public CLayer, public ISerializable {
public:
    // One filed page: the extent of its text when it was filed and the annotation scripts gave it.
    class CPage : public ISerializable {
    public:
        CPage() = default;
        CPage(const CPage&) = default;
        CPage& operator=(const CPage&) = default;
        ~CPage() override = default;

        // The placed extent, the offset and the layer belong to the list view and are not saved.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
        // List view: the extent moved to the page's place in the list.
        float placedLeft = 0;
        float placedTop = 0;
        float placedRight = 0;
        float placedBottom = 0;
        std::string annotation;
        // List view: the text layer showing the page while it is in view.
        std::shared_ptr<CLinkableTextLayer> layer;
        // List view: y of the page in the list.
        float offset = 0;
    };

    using TweenList = std::vector<CTextLayer::CTweenInfo>;
    using FontStack = std::deque<CFontProperty>;
    using BlockList = std::vector<CScriptBlock>;

    // The newest pages kept: a page filed while more are stored first drops the oldest.
    static constexpr size_t MAX_PAGES = 101;

    explicit CBackLog(IBackLogHost* host);
    CBackLog(const CBackLog&) = delete;
    CBackLog& operator=(const CBackLog&) = delete;
    ~CBackLog() override;

    // Files a finished page whose blocks hold some text. With includeFonts the page keeps its font
    // blocks and the styles in force that they close; without, it keeps neither. A non-empty
    // annotation is set on the page's print blocks.
    void addPage(IDisplayObject* layer, const FontStack& fontStack, const BlockList& blocks, bool includeFonts,
                 const std::string& annotation);
    // Empties the history; refused (false) while a page is shown.
    bool clear();

    // The page view: the newest page replayed into layer. True when there is nothing to show.
    bool enter(const std::shared_ptr<CLinkableTextLayer>& layer);
    // One page older (preferred) or newer; true when a newer page was asked at the newest one.
    bool scroll(bool older, bool newer);
    // Ends the page view or the list view.
    void leave();
    // Replays one page's blocks into layer: text, ruby, line feeds, font changes and voice links.
    void renderPage(const std::shared_ptr<CLinkableTextLayer>& layer, const FontStack& fontStack,
                    const BlockList& blocks, bool listMode);
    // A voice link's click: the voice is played again and the layer's links react again.
    void onVoiceClick(const CScriptBlock& voice, const std::weak_ptr<CLinkableTextLayer>& layer);
    // The list view: the range shown starts anew at the next update.
    void resetListView();

    // The list view scrolls by top, which stays between scrollMin and 0.
    void setTop(float value) override;
    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    // The list's pages are drawn by the backlog: a page coming into view, leaving it or changing
    // is a change of the backlog, so that the screen is drawn again.
    unsigned getDirtyFlags() override;
    void clearDirtyFlags() override;

    size_t getPageCount() const { return pages.size(); }
    const std::deque<CPage>& getPages() const { return pages; }
    const std::deque<FontStack>& getPageFontStacks() const { return pageFontStacks; }
    const std::deque<BlockList>& getPageBlockLists() const { return pageBlocks; }
    // "backlog_down_in" (false, false), "backlog_down_out" (false, true), "backlog_up_in" (true,
    // false) or "backlog_up_out" (true, true).
    TweenList& getTweenList(bool up, bool out);

    // Written as fields of the enclosing record.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override { read(serializer); }
    // The same as deserialize; false when the data ran out inside the record (a count promising
    // more than follows), in which case nothing was changed.
    bool read(CSerializer& serializer);

    IBackLogHost* host;
    // A copy of the message layer current when the history was made; list pages are copies of it.
    std::shared_ptr<CLinkableTextLayer> prototype;
    float marginTop = 0;
    float marginMiddle = 0;
    float marginBottom = 0;
    // Page view: the page shown; list view: the first page in view; -1 when nothing is shown.
    int displayedFirst = -1;
    // List view: the last page in view; -1 when nothing is shown.
    int displayedLast = -1;
    // List view: the lowest top the list may scroll to (0 or negative).
    float scrollMin = 0;
    // Page view: the message layer the history is shown in.
    std::shared_ptr<CLinkableTextLayer> pageViewLayer;

private:
    // Shows page index in the page view after the tweens given cleared the old one.
    void showPage(int index, const TweenList& clearWith, const TweenList& showWith);
    // A list-view page layer: a copy of the prototype, the page replayed in it, at its offset.
    void openListPage(CPage& page, size_t index);
    // The page's placed extent under the matrix, against the view.
    bool pageInView(const CPage& page, const CMatrix2D& m, const TPolygon<float>& view) const;

    // Index i of each describes page i; they always have the same length.
    std::deque<CPage> pages;
    // The number of pages the list view laid out.
    size_t listPageCount = 0;
    std::deque<FontStack> pageFontStacks;
    std::deque<BlockList> pageBlocks;
    TweenList downIn;
    TweenList downOut;
    TweenList upIn;
    TweenList upOut;
};

} // namespace quorvel

// Layout of the containers, drawn headless: packing, spacing, stretching, and that a long list only
// draws the children inside its view.
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/testing/headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using toolkit::Rect;

// A fixed-size element that records where and how often it was drawn.
class Probe : public toolkit::Element {
public:
    explicit Probe(ImVec2 size) : size_(size) {}
    ImVec2 minSize(const toolkit::DrawContext& ctx) const override {
        ++measures;
        return ImVec2(ctx.px(size_.x), ctx.px(size_.y));
    }
    float minHeight(const toolkit::DrawContext& ctx) const override { return ctx.px(size_.y); }
    void draw(toolkit::DrawContext&, const Rect& area) override {
        last = area;
        ++draws;
    }
    Rect last{};
    int draws = 0;
    mutable int measures = 0;  // minSize calls: what preparing a row does

private:
    ImVec2 size_;
};

void expectRect(const Rect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.min.x, x0);
    EXPECT_FLOAT_EQ(r.min.y, y0);
    EXPECT_FLOAT_EQ(r.max.x, x1);
    EXPECT_FLOAT_EQ(r.max.y, y1);
}

TEST(Containers, HBoxPacksLeftWithSpacingAndSpansItsHeight) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto a = std::make_shared<Probe>(ImVec2(10, 20));
    auto b = std::make_shared<Probe>(ImVec2(30, 50));
    auto c = std::make_shared<Probe>(ImVec2(5, 5));
    auto row = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{a, b, c});
    auto list = std::make_shared<toolkit::VBox>();
    list->add(row);
    list->add(std::make_shared<Probe>(ImVec2(1, 7)));
    screen.setContent(list);
    screen.frame();

    // The window's content starts 4 units in from its edges.
    expectRect(a->last, 4, 4, 14, 54);
    expectRect(b->last, 18, 4, 48, 54);
    expectRect(c->last, 52, 4, 57, 54);
    EXPECT_FLOAT_EQ(row->minSize(screen.context()).x, 10 + 4 + 30 + 4 + 5);
}

TEST(Containers, BorderGivesTheBottomItsMinimumHeightAndTheCentreTheRest) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto bottom = std::make_shared<Probe>(ImVec2(10, 60));
    auto centre = std::make_shared<Probe>(ImVec2(10, 10));
    screen.setContent(std::make_shared<toolkit::Border>(bottom, centre));
    screen.frame();
    expectRect(bottom->last, 4, 296 - 60, 396, 296);
    expectRect(centre->last, 4, 4, 396, 296 - 60 - 4);
}

TEST(Containers, ScaledDisplayScalesEverySize) {
    toolkit::Headless screen(ImVec2(400, 300), true, 2.0f);
    auto a = std::make_shared<Probe>(ImVec2(10, 20));
    auto b = std::make_shared<Probe>(ImVec2(30, 50));
    screen.setContent(std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{a, b}));
    screen.frame();
    expectRect(a->last, 8, 8, 28, 592);
    expectRect(b->last, 36, 8, 96, 592);
}

TEST(Containers, LongListDrawsOnlyWhatItsViewShows) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto list = std::make_shared<toolkit::VBox>();
    std::vector<std::shared_ptr<Probe>> rows;
    for (int i = 0; i < 10000; ++i) {
        rows.push_back(std::make_shared<Probe>(ImVec2(100, 36)));
        list->add(rows.back());
    }
    screen.setContent(std::make_shared<toolkit::VScroll>(list));
    screen.frame();  // a new scroll area shows its scroll bar from its second frame on
    for (auto& r : rows) r->draws = 0;
    screen.frame();

    // 292 units of view, rows 40 apart: rows 0 to 7 are (partly) visible.
    auto drawn = [&] {
        std::vector<int> out;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[i]->draws > 0) out.push_back(i);
        for (auto& r : rows) r->draws = 0;
        return out;
    };
    EXPECT_EQ(drawn(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FLOAT_EQ(rows[1]->last.min.y, 4 + 40);
    // Rows take the list's full width, less the vertical scroll bar.
    EXPECT_FLOAT_EQ(rows[0]->last.width(), 392 - ImGui::GetStyle().ScrollbarSize);

    // Scroll with the wheel over the list: the drawn rows follow.
    screen.moveMouse(ImVec2(200, 150));
    drawn();
    for (int i = 0; i < 100; ++i) {
        screen.input().wheel(ImVec2(0, -10), screen.now());
        screen.frame();
    }
    for (auto& r : rows) r->draws = 0;
    screen.frame();
    std::vector<int> now = drawn();
    ASSERT_FALSE(now.empty());
    EXPECT_GT(now.front(), 100);
    EXPECT_LE(now.size(), 9u);
    // The drawn rows cover the view, without gaps.
    for (std::size_t i = 1; i < now.size(); ++i) EXPECT_EQ(now[i], now[i - 1] + 1);
}

// Between frames a long list prepares a view's worth of rows on each side of its view, and no
// more, so that scrolling onto them finds them ready and an idle list has nothing left to do.
TEST(Containers, LongListPreparesTheRowsNextToItsViewBetweenFrames) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto list = std::make_shared<toolkit::VBox>();
    std::vector<std::shared_ptr<Probe>> rows;
    for (int i = 0; i < 1000; ++i) {
        rows.push_back(std::make_shared<Probe>(ImVec2(100, 36)));
        list->add(rows.back());
    }
    screen.setContent(std::make_shared<toolkit::VScroll>(list));
    screen.frame();
    screen.frame();
    auto prepared = [&] {
        for (auto& r : rows) r->measures = 0;
        screen.prepareBetweenFrames();
        std::vector<int> out;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[i]->measures > 0) out.push_back(i);
        return out;
    };
    // Rows 0 to 7 show: 8 to 15 are prepared, and then nothing is left.
    EXPECT_EQ(prepared(), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(prepared(), std::vector<int>{});

    // Scrolled to the middle: the view's worth below it, then above it.
    screen.input().moved(ImVec2(200, 150), screen.now());
    screen.input().wheel(ImVec2(0, -50), screen.now());
    screen.frame();
    for (auto& r : rows) r->draws = 0;
    screen.frame();
    std::vector<int> shown;
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[i]->draws > 0) shown.push_back(i);
    ASSERT_GT(shown.size(), 1u);
    ASSERT_GT(shown.front(), int(shown.size()));
    const int view = int(shown.size());
    std::vector<int> expected;
    for (int i = shown.front() - view; i < shown.front(); ++i) expected.push_back(i);
    for (int i = shown.back() + 1; i <= shown.back() + view; ++i) expected.push_back(i);
    EXPECT_EQ(prepared(), expected);
    EXPECT_EQ(prepared(), std::vector<int>{});
}

// A probe that a screen reader sees (an image).
class Picture : public Probe {
public:
    using Probe::Probe;

protected:
    toolkit::access::Role accessKind() const override { return toolkit::access::Role::image; }
};

// A model of numbered rows, each a 36-unit picture and a button, that notes which rows it made.
class Numbered : public toolkit::ListModel {
public:
    explicit Numbered(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) names.push_back("Row " + std::to_string(i));
    }
    std::size_t rowCount() const override { return names.size(); }
    std::vector<toolkit::ElementPtr> makeRow(std::size_t row) override {
        made.insert(row);
        return {std::make_shared<Picture>(ImVec2(100, 36)), std::make_shared<toolkit::Button>("Go", [] {})};
    }
    std::span<const std::size_t> focusableParts() const override { return kParts; }
    std::string_view rowName(std::size_t row) const override { return names[row]; }
    std::string partName(std::size_t row, std::size_t part) const override {
        return part == 1 ? "Go to " + names[row] : std::string();
    }
    static constexpr std::size_t kParts[] = {1};
    std::vector<std::string> names;
    std::set<std::size_t> made;
};

// A list over a model makes a row only when it is drawn, prepared next to the view, focused or
// read; the rows not made are as high as the first, and a screen reader hears the model's names.
TEST(Containers, ListViewMakesRowsWhenFirstNeeded) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto model = std::make_shared<Numbered>(10000);
    auto list = std::make_shared<toolkit::ListView>();
    list->setModel(model);
    EXPECT_TRUE(model->made.empty());
    screen.setContent(std::make_shared<toolkit::VScroll>(list));
    screen.frame();
    screen.frame();
    // 292 units of view, rows 40 apart: rows 0 to 7 are drawn, and the list is as high as 10,000
    // rows of the first's height. Besides them, only the rows that the window's minimum width
    // samples across the list are made.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(model->made.count(i), 1u) << i;
    EXPECT_EQ(model->made.count(8), 0u);
    EXPECT_LE(model->made.size(), 8 + toolkit::VBox::kViewSample);
    EXPECT_FLOAT_EQ(list->minHeight(screen.context()), 10000 * 36 + 9999 * 4);
    screen.prepareBetweenFrames();
    for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(model->made.count(i), 1u) << i;  // the view's worth below
    EXPECT_EQ(model->made.count(16), 0u);

    // A row read by a screen reader is named by the model without being made; its parts are made
    // when asked for, and named by the model too.
    toolkit::access::Node& row = *toolkit::access::child(*list, 5000);
    EXPECT_EQ(row.accessRole(), toolkit::access::Role::group);
    EXPECT_EQ(row.accessName(), "Row 5000");
    EXPECT_EQ(model->made.count(5000), 0u);
    ASSERT_EQ(toolkit::access::childCount(row), 2u);
    EXPECT_EQ(toolkit::access::child(row, 1)->accessName(), "Go to Row 5000");
    EXPECT_EQ(model->made.count(5000), 1u);

    // End focuses the last row's button: that row is made, the ones between are not.
    const std::size_t before = model->made.size();
    screen.typeKey(toolkit::FocusKey::end);
    screen.frame();
    EXPECT_EQ(model->made.count(9999), 1u);
    EXPECT_LE(model->made.size(), before + 1 + 16);  // the last row and the view drawn around it
    EXPECT_EQ(model->made.count(8000), 0u);

    // A new model replaces the rows.
    list->setModel(std::make_shared<Numbered>(3));
    EXPECT_EQ(toolkit::access::childCount(*list), 3u);
}

}  // namespace

// The list view: light records for every row, each made into its parts from the model when first
// needed.
#include "toolkit/widgets/list_view.h"

#include <cassert>

namespace toolkit {

namespace {

// One row of a ListView: no more than a horizontal box until it is first needed, when the model
// makes its parts. Which row it is and which list it is in are its place in the tree (its parent
// and its index there), so a row not yet made holds nothing of its own.
class ListRow final : public HBox, public FocusRow {
public:
    float minHeight(const DrawContext& ctx) const override {
        if (made()) return HBox::minHeight(ctx);
        const ListView* view = list();
        return view ? view->rowHeight(ctx) : 0;
    }

    FocusRow* focusRow() override { return this; }
    std::size_t focusableCount() const override {
        const ListModel* m = model();
        return m ? m->focusableParts().size() : 0;
    }
    Focusable& focusableAt(std::size_t column) override {
        auto* focusable = dynamic_cast<Focusable*>(children().at(model()->focusableParts()[column]).get());
        assert(focusable && "a focusable part is a Focusable");
        return *focusable;
    }
    std::ptrdiff_t focusColumnOf(const Focusable& element) const override {
        const ListModel* m = model();
        if (!made() || !m) return -1;
        const std::span<const std::size_t> parts = m->focusableParts();
        for (std::size_t column = 0; column < parts.size(); ++column)
            if (parts[column] < children().size() &&
                dynamic_cast<const Focusable*>(children()[parts[column]].get()) == &element)
                return std::ptrdiff_t(column);
        return -1;
    }
    std::string_view findName() const override {
        const ListModel* m = model();
        return m ? m->rowName(accessIndex()) : std::string_view();
    }

    std::string accessChildName(const access::Node& child) const override {
        const ListModel* m = model();
        return m && child.accessParent() == this ? m->partName(accessIndex(), child.accessIndex()) : std::string();
    }
    std::string accessChildDescription(const access::Node& child) const override {
        const ListModel* m = model();
        return m && child.accessParent() == this ? m->partDescription(accessIndex(), child.accessIndex())
                                                 : std::string();
    }

protected:
    access::Role accessKind() const override { return access::Role::group; }
    std::string accessKindName() const override { return std::string(findName()); }

    void makeChildren() override {
        if (ListModel* m = model())
            for (ElementPtr& part : m->makeRow(accessIndex())) addMade(std::move(part));
    }

private:
    // The list the row is in, and its model; nullptr once the list let go of it. Only a ListView
    // makes rows, and adopts them.
    const ListView* list() const { return static_cast<const ListView*>(static_cast<const Element*>(accessParent())); }
    ListModel* model() const {
        const ListView* view = list();
        ListModel* m = view ? view->model() : nullptr;
        return m && accessIndex() < m->rowCount() ? m : nullptr;
    }
};

}  // namespace

void ListView::setModel(std::shared_ptr<ListModel> model) {
    clear();
    model_ = std::move(model);
    rowHeightGeneration_ = ~std::uint64_t{0};
    const std::size_t rows = model_ ? model_->rowCount() : 0;
    reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) add(std::make_shared<ListRow>());
}

float ListView::rowHeight(const DrawContext& ctx) const {
    if (rowHeightGeneration_ != ctx.layoutGeneration) {
        // The first row, made for it (it is the first to show): every row is as high until made.
        const Element* first = children().empty() ? nullptr : children().front().get();
        const auto* row = dynamic_cast<const ListRow*>(first);
        rowHeight_ = row ? row->HBox::minHeight(ctx) : first ? first->minHeight(ctx) : 0;
        rowHeightGeneration_ = ctx.layoutGeneration;
    }
    return rowHeight_;
}

}  // namespace toolkit

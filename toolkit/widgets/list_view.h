// A list of rows over a model, each row made only when it is first needed.
//
// Supports: a model that says how many rows there are, makes row i's parts (left to right, as a
// horizontal box lays them out), names which of a row's parts take the keyboard focus, and says
// what assistive technologies call a row and each of its parts; every row a light record (a
// horizontal box with no parts) until it is first drawn, measured for its width, focused or read
// by an assistive technology; rows not yet made are as high as the first row, so a long list lays
// out without making them; the focus moves over rows not yet made (each row counts its focusable
// parts without making them) and finds a row by the start of its name; between frames the rows
// next to the view are made and measured as for any vertical box (containers.h). For assistive
// technologies the list is a list, each row a group named by the model.
// Does not: change its rows when the model changes (setModel again), sort, filter or select.
#pragma once

#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/focus.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// What a ListView shows. Its answers stand still while the list shows it.
class ListModel {
public:
    virtual ~ListModel() = default;
    // How many rows there are.
    virtual std::size_t rowCount() const = 0;
    // Row `row`'s parts, left to right; asked once per row, when the row is first needed.
    virtual std::vector<ElementPtr> makeRow(std::size_t row) = 0;
    // The indexes among a row's parts of those that take the keyboard focus (each a Focusable),
    // left to right; the same for every row.
    virtual std::span<const std::size_t> focusableParts() const = 0;
    // Row `row`'s name as the row shows it: what assistive technologies call the row, and what
    // typing its first letters finds. The model keeps it; asked without making the row.
    virtual std::string_view rowName(std::size_t row) const = 0;
    // What assistive technologies call part `part` of row `row`, and what they say it does; empty:
    // what the part says of itself.
    virtual std::string partName(std::size_t /*row*/, std::size_t /*part*/) const { return {}; }
    virtual std::string partDescription(std::size_t /*row*/, std::size_t /*part*/) const { return {}; }
};

// A vertical box whose children are the model's rows (the keyboard focus and the window see it
// as any vertical box of rows).
class ListView : public VBox {
public:
    ListView() = default;
    // Empties the list, then shows `model`'s rows, none made yet; nullptr: no rows.
    void setModel(std::shared_ptr<ListModel> model);
    // The model shown; nullptr before setModel().
    ListModel* model() const { return model_.get(); }

    // The height of a row not yet made: the first row's (made for it), measured once per layout.
    float rowHeight(const DrawContext& ctx) const;

private:
    std::shared_ptr<ListModel> model_;
    mutable float rowHeight_ = 0;
    mutable std::uint64_t rowHeightGeneration_ = ~std::uint64_t{0};
};

}  // namespace toolkit

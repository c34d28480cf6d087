// Compare: the bound object of the comparison module. It keeps nothing between calls.
#pragma once

namespace orvek {

class App;

class Compare {
public:
    explicit Compare(App& app) : app_(app) {}

private:
    [[maybe_unused]] App& app_;
};

}  // namespace orvek

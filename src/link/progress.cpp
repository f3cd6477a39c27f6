/*
 * Turns nested steps into one figure: a level with steps sums the weights of the finished ones and
 * the child's scaled share, while a leaf reports its own counter. A change at any level climbs the
 * parent links and calls the root's listener; a stop request is looked up on the root the same
 * way.
 */
#include "link/progress.h"

#include <algorithm>

namespace velmora {

void Progress::addStep(uint64_t weight, QString name) {
    steps_.push_back({weight, std::move(name)});
}

Progress& Progress::child() {
    if (!child_) {
        child_ = std::make_unique<Progress>();
        child_->parent_ = this;
    }
    return *child_;
}

void Progress::stepDone() {
    // Destroys the child, so a reference from child() must not be used after this call. The next
    // step gets a new one.
    child_.reset();
    if (current_ < steps()) ++current_;
    changed();
}

void Progress::setTotal(uint64_t total) {
    total_ = total;
    done_ = 0;
    changed();
}

void Progress::advance(uint64_t units) {
    done_ = std::min(total_, done_ + units);
    changed();
}

uint64_t Progress::total() const {
    if (steps_.empty()) return total_;
    uint64_t sum = 0;
    for (const Step& s : steps_) sum += s.weight;
    return sum;
}

uint64_t Progress::done() const {
    if (steps_.empty()) return done_;
    uint64_t sum = 0;
    for (int i = 0; i < current_; ++i) sum += steps_[i].weight;
    if (child_ && current_ < steps()) {
        const uint64_t childTotal = child_->total();
        // A child weighted by its own units (bytes for bytes) maps exactly.
        if (childTotal > 0) sum += child_->done() * steps_[current_].weight / childTotal;
    }
    return sum;
}

QString Progress::stepName() const {
    return current_ < steps() ? steps_[current_].name : QString();
}

bool Progress::stopRequested() const {
    const Progress* root = this;
    while (root->parent_) root = root->parent_;
    return root->stop_ != nullptr && root->stop_->stopRequested();
}

bool Progress::stopHere() {
    if (!stopRequested()) return false;
    // Remembered on the level that was asked, not on the root.
    stopped_ = true;
    return true;
}

const Progress& Progress::innermost() const { return child_ ? child_->innermost() : *this; }

void Progress::changed() {
    const Progress* root = this;
    while (root->parent_) root = root->parent_;
    if (root->listener_) root->listener_(*root);
}

}  // namespace velmora

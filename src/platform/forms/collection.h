// Iteration over the owned objects of a control's collection (list items,
// tree nodes, toolbar buttons) as references, in collection order.
#pragma once

#include <memory>
#include <vector>

namespace sb::forms {

template <class T>
class OwnedIterator {
 public:
  using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
  explicit OwnedIterator(Base it) : it_(it) {}
  T& operator*() const { return **it_; }
  T* operator->() const { return it_->get(); }
  OwnedIterator& operator++() {
    ++it_;
    return *this;
  }
  bool operator==(const OwnedIterator& o) const { return it_ == o.it_; }

 private:
  Base it_;
};

}  // namespace sb::forms

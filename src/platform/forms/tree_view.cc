/*
 * Implements the tree view's nodes, their collection and the control's design reading and JSON
 * writing. NodeCollection owns every node in nodes_, in order of adding, which gives each node its
 * 1-based Index; the tree shape is held apart as non-owning pointer vectors, roots_ for top-level
 * nodes and children_ in each node. Adding, removing and clearing must keep both in step and must
 * clear the view's selected_ and editing_ pointers for nodes that go away. Selection lives in the
 * TreeView, which nodes reach through their tree_ pointer.
 */
#include "platform/forms/tree_view.h"

#include <algorithm>
#include <functional>

#include "platform/forms/design.h"

namespace sb::forms {

// --- Node ------------------------------------------------------------------

void Node::SetKey(std::string key) {
  // Setting the same key again returns early, so a node's own key is not reported as a duplicate.
  if (key == key_) return;
  // Searches the whole tree, so keys are unique across all levels, not only among siblings.
  if (!key.empty() && tree_->Nodes().Find(key)) throw FormError("Nodes key is not unique: " + key);
  key_ = std::move(key);
}

bool Node::Selected() const { return tree_->SelectedItem() == this; }

void Node::SetSelected(bool v) {
  if (v) {
    tree_->SetSelectedItem(this);
  } else if (Selected()) {
    tree_->SetSelectedItem(nullptr);
  }
}

Node* Node::Next() const {
  // A root node has no parent, so its siblings come from the collection's roots list.
  const auto& sibs = parent_ ? parent_->children_ : tree_->Nodes().Roots();
  auto it = std::find(sibs.begin(), sibs.end(), this);
  return it != sibs.end() && it + 1 != sibs.end() ? *(it + 1) : nullptr;
}

Node* Node::Previous() const {
  const auto& sibs = parent_ ? parent_->children_ : tree_->Nodes().Roots();
  auto it = std::find(sibs.begin(), sibs.end(), this);
  return it != sibs.end() && it != sibs.begin() ? *(it - 1) : nullptr;
}

Node* Node::Root() const {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  // The walk starts at this const node, hence the const_cast; the collection holds the nodes as
  // non-const.
  return const_cast<Node*>(n);
}

std::string Node::FullPath() const {
  std::string path = text_;
  // Prepends each ancestor's text and the separator; e.g. C under B under A with separator "/"
  // gives "A/B/C".
  for (const Node* n = parent_; n; n = n->parent_) path = n->text_ + tree_->PathSeparator() + path;
  return path;
}

// --- NodeCollection --------------------------------------------------------

Node& NodeCollection::Add(std::string_view relative, Relationship relationship, std::string key,
                          std::string text, std::string image) {
  // Every check comes before any change, so a failing Add leaves the tree unchanged.
  if (!key.empty() && Find(key)) throw FormError("Nodes key is not unique: " + key);
  Node* parent = nullptr;
  size_t position;
  if (relative.empty()) {
    // Without a relative node only kFirst is special; every other relationship appends at the top
    // level.
    position = relationship == Relationship::kFirst ? 0 : roots_.size();
  } else {
    Node* rel = Find(relative);
    if (!rel) throw FormError("Nodes: no node with key " + std::string(relative));
    if (relationship == Relationship::kChild) {
      parent = rel;
      // A child always goes after the relative's existing children.
      position = rel->children_.size();
    } else {
      // Any other relationship makes a sibling of rel, at the top level when rel has no parent.
      parent = rel->parent_;
      auto& sibs = SiblingsOf(parent);
      size_t at = std::find(sibs.begin(), sibs.end(), rel) - sibs.begin();
      switch (relationship) {
        case Relationship::kFirst: position = 0; break;
        case Relationship::kLast: position = sibs.size(); break;
        // Positions are within rel's sibling list; e.g. rel at 2 gives 3 for kNext and 2 for
        // kPrevious, which pushes rel one place on.
        case Relationship::kNext: position = at + 1; break;
        default: position = at; break;  // kPrevious
      }
    }
  }
  auto node = std::make_unique<Node>(tree_, std::move(key), std::move(text));
  Node* ref = node.get();
  ref->parent_ = parent;
  ref->image_ = std::move(image);
  auto& sibs = SiblingsOf(parent);
  // Only the sibling vector gets the position; nodes_ always grows at the end, so Index follows
  // the order of adding, not tree order.
  sibs.insert(sibs.begin() + position, ref);
  nodes_.push_back(std::move(node));
  // The new node's index is the new count, e.g. 5 when four nodes existed.
  ref->index_ = static_cast<int>(nodes_.size());
  return *ref;
}

Node& NodeCollection::Add(std::string key, std::string text, std::string image) {
  return Add("", Relationship::kLast, std::move(key), std::move(text), std::move(image));
}

Node& NodeCollection::Item(int index) {
  if (index < 1 || index > Count()) throw FormError("Nodes index out of range");
  return *nodes_[index - 1];
}

Node& NodeCollection::Item(std::string_view key) {
  Node* n = Find(key);
  if (!n) throw FormError("Nodes: no node with key " + std::string(key));
  return *n;
}

Node* NodeCollection::Find(std::string_view key) const {
  if (key.empty()) return nullptr;
  for (const auto& n : nodes_)
    if (n->key_ == key) return n.get();
  return nullptr;
}

void NodeCollection::Remove(std::string_view key) { Remove(Item(key)); }

void NodeCollection::Remove(Node& node) {
  std::vector<Node*> gone;
  // Collects the node and every descendant depth-first, since removing a node removes its whole
  // subtree.
  std::function<void(Node*)> collect = [&](Node* n) {
    gone.push_back(n);
    for (Node* c : n->children_) collect(c);
  };
  collect(&node);
  auto& sibs = SiblingsOf(node.parent_);
  // Only the subtree's top is unlinked from its siblings; the descendants stay attached to it and
  // are destroyed along with it.
  sibs.erase(std::find(sibs.begin(), sibs.end(), &node));
  for (Node* n : gone) {
    // Cleared before nodes_ destroys the subtree, so selected_ and editing_ do not point at freed
    // nodes.
    if (tree_->selected_ == n) tree_->selected_ = nullptr;
    if (tree_->editing_ == n) tree_->editing_ = nullptr;
  }
  std::erase_if(nodes_, [&](const std::unique_ptr<Node>& n) {
    return std::find(gone.begin(), gone.end(), n.get()) != gone.end();
  });
  // Closes the gaps; e.g. removing node 2 and its child 3 from five nodes turns nodes 4 and 5 into
  // 2 and 3.
  Renumber();
}

void NodeCollection::Clear() {
  tree_->selected_ = nullptr;
  tree_->editing_ = nullptr;
  roots_.clear();
  nodes_.clear();
}

// Depth-first with each parent before its children and roots in their order; this differs from
// Index order when nodes were inserted before others.
std::vector<Node*> NodeCollection::TreeOrder() const {
  std::vector<Node*> out;
  std::function<void(Node*)> walk = [&](Node* n) {
    out.push_back(n);
    for (Node* c : n->children_) walk(c);
  };
  for (Node* r : roots_) walk(r);
  return out;
}

void NodeCollection::Renumber() {
  for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->index_ = static_cast<int>(i) + 1;
}

// --- TreeView --------------------------------------------------------------

TreeView::TreeView(std::string name) : Control(kKind, std::move(name)), nodes_(this) {}

// Marks the selected node, or none when nothing is selected, as the one in edit.
void TreeView::StartLabelEdit() { editing_ = selected_; }

bool TreeView::CanEditLabel(const Node& node) const {
  // The edit node can always be edited; in automatic mode the selected node can be too.
  return editing_ == &node || (label_edit_ == LabelEditMode::kAutomatic && selected_ == &node);
}

namespace {

void ReadNodes(DesignReader& d, const nlohmann::json& list, NodeCollection& nodes,
               const std::string& parent_key) {
  for (const auto& j : list) {
    DesignReader r(j, d.what() + " node");
    std::string key = r.String("key");
    // Top-level nodes are appended as roots, nested ones as the last child of their parent, found
    // by the parent's key.
    Node& n = parent_key.empty() ? nodes.Add(key, r.String("text"), r.String("image"))
                                 : nodes.Add(parent_key, Relationship::kChild, key,
                                             r.String("text"), r.String("image"));
    n.SetTag(r.String("tag"));
    n.SetChecked(r.Bool("checked"));
    n.SetExpanded(r.Bool("expanded"));
    // Only a true flag calls SetSelected, so a node without it does not clear a selection made by
    // an earlier node.
    if (r.Bool("selected")) n.SetSelected(true);
    const nlohmann::json& children = r.Array("children");
    // Children are attached by their parent's key, so a parent without one could not be found.
    if (!children.empty() && key.empty())
      throw FormError(d.what() + ": a node with children needs a key");
    r.Finish();
    // Recurses only after the parent exists, so its children can be added under its key.
    ReadNodes(d, children, nodes, key);
  }
}

nlohmann::json WriteNodes(const std::vector<Node*>& list, bool check_boxes) {
  nlohmann::json out = nlohmann::json::array();
  for (const Node* n : list) {
    nlohmann::json j = {{"index", n->Index()}, {"key", n->Key()},           {"text", n->Text()},
                        {"expanded", n->Expanded()}, {"selected", n->Selected()}};
    if (!n->Image().empty()) j["image"] = n->Image();
    if (!n->Tag().empty()) j["tag"] = n->Tag();
    // checked is written only when the view has check boxes.
    if (check_boxes) j["checked"] = n->Checked();
    j["children"] = WriteNodes(n->ChildNodes(), check_boxes);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

void TreeView::ReadOwnDesign(DesignReader& d) {
  check_boxes_ = d.Bool("checkBoxes", check_boxes_);
  // Defaults to automatic when absent; any other string is rejected.
  std::string edit = d.String("labelEdit", "automatic");
  if (edit == "automatic") {
    label_edit_ = LabelEditMode::kAutomatic;
  } else if (edit == "manual") {
    label_edit_ = LabelEditMode::kManual;
  } else {
    throw FormError(d.what() + ": labelEdit must be automatic or manual");
  }
  path_separator_ = d.String("pathSeparator", path_separator_);
  indentation_ = d.Number("indentation", indentation_);
  root_lines_ = d.Bool("rootLines", root_lines_);
  image_list_ = d.String("imageList", image_list_);
  ReadNodes(d, d.Array("nodes"), nodes_, "");
}

void TreeView::WriteOwnJson(nlohmann::json& out) const {
  out["checkBoxes"] = check_boxes_;
  // Written as the same strings ReadOwnDesign accepts.
  out["labelEdit"] = label_edit_ == LabelEditMode::kAutomatic ? "automatic" : "manual";
  out["pathSeparator"] = path_separator_;
  out["indentation"] = indentation_;
  out["rootLines"] = root_lines_;
  if (!image_list_.empty()) out["imageList"] = image_list_;
  // null when no node is in edit, otherwise the edit node's key, which may be empty.
  out["editing"] = editing_ ? nlohmann::json(editing_->Key()) : nlohmann::json();
  // Written from the roots down with children nested, while each node's index keeps its order of
  // adding.
  out["nodes"] = WriteNodes(nodes_.Roots(), check_boxes_);
}

}  // namespace sb::forms

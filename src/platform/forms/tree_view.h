// The tree view: nodes with keys and texts placed relative to other nodes,
// check boxes, selection, expansion and label editing. Nodes count from 1
// (Index) in the order they were added.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/collection.h"
#include "platform/forms/control.h"

namespace sb::forms {

class TreeView;

// Where Nodes().Add places a node relative to another one.
enum class Relationship { kFirst = 0, kLast = 1, kNext = 2, kPrevious = 3, kChild = 4 };

class Node {
 public:
  Node(TreeView* tree, std::string key, std::string text)
      : tree_(tree), key_(std::move(key)), text_(std::move(text)) {}

  int Index() const { return index_; }
  const std::string& Key() const { return key_; }
  // Changes the key; it must stay unique in the tree (FormError).
  void SetKey(std::string key);
  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  const std::string& Image() const { return image_; }
  void SetImage(std::string i) { image_ = std::move(i); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  // Setting Checked in code fires no event.
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool v) { expanded_ = v; }
  bool Selected() const;
  void SetSelected(bool v);

  Node* Parent() const { return parent_; }
  // Number of children, as the toolkit's Children.
  int Children() const { return static_cast<int>(children_.size()); }
  const std::vector<Node*>& ChildNodes() const { return children_; }
  Node* Child() const { return children_.empty() ? nullptr : children_.front(); }
  Node* Next() const;
  Node* Previous() const;
  Node* Root() const;
  // The texts from the top node down to this one, joined by the tree's
  // PathSeparator.
  std::string FullPath() const;

 private:
  friend class NodeCollection;
  friend class TreeView;
  TreeView* tree_;
  Node* parent_ = nullptr;
  std::vector<Node*> children_;
  int index_ = 0;
  std::string key_;
  std::string text_;
  std::string image_;
  std::string tag_;
  bool checked_ = false;
  bool expanded_ = false;
};

class NodeCollection {
 public:
  explicit NodeCollection(TreeView* tree) : tree_(tree) {}

  // Adds a node placed by `relationship` to the node whose key is
  // `relative` (an empty relative adds a top-level node, first or last).
  // FormError for an unknown relative or a duplicate non-empty key.
  Node& Add(std::string_view relative, Relationship relationship, std::string key,
            std::string text, std::string image = "");
  // A top-level node at the end.
  Node& Add(std::string key, std::string text, std::string image = "");

  int Count() const { return static_cast<int>(nodes_.size()); }
  Node& Item(int index);  // 1-based
  Node& Item(std::string_view key);
  Node* Find(std::string_view key) const;
  // Removes the node with all its descendants.
  void Remove(std::string_view key);
  void Remove(Node& node);
  void Clear();

  // The top-level nodes, and every node in display order (a node, then its
  // descendants, then its next sibling).
  const std::vector<Node*>& Roots() const { return roots_; }
  std::vector<Node*> TreeOrder() const;

  OwnedIterator<Node> begin() const { return OwnedIterator<Node>(nodes_.begin()); }
  OwnedIterator<Node> end() const { return OwnedIterator<Node>(nodes_.end()); }

 private:
  friend class Node;
  std::vector<Node*>& SiblingsOf(Node* parent) { return parent ? parent->children_ : roots_; }
  void Renumber();

  TreeView* tree_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Node*> roots_;
};

class TreeView : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kTreeView;
  enum class LabelEditMode { kAutomatic = 0, kManual = 1 };

  explicit TreeView(std::string name);

  NodeCollection& Nodes() { return nodes_; }
  const NodeCollection& Nodes() const { return nodes_; }

  Node* SelectedItem() const { return selected_; }
  void SetSelectedItem(Node* node) { selected_ = node; }

  bool CheckBoxes() const { return check_boxes_; }
  void SetCheckBoxes(bool v) { check_boxes_ = v; }
  // Automatic: the user may edit a selected node's text; manual: only after
  // StartLabelEdit.
  LabelEditMode LabelEdit() const { return label_edit_; }
  void SetLabelEdit(LabelEditMode m) { label_edit_ = m; }
  // Begins editing the selected node's text; the user's answer arrives as
  // AfterLabelEdit. Nothing happens when no node is selected.
  void StartLabelEdit();
  // The node whose text is being edited (null when none).
  Node* Editing() const { return editing_; }
  // Whether the user may finish an edit of `node` now.
  bool CanEditLabel(const Node& node) const;
  void EndLabelEdit() { editing_ = nullptr; }

  const std::string& PathSeparator() const { return path_separator_; }
  void SetPathSeparator(std::string s) { path_separator_ = std::move(s); }
  double Indentation() const { return indentation_; }
  void SetIndentation(double v) { indentation_ = v; }
  bool LineStyleRoot() const { return root_lines_; }
  void SetLineStyleRoot(bool v) { root_lines_ = v; }
  const std::string& ImageList() const { return image_list_; }
  void SetImageList(std::string name) { image_list_ = std::move(name); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  friend class NodeCollection;

  NodeCollection nodes_;
  Node* selected_ = nullptr;
  Node* editing_ = nullptr;
  bool check_boxes_ = false;
  LabelEditMode label_edit_ = LabelEditMode::kAutomatic;
  std::string path_separator_ = "\\";
  double indentation_ = 19;
  bool root_lines_ = false;
  std::string image_list_;
};

}  // namespace sb::forms

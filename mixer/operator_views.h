#pragma once
// The operator graph as a diagram: each operator a named box (AOperatorView) with its input
// nodes on the left edge and its output nodes on the right (ANodeView), connections as lines
// from an output to the input it feeds (AOperatorContainerView). Boxes are dragged around, a
// line drawn from one node to another connects them, a press on a connected node disconnects
// it, operators are dragged in from the template list (AOperatorListView), and a double click
// opens an operator's editor, the send effects window or its display (AOperatorDisplay).

#include <cstdint>

#include "framework/app/editor.h"
#include "framework/ui/views/matrix_view.h"
#include "framework/ui/views/view.h"

class ANode;
class AOperator;
class AOperatorContainer;
class AOperatorList;

// The box of an operator at a point: 6 pixels per character of its name + 17 (at least 32)
// wide, 11 per node of its larger side + 8 high.
URect operator_box(AOperator* op, int32_t x, int32_t y);

class ANodeView : public UView {
    CM_DECLARE_CLASS(ANodeView, UView)
public:
    static constexpr int32_t kSize = 8;

    ANodeView();
    ANodeView(const URect& frame, ANode* node);
    ANodeView(const ANodeView& other);
    ~ANodeView() override;

    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;

    ANode* node() const { return node_; }

private:
    ANode* node_ = nullptr;
};

class AOperatorView : public UView {
    CM_DECLARE_CLASS(AOperatorView, UView)
public:
    AOperatorView();
    AOperatorView(const URect& frame, AOperator* op);
    AOperatorView(const AOperatorView& other);
    ~AOperatorView() override;

    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;

    AOperator* op() const { return op_; }
    // The node view showing a node, none when this box has none.
    ANodeView* nodeViewOf(const ANode* node) const;

private:
    void dragBox(const UPoint& press);

    AOperator* op_ = nullptr;
};

class AOperatorContainerView : public UView {
    CM_DECLARE_CLASS(AOperatorContainerView, UView)
public:
    AOperatorContainerView();
    AOperatorContainerView(const URect& frame, AOperatorContainer* container);
    AOperatorContainerView(const AOperatorContainerView& other);
    ~AOperatorContainerView() override;

    void setContainer(AOperatorContainer* container);
    AOperatorContainer* container() const { return container_; }
    int32_t builtCount() const { return builtCount_; }

    // Replaces every box by one per operator of the container, in its list order.
    void rebuild();
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    bool acceptsDrag(const UPoint& point, UDragPack* pack) override;
    bool dragMoved(const UPoint& point, UDragPack* pack) override;
    int32_t drop(const UPoint& point, UDragPack* pack) override;

    // The node view of a node in any box, and its centre in diagram coordinates.
    ANodeView* findNodeView(const ANode* node) const;
    UPoint nodeCentre(const ANodeView* view) const;

private:
    // A rubber-band line from a pressed free node; connects it to the node it is released on.
    void drawConnection(ANodeView* pressed, const UPoint& press);

    AOperatorContainer* container_ = nullptr;
    int32_t builtCount_ = 0;
};

class AOperatorListView : public UMatrixDef {
    CM_DECLARE_CLASS(AOperatorListView, UMatrixDef)
public:
    AOperatorListView();
    explicit AOperatorListView(AOperatorList* list);
    AOperatorListView(const AOperatorListView& other);
    ~AOperatorListView() override;

    void setList(AOperatorList* list) { list_ = list; }
    AOperatorList* list() const { return list_; }

    bool drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row) override;
    bool clickCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row, bool fromKeyboard) override;
    bool selectRow(int32_t row) override;

private:
    AOperatorList* list_ = nullptr;
};

class AOperatorWindow : public GEditor {
    CM_DECLARE_CLASS(AOperatorWindow, GEditor)
public:
    static constexpr int kWindowStyle = 507;

    AOperatorWindow();
    // A window with its system window, for the opening command.
    explicit AOperatorWindow(const URect& frame);
    AOperatorWindow(const AOperatorWindow& other);
    ~AOperatorWindow() override;

    // The open window of this class, none when there is none.
    static AOperatorWindow* open();
};

class AOperatorDisplay : public GEditor {
    CM_DECLARE_CLASS(AOperatorDisplay, GEditor)
public:
    static constexpr int kWindowStyle = 466;

    AOperatorDisplay();
    AOperatorDisplay(const URect& frame, AOperator* op);
    AOperatorDisplay(const AOperatorDisplay& other);
    ~AOperatorDisplay() override;
};

// Opens the operator window on the graph's container and its template list (activates it
// when open): the window, the diagram and the list are made by class name.
AOperatorWindow* open_operator_window();
// Invalidates the open operator window (the container's order changed).
void invalidate_operator_window();

// What screen readers see of the output area: an editable text named
// "Ausgabe", its text read in ranges, the caret and the selection in the
// positions of the CR LF text.
#pragma once

#include <QAccessibleWidget>

class TMemo;

// Makes TMemo known to Qt's accessibility; any number of calls is fine.
// Call it before the first TMemo is made: Qt keeps the interface it makes
// for a widget, and one made before would be its plain default.
void InstallMemoAccessibility();

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
  public:
    explicit TMemoAccessible(TMemo* memo);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface: ranges cost their length; the rest O(log).
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: edits as the user would make them,
    // undoable.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

  private:
    TMemo* Memo() const;
};

#include "MemoAccessible.h"

#include "Exceptions.h"
#include "Memo.h"

#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

QAccessibleInterface* MemoFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TMemo") && object != nullptr && object->isWidgetType())
        return new TMemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

} // namespace

void InstallMemoAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(MemoFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TMemoAccessible::TMemoAccessible(TMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText) {}

TMemo* TMemoAccessible::Memo() const {
    return static_cast<TMemo*>(widget());
}

QString TMemoAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? QStringLiteral("Ausgabe") : name;
    }
    if (t == QAccessible::Value)
        return text(0, std::min(characterCount(), 1 << 16)); // a screen's worth, not millions
    return QAccessibleWidget::text(t);
}

QAccessible::State TMemoAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || Memo()->SelLength() == 0)
        return;
    *startOffset = static_cast<int>(Memo()->SelStart());
    *endOffset = static_cast<int>(Memo()->SelStart() + Memo()->SelLength());
}

int TMemoAccessible::selectionCount() const {
    return Memo()->SelLength() > 0 ? 1 : 0;
}

void TMemoAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        Memo()->SetSelection(Memo()->CaretPosition(), 0);
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        Memo()->SetSelection(startOffset, endOffset - startOffset);
}

int TMemoAccessible::cursorPosition() const {
    return static_cast<int>(Memo()->CaretPosition());
}

void TMemoAccessible::setCursorPosition(int position) {
    Memo()->SetSelection(position, 0);
}

QString TMemoAccessible::text(int startOffset, int endOffset) const {
    try {
        return Memo()->TextRange(startOffset, endOffset);
    } catch (const std::exception&) {
        return {}; // no room for that much text now
    }
}

int TMemoAccessible::characterCount() const {
    return static_cast<int>(std::min<qsizetype>(Memo()->TextLength(), INT_MAX));
}

QRect TMemoAccessible::characterRect(int offset) const {
    const TMemo* memo = Memo();
    QRect rect = memo->CaretRectAt(offset);
    if (rect.isEmpty())
        return {};
    rect.setWidth(QFontMetrics(memo->font()).averageCharWidth());
    return QRect(memo->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const {
    const TMemo* memo = Memo();
    return static_cast<int>(memo->PositionAt(memo->viewport()->mapFromGlobal(point)));
}

void TMemoAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Q_UNUSED(endIndex);
    Memo()->ScrollTo(startIndex);
}

QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: one run without attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void TMemoAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TMemoAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TMemoAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    Memo()->ReplaceRange(startOffset, endOffset, text);
}

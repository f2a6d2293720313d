// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStringListModel>
#include <QTimer>

TPortListBox::TPortListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every change of the selection is a choice, whatever the user made it
    // with: mouse, keyboard, or an assistive technology selecting an entry
    // through the accessibility interface, which leaves the current row
    // where it was.  The current row follows the selection, so the port step
    // opens the port the list shows.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (programSets_) return;
        const QList<QListWidgetItem*> selected = selectedItems();
        if (selected.isEmpty()) return;
        const int chosen = row(selected.front());
        if (chosen != currentRow()) {
            programSets_ = true;
            setCurrentRow(chosen);
            programSets_ = false;
        }
        emit userChose();
    });
}

void TPortListBox::SetSelectedSilently(int row) {
    programSets_ = true;
    setCurrentRow(row);
    programSets_ = false;
}

void TPortListBox::SetEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

void TPortListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (count() > 0 || emptyText_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(6, 6, -6, -6),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

void TPortListBox::mousePressEvent(QMouseEvent* event) {
    // A click on the entry that is already selected changes nothing in Qt, yet
    // it is a choice of that port: report it like a change.
    const int before = currentRow();
    const QListWidgetItem* hit = itemAt(event->position().toPoint());
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && hit && before >= 0 && row(hit) == before &&
        currentRow() == before)
        emit userChose();
}

namespace {
// The application's style, but a combo box opens its list as a plain
// drop-down list below it.  Styles that open it as a menu over the box
// (Fusion among them) size it to the screen and ignore maxVisibleItems.
// (A style sheet would say the same, at the price of the style sheet
// machinery for the whole box at start-up.)
class TDropDownListStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
}  // namespace

TModelComboBox::TModelComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    texts_ = new QStringListModel(this);
    setModel(texts_);
    // The plain drop-down list shows kDropDownRows rows.
    auto* style = new TDropDownListStyle;
    style->setParent(this);
    setStyle(style);
    setMaxVisibleItems(kDropDownRows);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!programSets_) emit userChanged();
    });
}

void TModelComboBox::SetSelectedSilently(int index) {
    programSets_ = true;
    setCurrentIndex(index);
    programSets_ = false;
}

void TModelComboBox::InsertSilently(int index, const QString& text) {
    programSets_ = true;
    const bool hadSelection = currentIndex() >= 0;
    insertItem(index, text);
    // Qt selects the first item put into an empty list; the list keeps no
    // selection until the program selects one.
    if (!hadSelection) setCurrentIndex(-1);
    programSets_ = false;
}

void TModelComboBox::SetItemsSilently(const QStringList& texts) {
    programSets_ = true;
    texts_->setStringList(texts);  // one reset of the list's model
    setCurrentIndex(-1);
    programSets_ = false;
}

void TModelComboBox::showPopup() {
    popupOpen_ = true;
    QComboBox::showPopup();
}

void TModelComboBox::hidePopup() {
    const bool wasOpen = popupOpen_;
    popupOpen_ = false;
    QComboBox::hidePopup();
    // Qt closes the list before it applies the item chosen in it; raising the
    // close-up from the event loop lets the choice (and its change event) come
    // first.
    if (wasOpen) QTimer::singleShot(0, this, [this] { emit closedUp(); });
}

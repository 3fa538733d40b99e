/*
 * A combo box assembled from its own model, list view and delegate, where the state of a row lives
 * in the model and its look in the delegate. The model answers flags by row number, and the
 * delegate reads those flags with the row's text, check state and user data to paint a line, a
 * heading or an ordinary entry. Each change of the current index runs indexHasChanged, which moves
 * the check state that the delegate later draws as a mark.
 */
#include "app/widgets/qovcombobox.h"

#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qovwidgets.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QWheelEvent>

namespace {

// The check mark's column, and where the text starts after it.
constexpr int kCheckColumnRight = 20;
constexpr int kTextLeft = 22;

// Both ends must carry the hyphen: "-Recent-" is a heading, "-6 dB" is not, and an empty text is
// not either.
bool isHeading(const QString& text) {
    return text.startsWith(QLatin1Char('-')) && text.endsWith(QLatin1Char('-'));
}

}  // namespace

QovComboBoxModel::QovComboBoxModel(QObject* parent) : QStandardItemModel(parent) {}

// The item's own flags are not consulted, so enabling or disabling a QStandardItem has no effect
// here; setRowFlags is the way. An invalid index has row -1 and gets the default.
Qt::ItemFlags QovComboBoxModel::flags(const QModelIndex& index) const {
    const int row = index.row();
    if (row >= 0 && size_t(row) < m_rowFlags.size()) return Qt::ItemFlags(m_rowFlags[size_t(row)]);
    return Qt::ItemFlags(kDefaultRowFlags);
}

void QovComboBoxModel::setRowFlags(int row, int flags) {
    if (row < 0) return;
    // Setting row 3 in an empty table grows it to four entries, with rows 0 to 2 at the default.
    if (m_rowFlags.size() < size_t(row) + 1) m_rowFlags.resize(size_t(row) + 1, kDefaultRowFlags);
    m_rowFlags[size_t(row)] = flags;
}

// The cast gives null for a parent of another kind, and paint then falls back on the option's
// widget.
QovComboBoxItemDelegate::QovComboBoxItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_combo(qobject_cast<QovComboBox*>(parent)) {}

void QovComboBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const bool disabled = !(index.flags() & Qt::ItemIsEnabled);
    const QString text = index.data(Qt::DisplayRole).toString();
    // A role that was never set reads as 0, which means unchecked here and no separator below.
    const int checkState = index.data(Qt::CheckStateRole).toInt();
    const int userData = index.data(Qt::UserRole).toInt();
    const QRect rect = option.rect;

    painter->save();
    // Tested first, so a separator is drawn as a line whatever its flags or text.
    if (userData == QovComboBox::kSeparatorData) {
        painter->setPen(QMR::widgetColor(QMR::kComboSeparator, QMR::installedTheme()));
        const int y = (rect.top() + rect.bottom()) / 2;
        painter->drawLine(rect.left(), y, rect.right(), y);
    } else if (disabled && isHeading(text)) {
        painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(rect, Qt::AlignCenter, text);
    } else {
        QColor textColor = option.palette.color(disabled ? QPalette::Disabled : QPalette::Normal, QPalette::Text);
        // Both states are needed: a row that is selected without the pointer over it keeps the
        // plain colours.
        if ((option.state & QStyle::State_Selected) && (option.state & QStyle::State_MouseOver)) {
            painter->fillRect(rect, option.palette.highlight());
            textColor = option.palette.color(QPalette::HighlightedText);
        }
        if (checkState == Qt::Checked) {
            QStyleOptionMenuItem check;
            check.QStyleOption::operator=(option);
            // The width shrinks as the row's left edge grows, so the column ends at 20 either way:
            // left 0 gives 20 pixels, left 2 gives 18.
            check.rect = QRect(rect.left(), rect.top(), kCheckColumnRight - rect.left(), rect.height());
            check.state = option.state | QStyle::State_On;
            check.checked = true;
            check.checkType = QStyleOptionMenuItem::NonExclusive;
            // Styles take the mark's colour from different roles.
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                             QPalette::HighlightedText}) {
                check.palette.setColor(role, textColor);
            }
            painter->setPen(textColor);
            const QWidget* widget = m_combo ? static_cast<const QWidget*>(m_combo) : option.widget;
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &check, painter, widget);
        }
        painter->setPen(textColor);
        // The 21 is kTextLeft less one and must change with it, so that the text ends at the row's
        // right edge: right 199 gives width 178, covering 22 to 199.
        const QRect textRect(kTextLeft, rect.top(), rect.right() - 21, rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

QovComboBox::QovComboBox(QWidget* parent) : QComboBox(parent), m_model(new QovComboBoxModel(this)) {
    setModel(m_model);
    setView(new QListView(this));
    // The delegate is given to the popup's present view, so this has to follow setView.
    setItemDelegate(new QovComboBoxItemDelegate(this));
    setMaxVisibleItems(100);
    setFocusPolicy(Qt::NoFocus);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QovComboBox::indexHasChanged);
}

QovComboBox::~QovComboBox() {
    // The model still exists here, so an index change sent while emptying can run indexHasChanged.
    clear();
}

void QovComboBox::setCloaked(bool cloaked) {
    if (cloaked == m_cloaked) return;
    m_cloaked = cloaked;
    QMR::repolish(this);
}

// The user data is what makes the delegate draw a line. The row's flags are left as they are.
void QovComboBox::insertSeparator(int index) {
    insertItem(index, QString(), kSeparatorData);
}

void QovComboBox::indexHasChanged(int index) {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (QStandardItem* item = m_model->item(row)) {
            item->setCheckable(false);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // With no current item, as at -1, every row stays unchecked.
    if (index < 0 || index >= count()) return;
    if (QStandardItem* item = m_model->item(index)) {
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
    }
}

void QovComboBox::wheelEvent(QWheelEvent* event) {
    if (QMR::wheelInsideWidget(this, event)) QComboBox::wheelEvent(event);
}

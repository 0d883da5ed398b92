#include "pages/PointHistoryTable.h"

#include "pages/PointHistoryModel.h"
#include "ui/CutTextToolTip.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace holm {

namespace {

QColor dividerColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    return color;
}

// The text rectangle of a cell: the row's spacing stands before every
// column but the first.
QRect cellTextRect(const QRect &section, int column)
{
    return column == 0 ? section : section.adjusted(PointHistoryTable::cellSpacing, 0, 0, 0);
}

// The header row: caption, bold, secondary colour, with its divider below.
class HistoryHeader final : public QHeaderView {
public:
    explicit HistoryHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        QFont font = roleFont(FontRole::caption);
        font.setBold(true);
        setFont(font);
        setSectionsClickable(false);
        setHighlightSections(false);
        setFocusPolicy(Qt::NoFocus);
        // The card shows through the header row as through the rows.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        size.setHeight(fontMetrics().height() + PointHistoryTable::rowGap + 1);
        return size;
    }

protected:
    static QRect titleRect(const QRect &section, int logicalIndex)
    {
        return cellTextRect(section, logicalIndex).adjusted(0, 0, 0, -(PointHistoryTable::rowGap + 1));
    }

    // The fixed columns keep their widths: a title cut short in one shows whole in its tooltip.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && model()) {
            const auto *help = static_cast<QHelpEvent *>(event);
            const int logicalIndex = logicalIndexAt(help->pos());
            if (logicalIndex >= 0) {
                const QRect section(
                    sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), viewport()->height());
                const QString title = model()->headerData(logicalIndex, Qt::Horizontal).toString();
                if (showToolTipWhenCut(
                        help, title, titleRect(section, logicalIndex).width(), section, fontMetrics(), viewport()))
                    return true;
            }
        }
        return QHeaderView::viewportEvent(event);
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        painter->save();
        const QRect text = titleRect(rect, logicalIndex);
        painter->setFont(font());
        painter->setPen(secondaryColor(palette()));
        const auto alignment = PointHistoryModel::alignment(logicalIndex);
        painter->drawText(text, int(alignment),
            fontMetrics().elidedText(
                model()->headerData(logicalIndex, Qt::Horizontal).toString(), Qt::ElideRight, text.width()));
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dividerColor(palette()));
        painter->restore();
    }
};

// An entry row: caption, primary colour, the text between two gaps, and a
// divider at its foot.
class HistoryRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect row = option.rect;
        const QRect text = cellTextRect(row, index.column()).adjusted(0, 0, 0, -1);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString value = index.data().toString();
        painter->drawText(text, int(PointHistoryModel::alignment(index.column())),
            option.fontMetrics.elidedText(value, Qt::ElideRight, text.width()));
        painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), dividerColor(option.palette));
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event && event->type() == QEvent::ToolTip
            && showToolTipWhenCut(event, index.data().toString(), cellTextRect(option.rect, index.column()).width(),
                option.rect, option.fontMetrics, view->viewport()))
            return true;
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

} // namespace

PointHistoryTable::PointHistoryTable(PointHistoryModel *model, QWidget *parent)
    : QTableView(parent)
{
    setFont(roleFont(FontRole::caption));
    setModel(model);
    setHorizontalHeader(new HistoryHeader(this));
    setItemDelegate(new HistoryRowDelegate(this));
    verticalHeader()->hide();
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The card shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QHeaderView *header = horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(PointHistoryModel::date, QHeaderView::Stretch);
    header->setSectionResizeMode(PointHistoryModel::details, QHeaderView::Stretch);
    const auto fixed = [header](int column, int width) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width + cellSpacing);
    };
    fixed(PointHistoryModel::earned, pointsWidth);
    fixed(PointHistoryModel::used, pointsWidth);
    fixed(PointHistoryModel::balance, balanceWidth);

    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(rowPitch());

    connect(model, &QAbstractItemModel::modelReset, this, &PointHistoryTable::fitHeight);
    connect(model, &QAbstractItemModel::rowsInserted, this, &PointHistoryTable::fitHeight);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &PointHistoryTable::fitHeight);
    fitHeight();
}

int PointHistoryTable::rowPitch() const
{
    return fontMetrics().height() + 2 * rowGap + 1;
}

int PointHistoryTable::cellWidth(int column) const
{
    const int section = horizontalHeader()->sectionSize(column);
    return column == 0 ? section : section - cellSpacing;
}

QSize PointHistoryTable::sizeHint() const
{
    const int rows = model() ? model()->rowCount() : 0;
    const int width = 2 * pointsWidth + balanceWidth + 4 * cellSpacing;
    return { width, horizontalHeader()->sizeHint().height() + rows * rowPitch() };
}

QSize PointHistoryTable::minimumSizeHint() const
{
    return sizeHint();
}

void PointHistoryTable::fitHeight()
{
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void PointHistoryTable::wheelEvent(QWheelEvent *event)
{
    // The rows never scroll themselves: the wheel belongs to the page's
    // column, the nearest scroll area around the table.
    for (QWidget *outer = parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(outer)) {
            QCoreApplication::sendEvent(area->viewport(), event);
            return;
        }
    }
    event->ignore();
}

} // namespace holm

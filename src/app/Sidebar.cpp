#include "app/Sidebar.h"

#include "ui/AppIcons.h"
#include "ui/KestruneHomeLogo.h"
#include "ui/UIText.h"
#include "ui/ViewComponents.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace holm {

namespace {

constexpr int kRowHeight = 34;
constexpr int kIconSide = 18;

// Sidebar rows: symbol in the tint,
// title in the body font, the selected row on a rounded tinted highlight.
class SidebarRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, kRowHeight}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(10, 2, -10, -2);
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (selected || hovered) {
            QColor fill = vaultBlue();
            fill.setAlphaF(selected ? 0.16f : 0.07f);
            QPainterPath path;
            path.addRoundedRect(row, 7, 7);
            painter->fillPath(path, fill);
        }
        const QString symbol = index.data(Qt::UserRole + 1).toString();
        const QRect iconRect(static_cast<int>(row.left()) + 10, static_cast<int>(row.center().y()) - kIconSide / 2,
                             kIconSide, kIconSide);
        AppIcons::symbol(symbol, vaultBlue()).paint(painter, iconRect);
        QFont font = roleFont(FontRole::body);
        if (selected)
            font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Active, QPalette::WindowText));
        const QRectF textRect(iconRect.right() + 10, row.top(), row.right() - iconRect.right() - 16, row.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        static_cast<int>(textRect.width())));
        // The list draws no focus frame (it would box the whole column); the current row shows the focus.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange))
            drawFocusRing(*painter, row, 7, option.palette);
        painter->restore();
    }
};

} // namespace

Sidebar::Sidebar(QWidget *parent)
    : QWidget(parent), m_list(new QListWidget(this)), m_quit(new QPushButton(this)),
      m_brandName(makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), this, false)),
      m_brandCaption(makeLabel(FontRole::caption, this, false)), m_version(makeLabel(FontRole::caption2, this, false))
{
    setMinimumWidth(minimumColumnWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Brand header. These texts are the brand's own and stay as written in every language.
    auto *brand = new QWidget(this);
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(18, 20, 18, 20);
    brandRow->setSpacing(12);
    auto *logo = new KestruneHomeLogo(46, 12, brand);
    logo->setAccessibleName(QStringLiteral("Kestrune"));
    brandRow->addWidget(logo, 0, Qt::AlignVCenter);
    auto *brandLines = new QVBoxLayout;
    brandLines->setSpacing(2);
    m_brandName->setText(QStringLiteral("Kestrune"));
    m_brandCaption->setText(QStringLiteral("HOLMCREST · MAC"));
    setSecondary(m_brandCaption);
    brandLines->addWidget(m_brandName);
    brandLines->addWidget(m_brandCaption);
    brandRow->addLayout(brandLines, 1);
    column->addWidget(brand);

    // Sections.
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: 0; }"));
    m_list->setAccessibleName(QStringLiteral("Sections"));
    for (VaultSection section : allVaultSections) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, rawValue(section));
        item->setData(Qt::UserRole + 1, symbolName(section));
    }
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_updating)
            Q_EMIT selectionChosen(selection());
    });

    // Quit button: plain, secondary, the full width, leading.
    m_quit->setFlat(true);
    m_quit->setCursor(Qt::PointingHandCursor);
    m_quit->setFont(roleFont(FontRole::body));
    refreshQuitIcon();
    m_quit->setIconSize(QSize(16, 16));
    m_quit->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; background: "
                                         "transparent; } QPushButton:pressed { color: palette(window-text); }"));
    setSecondary(m_quit);
    auto *quitRow = new QHBoxLayout;
    quitRow->setContentsMargins(18, 10, 18, 10);
    quitRow->addWidget(m_quit);
    column->addLayout(quitRow);
    connect(m_quit, &QPushButton::clicked, this, &Sidebar::quitRequested);

    // Version caption; not translated.
    m_version->setText(QStringLiteral("1.1.3 (22) · macOS"));
    m_version->setAlignment(Qt::AlignCenter);
    setSecondary(m_version);
    m_version->setContentsMargins(8, 8, 8, 10);
    column->addWidget(m_version);
}

void Sidebar::render(const UIText &text)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const auto section = vaultSectionFromRawValue(item->data(Qt::UserRole).toString());
        if (section) {
            item->setText(title(*section, text));
            // A long title is cut short in the narrow column; the tooltip shows it whole.
            item->setToolTip(item->text());
        }
    }
    m_quit->setText(text.t(u"quit"));
}

void Sidebar::setSelection(std::optional<VaultSection> section)
{
    m_updating = true;
    m_list->clearSelection();
    if (section) {
        QListWidgetItem *item = m_list->item(static_cast<int>(*section));
        item->setSelected(true);
        m_list->setCurrentItem(item, QItemSelectionModel::Select);
    }
    m_updating = false;
}

std::optional<VaultSection> Sidebar::selection() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return vaultSectionFromRawValue(selected.first()->data(Qt::UserRole).toString());
}

QString Sidebar::brandName() const
{
    return m_brandName->text();
}

QString Sidebar::brandCaption() const
{
    return m_brandCaption->text();
}

QString Sidebar::versionCaption() const
{
    return m_version->text();
}

void Sidebar::refreshQuitIcon()
{
    m_quit->setIcon(AppIcons::symbol(QStringLiteral("power"), secondaryColor(palette())));
}

void Sidebar::changeEvent(QEvent *event)
{
    // The quit symbol is tinted in the secondary colour of the current theme.
    if (event->type() == QEvent::PaletteChange)
        refreshQuitIcon();
    QWidget::changeEvent(event);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    // The sidebar's own surface: a shade darker than the window, with a hairline at its trailing edge.
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    painter.fillRect(rect(), isDarkPalette(palette()) ? window.lighter(115) : window.darker(104));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.1f);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
}

} // namespace holm

#include "QtDialogs.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace holm {

namespace {

QString nameFilter(const QStringList &extensions)
{
    if (extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns.append(QStringLiteral("*.") + ext);
    return patterns.join(QLatin1Char(' ')) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Qt's own panel opens at its size hint with the list's columns sized for
// English texts (or as the last panel left them), which leaves the size,
// type and date columns cut off or elided, most of all in a translated
// interface. Once the panel is laid out, and before it reaches the screen,
// each of those columns gets at least the width of its heading and the
// panel grows until every column shows, within the screen. A native panel
// has no such list and is left as the desktop sizes it.
class ColumnFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched)) {
                watched->removeEventFilter(this);
                fit(*dialog);
            }
        }
        return false;
    }

private:
    // The width that shows a column's heading whole, with room for the sort arrow.
    static int headingWidth(const QHeaderView &header, int column)
    {
        QStyleOptionHeader option;
        option.initFrom(&header);
        option.section = column;
        option.text = header.model()->headerData(column, Qt::Horizontal).toString();
        option.sortIndicator = QStyleOptionHeader::SortDown;
        return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
    }

    static void fit(QFileDialog &dialog)
    {
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!view)
            return;
        QHeaderView *header = view->header();
        for (int column = 1; column < header->count(); ++column)
            header->resizeSection(column, std::max(header->sectionSize(column), headingWidth(*header, column)));
        const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
        // The splitter may hand part of a widening to the sidebar: measure again after each step.
        for (int attempt = 0; attempt < 3; ++attempt) {
            int needed = header->length();
            if (!view->verticalScrollBar()->isVisible())
                needed += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
            const int missing = needed - view->viewport()->width();
            if (missing <= 0)
                return;
            int width = dialog.width() + missing;
            if (screen.isValid())
                width = std::min(width, screen.width());
            if (width <= dialog.width())
                return;
            dialog.resize(width, dialog.height());
        }
    }
};

// The panels' shared opening: the list's columns show as the panel opens.
void fitColumnsOnShow(QFileDialog &dialog)
{
    dialog.installEventFilter(new ColumnFitter(&dialog));
}

} // namespace

QtDialogs::QtDialogs(QWidget *parentWindow)
    : m_parent(parentWindow)
{
}

std::optional<QString> QtDialogs::openPanel(const OpenPanelRequest &request)
{
    QFileDialog dialog(m_parent, request.title.isEmpty() ? request.message : request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.chooseDirectories ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (request.chooseDirectories)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    const QString filter = nameFilter(request.allowedExtensions);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    fitColumnsOnShow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::savePanel(const SavePanelRequest &request)
{
    QFileDialog dialog(m_parent, request.title.isEmpty() ? request.message : request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.startDirectory.isEmpty())
        dialog.setDirectory(request.startDirectory);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    const QString filter = nameFilter(request.allowedExtensions);
    if (!filter.isEmpty()) {
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(request.allowedExtensions.constFirst());
    }
    fitColumnsOnShow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

TextAlertResult QtDialogs::textAlert(const TextAlertRequest &request)
{
    QDialog dialog(m_parent);
    dialog.setWindowTitle(request.messageText);
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(request.messageText, &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (!request.informativeText.isEmpty()) {
        auto *info = new QLabel(request.informativeText, &dialog);
        info->setWordWrap(true);
        layout->addWidget(info);
    }
    auto *field = new QLineEdit(request.fieldText, &dialog);
    field->setPlaceholderText(request.placeholder);
    field->setMinimumWidth(260);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *first = buttons->addButton(request.firstButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(request.secondButton, QDialogButtonBox::RejectRole);
    first->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    return TextAlertResult { confirmed, field->text() };
}

} // namespace holm

#include "QtDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    dialog.setFilter(dialog.filter() | QDir::Hidden);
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
    return TextAlertResult{confirmed, field->text()};
}

} // namespace holm
